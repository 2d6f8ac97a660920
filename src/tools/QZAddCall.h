#pragma once
// QZAddCall: the sheet in which the user adds one call to a sound document by hand. It shows a
// sonagram strip around the document's selection (QZAddCallView); the user marks the call's start
// and end (each mark also gives a frequency), may lay a course between them, and presses Add; a
// call with both marks and no course runs straight from one to the other. The
// sheet then builds the call record in the keys and units of the calls file
// (newCallMeasurements) and ends with code 0; Cancel ends it with 1. The document inserts the call
// (soundtools::addCallSheetDidEnd).
//
// It takes what it shows as plain data: a snapshot of the sound (its active channel is the one
// shown), the selection and the sonagram settings. The strip is rendered on the thread pool.
// A window-modal child window of the document window; main thread.

#include "calls/CallMeasurements.h"
#include "framework/QZSubWindowController.h"
#include "framework/core/DocumentJobs.h"
#include "sound/SonagramSettings.h"
#include "sound/SoundContainer.h"
#include "tools/core/AddCallGeometry.h"

#include <QPointer>

#include <cstdint>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QZAddCallView;

class QZAddCall : public QZSubWindowController {
    Q_OBJECT
public:
    struct Source {
        SoundContainer sound;
        std::optional<int64_t> selectionStart; // samples within the active channel
        std::optional<int64_t> selectionSize;
        SonagramSettings sonagram;
    };
    QZAddCall(Source source, QWidget* parent);
    ~QZAddCall() override;

    QZAddCallView* callView() const { return m_callView; }
    QLineEdit* startFreqField() const { return m_startFreqField; }
    QLineEdit* endFreqField() const { return m_endFreqField; }
    QPushButton* addCallButton() const { return m_addCallButton; }
    QComboBox* interpolationPopup() const { return m_interpolationPopup; }
    QPushButton* interpolateButton() const { return m_interpolateButton; }
    QWidget* helpPopover() const { return m_helpPopover; }

    int64_t sizeInSamples() const { return m_strip.length; }
    int64_t startInSamples() const { return m_strip.start; }
    int64_t callStart() const { return m_callStart; }
    int64_t callSize() const { return m_callSize; }
    // The record Add built; none before.
    const std::optional<CallMeasurements::Values>& newCallMeasurements() const
    {
        return m_newCallMeasurements;
    }
    // The return code the sheet ended with; none while it is shown.
    std::optional<int> returnCode() const { return m_returnCode; }

    // Run once by the document right after the sheet is shown: lays out the view's layers and
    // renders the strip of the selection (stripReady follows).
    void prepareSonagramStrip();

    // Called by the view. Fill a frequency field from the height of a mark (view points); with both
    // frequencies above 0, Add, the course pop-up and Interpolate are enabled.
    void setStartFrequency(double y);
    void setEndFrequency(double y);
    // The call's start at view x, its end staying; the end at view x, its start staying. False,
    // changing nothing, when the start would lie after the end.
    bool setCallStartAt(double x);
    bool setCallEndAt(double x);

public slots:
    // Builds the record and ends with code 0.
    void addCall();
    // Ends with code 1.
    void cancelSheet();
    // Removes the course and both marks and empties the frequency fields.
    void deleteMarkers();
    // Applies the view's current course kind.
    void interpolateCallMeasures();
    void showHelpPopover();

signals:
    // The strip's image has arrived and is shown.
    void stripReady();
    // The sheet has ended with `returnCode` and is hidden.
    void sheetEnded(int returnCode);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void endSheet(int returnCode);
    // Shows the frequency of height y in `field`; Add and the pop-up follow once `other` holds one.
    void showFrequency(QLineEdit* field, const QLineEdit* other, double y);
    void updateEnabledState();
    float fieldFrequency(const QLineEdit* field) const;

    Source m_source;
    QZAddCallView* m_callView = nullptr;
    QLineEdit* m_startFreqField = nullptr;
    QLineEdit* m_endFreqField = nullptr;
    QPushButton* m_addCallButton = nullptr;
    QComboBox* m_interpolationPopup = nullptr;
    QPushButton* m_interpolateButton = nullptr;
    QPointer<QWidget> m_helpPopover;
    QPushButton* m_helpButton = nullptr;
    addcall::StripRange m_strip;
    int64_t m_callStart = 0;
    int64_t m_callSize = 0;
    std::optional<CallMeasurements::Values> m_newCallMeasurements;
    std::optional<int> m_returnCode;
    DocumentJobs m_jobs;
    DocumentJobs::Slot m_stripJob {m_jobs};
};
