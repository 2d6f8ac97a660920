#pragma once
// SamplerateWindowController: the sheet in which the user gives a sound a new sample rate, picked
// from the offered rates or typed, and says whether the samples are converted to it (resampled) or
// only relabelled. Cancel ends the sheet with code 0, the other button with 1; a rate that is not a
// whole number within the accepted range is refused with a message and the sheet stays open.
//
// Made for one request by the sound document, which reads the result when the sheet has finished
// and deletes it. Main thread.

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;

class SamplerateWindowController : public QDialog {
    Q_OBJECT
public:
    explicit SamplerateWindowController(QWidget* parent);
    ~SamplerateWindowController() override;

    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* okButton() const { return m_okButton; }
    // The offered rates, one item per rate (Hz) in its data, in the order they are listed.
    QMenu* samplerateMenu() const { return m_samplerateMenu; }
    QCheckBox* resampleButton() const { return m_resampleButton; }
    QComboBox* samplerateComboBox() const { return m_samplerateComboBox; }

    // Shows `rate` (Hz) in the combo box as the proposed rate.
    void setProposedRate(int rate);
    // The rate in the combo box (Hz); none when it is not a rate the sheet accepts.
    std::optional<int> samplerate() const;
    bool resampleOn() const;

    // Ends the sheet: 0 for the cancel button, 1 for any other sender once the rate is valid.
    void endSheet(QObject* sender);

    // Escape cancels like the cancel button.
    void reject() override;

private:
    // Lists the rates of samplerateMenu in the combo box, in menu order.
    void windowDidLoad();

    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QMenu* m_samplerateMenu = nullptr;
    QCheckBox* m_resampleButton = nullptr;
    QComboBox* m_samplerateComboBox = nullptr;
};
