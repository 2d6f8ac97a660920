#pragma once
// The two option sheets of the browser's batch commands (window-modal dialogs on the browser
// window) and the progress sheet every batch shows. OK accepts, Cancel rejects; the browser acts on
// the result. Main thread.

#include "browser/core/BatchConverter.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

class CallFinderSheet : public QDialog {
    Q_OBJECT
public:
    explicit CallFinderSheet(QWidget* parent);

    QLineEdit* minCallDuration() const { return m_minCallDuration; }
    QLineEdit* minCallDistance() const { return m_minCallDistance; }
    QComboBox* thresholdPopup() const { return m_thresholdPopup; }

    // The line that says which file filters the run applies before each search.
    QLabel* filterLabel() const { return m_filterLabel; }
    void setFilterText(const QString& text);

    double duration() const;
    double distance() const;
    // The threshold of the selected title (see batchcallfinder::thresholdFromTitle).
    double thresholdFromPopup() const;

private:
    QLineEdit* m_minCallDuration;
    QLineEdit* m_minCallDistance;
    QComboBox* m_thresholdPopup;
    QLabel* m_filterLabel;
};

class ConverterSheet : public QDialog {
    Q_OBJECT
public:
    explicit ConverterSheet(QWidget* parent);

    // Points the target folder at `folder` (the browsed folder, when the sheet opens).
    void setTargetFolder(const QString& folder);
    // The values of a run as the controls hold them.
    batchconverter::Parameters parameters() const;

    QComboBox* convertFormat() const { return m_convertFormat; }
    QCheckBox* convertOverwrite() const { return m_convertOverwrite; }
    QPushButton* convertChooseFolder() const { return m_convertChooseFolder; }
    QLineEdit* convertPathTool() const { return m_convertPathTool; }
    QCheckBox* convertSamplerate() const { return m_convertSamplerate; }
    QComboBox* newSamplerate() const { return m_newSamplerate; }
    QCheckBox* convertResampleSound() const { return m_convertResampleSound; }
    QCheckBox* convertLowPass() const { return m_convertLowPass; }
    QComboBox* convertLowPassType() const { return m_convertLowPassType; }
    QLineEdit* convertLowPassFreq() const { return m_convertLowPassFreq; }
    QSlider* convertLowPassQ() const { return m_convertLowPassQ; }
    QCheckBox* convertHiPass() const { return m_convertHiPass; }
    QLineEdit* convertHiPassFreq() const { return m_convertHiPassFreq; }
    QSlider* convertHiPassQ() const { return m_convertHiPassQ; }
    QLabel* messageLabel() const { return m_message; }

    // OK: starts only when the values can be used; otherwise the reason shows in the sheet.
    void accept() override;

    void toggleConverterOverwrite();
    void toggleConverterResample();
    void chooseConverterFolder();

private:
    QComboBox* m_convertFormat;
    QCheckBox* m_convertOverwrite;
    QPushButton* m_convertChooseFolder;
    QLineEdit* m_convertPathTool;
    QCheckBox* m_convertSamplerate;
    QComboBox* m_newSamplerate;
    QCheckBox* m_convertResampleSound;
    QCheckBox* m_convertLowPass;
    QComboBox* m_convertLowPassType;
    QLineEdit* m_convertLowPassFreq;
    QSlider* m_convertLowPassQ;
    QCheckBox* m_convertHiPass;
    QLineEdit* m_convertHiPassFreq;
    QSlider* m_convertHiPassQ;
    QLabel* m_message;
};

// The progress sheet of a batch run: a bar with one step per recording and a Cancel button.
class BatchProgressSheet : public QDialog {
    Q_OBJECT
public:
    explicit BatchProgressSheet(QWidget* parent);
    QProgressBar* progressBar() const { return m_progressBar; }
    // Escape asks to cancel like the button; the run closes the sheet when it has stopped.
    void reject() override { emit cancelRequested(); }

signals:
    void cancelRequested();

private:
    QProgressBar* m_progressBar;
    QPushButton* m_cancel;
};
