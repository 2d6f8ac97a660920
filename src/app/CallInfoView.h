#pragma once
// CallInfoView: the small panel in the top right corner of the sound window that shows six values
// of the selected call: start and duration (ms), start and end frequency, and the frequencies of
// its myotis point and its knee (kHz). The document makes, places, fills, clears and removes it;
// the panel only writes its fields and can close itself. Owned by the sound window; main thread.

#include <QFrame>
#include <QPointer>

class CallMeasurements;
class SoundCallsModel;
class QLineEdit;

class CallInfoView : public QFrame {
    Q_OBJECT
public:
    explicit CallInfoView(QWidget* parent = nullptr);
    ~CallInfoView() override;

    // Fills the six fields; an absent value shows 0.
    void showCall(const CallMeasurements& call);
    // Registers with the calls of a document: while the panel is shown, a newly selected call
    // appears in it 0.1 s later (the call selected by then).
    void followCalls(SoundCallsModel* calls);
    // Empties the six fields.
    void clearFields();
    // The close control: the panel leaves the window; the document shows it again with the next
    // call.
    void closeView();

    QLineEdit* startField() const { return m_startField; }
    QLineEdit* durationField() const { return m_durationField; }
    QLineEdit* sFreqField() const { return m_sFreqField; }
    QLineEdit* eFreqField() const { return m_eFreqField; }
    QLineEdit* myoFrqField() const { return m_myoFrqField; }
    QLineEdit* kneeFreqField() const { return m_kneeFreqField; }

private:
    QLineEdit* m_startField = nullptr;
    QLineEdit* m_durationField = nullptr;
    QLineEdit* m_sFreqField = nullptr;
    QLineEdit* m_eFreqField = nullptr;
    QLineEdit* m_myoFrqField = nullptr;
    QLineEdit* m_kneeFreqField = nullptr;

    QPointer<SoundCallsModel> m_calls;
};
