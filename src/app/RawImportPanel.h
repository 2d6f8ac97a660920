#pragma once
// RawImportPanel: the panel in which the user describes a headerless sample file (sample rate,
// sample format, one or two channels, interleaving) and then chooses it; choosing the file starts
// the import. Owned by the document controller; main thread.

#include <QDialog>
#include <QVariantMap>

#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class RawImportPanel : public QDialog {
    Q_OBJECT
public:
    explicit RawImportPanel(QWidget* parent = nullptr);

    QLineEdit* samplerateField() const { return m_samplerateField; }
    // The typed sample rate when it is a whole number of hertz from 1 to 10 000 000.
    std::optional<int64_t> checkedSamplerate() const;
    static constexpr int64_t maximumSamplerate = 10000000;
    QComboBox* sampleFormatPopup() const { return m_sampleFormatPopup; }
    QComboBox* channelPopup() const { return m_channelPopup; }
    QCheckBox* channelsInterlaved() const { return m_channelsInterlaved; }
    QPushButton* chooseButton() const { return m_chooseButton; }

    const std::optional<QString>& importFile() const { return m_importFile; }
    void setImportFile(const std::optional<QString>& path) { m_importFile = path; }

    // The raw-import dictionary of the panel's current state; no value when a popup has no selected
    // item or no file was chosen.
    std::optional<QVariantMap> settingsDictionary() const;

    // The interleave box applies to two channels only.
    void updateChannelLayout();
    // Runs the open dialog; a confirmed file is stored and fileChosen is emitted.
    void chooseFile();

signals:
    void fileChosen();

private:
    QLineEdit* m_samplerateField = nullptr;
    QComboBox* m_sampleFormatPopup = nullptr;
    QComboBox* m_channelPopup = nullptr;
    QCheckBox* m_channelsInterlaved = nullptr;
    QPushButton* m_chooseButton = nullptr;
    std::optional<QString> m_importFile;
};
