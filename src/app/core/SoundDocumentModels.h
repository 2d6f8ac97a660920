#pragma once
// SoundDocumentModels: the one handle through which windows of every subsystem see a sound
// document: its four models (sound snapshot, view state, calls, companion files), what they answer
// (selection, calls, file names), and the document's commands that change them. Windows hold it
// through QPointer and let go when it goes (closing, then destroyed).
//
// Built on its own, the commands change the models only: that is what a test builds, without a
// document or a window. The sound document installs its own commands (SoundDocument.cpp), which in
// addition redraw the strips, count the change and keep the calls file in step.
//
// Main thread only.

#include "app/core/CompanionFiles.h"
#include "app/core/SoundCallsModel.h"
#include "app/core/SoundSnapshotModel.h"
#include "app/core/SoundViewState.h"
#include "calls/CallMeasurements.h"
#include "sound/SoundContainer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class DocumentJobs;
class QWidget;

class SoundDocumentModels : public QObject {
    Q_OBJECT
public:
    explicit SoundDocumentModels(QObject* parent = nullptr);
    ~SoundDocumentModels() override;

    // --- The models ----------------------------------------------------------------------------
    SoundSnapshotModel& soundModel() const { return *m_sound; }
    SoundViewState& viewState() const { return *m_viewState; }
    SoundCallsModel& callsModel() const { return *m_calls; }
    CompanionFiles& companionFiles() const { return *m_companionFiles; }

    // --- What they answer ----------------------------------------------------------------------
    // The sound; null without one. The snapshot shares the samples (safe for a background job).
    const SoundContainer* sound() const { return m_sound->sound(); }
    std::optional<SoundContainer> soundSnapshot() const { return m_sound->snapshot(); }
    // The version of the sound (it grows with every sound installed) and a snapshot with the
    // version it is of: a job beside the document's queue records it and drops its result when
    // soundVersion() has changed by the time it arrives.
    uint64_t soundVersion() const { return m_sound->version(); }
    SoundSnapshotModel::VersionedSnapshot versionedSnapshot() const
    {
        return m_sound->versionedSnapshot();
    }
    // Samples of the active channel; none without a selection.
    std::optional<int64_t> selectionStart() const { return m_viewState->selectionStart(); }
    std::optional<int64_t> selectionSize() const { return m_viewState->selectionSize(); }
    int64_t insertMark() const { return m_viewState->insertMark(); }
    const std::optional<std::vector<CallMeasurements>>& callMeasures() const
    {
        return m_calls->callMeasures();
    }
    // The calls as a list; null before calls were found or loaded.
    const std::vector<CallMeasurements>* callList() const
    {
        return callMeasures() ? &*callMeasures() : nullptr;
    }
    int callCount() const { return m_calls->callCount(); }
    std::optional<int> selectedCall() const { return m_calls->selectedCall(); }
    // The document's file (empty before it was saved) and its name as the title bar shows it.
    virtual QString filePath() const { return m_filePath; }
    virtual QString displayName() const { return m_displayName; }
    void setFileNames(const QString& filePath, const QString& displayName);
    // The document's window, beside which child windows and sheets are placed; may be null.
    virtual QWidget* documentWindow() const { return nullptr; }
    // The document's background jobs.
    virtual DocumentJobs& jobs();
    // The points of all call curves in time order (sample positions and kHz); none without marks.
    const std::optional<std::vector<double>>& callSamplesArray() const
    {
        return m_calls->callSamplesArray();
    }
    const std::optional<std::vector<float>>& callFreqsArray() const
    {
        return m_calls->callFreqsArray();
    }
    // The waveform envelope (one value per block of 50 samples); null before it was computed.
    std::shared_ptr<const std::vector<float>> waveEnvelope() const
    {
        return m_sound->waveEnvelope();
    }
    // The wave strip's magnification and the divisor that normalises the waveform.
    double magnification() const { return m_viewState->magnification(); }
    float maxNormalization() const { return m_viewState->maxNormalization(); }
    // The part of the sound the overview strips show (samples) and the strips' width in points;
    // none (0) before the strips were laid out.
    std::optional<int64_t> visibleStartSample() const;
    int64_t visibleNumberOfSamples() const;
    double overviewWidth() const { return m_viewState->stripWidth(); }
    // The document's spectrum window (a detail window): its open one, or one handed over with
    // keepSpectrumWindow; null when none is open.
    virtual QObject* spectrumWindow() const { return m_spectrumWindow; }
    // Shows the document's own spectrum window; null when the document cannot show one now (no
    // selection) or has none, in which case the caller makes one and hands it over.
    virtual QObject* showSpectrumWindow() { return nullptr; }
    // Keeps `window` (held weakly) as the document's spectrum window.
    virtual void keepSpectrumWindow(QObject* window) { m_spectrumWindow = window; }
    // Why pasting a sound of `sampleCount` samples would be refused, or an empty text when it
    // would go in.
    QString pasteRefusal(int64_t sampleCount) const;

    // --- Commands ------------------------------------------------------------------------------
    virtual void setSelection(std::optional<int64_t> start, std::optional<int64_t> size);
    // Selects the call (the selection moves to it); an index outside the calls changes nothing.
    // A document at work selects the call at `index` now in its turn, wherever the work before it
    // moved that call (nothing, and the user is told, when the work cut it out).
    virtual void setSelectedCall(std::optional<int> index);
    // Selects the next or previous call, wrapping round.
    virtual void selectNextCall();
    virtual void selectPreviousCall();
    // Deletes the call; the selection and the selected call become none.
    virtual void deleteCall(int index);
    // Deletes the selected call and selects the previous one (none after the first).
    virtual void deleteSelectedCall();
    // Replaces the calls (with new values) and redraws what shows them.
    virtual void setCallMeasures(std::vector<CallMeasurements> calls);
    // Installs an edited sound (counts one change in a document).
    virtual void replaceSound(SoundContainer sound);
    // Moves every call starting at or after `at` back by `count` samples (samples were inserted).
    virtual void moveCallsAfter(int64_t at, int64_t count);
    // The edits of the samples (cut, paste, generators, filters, amplify) go through editSound.
    // `work` changes the sound it is given, holding its samples alone where it can so that it
    // may change them in place; it may run on a worker thread and reads nothing of the document.
    // It gives back what applies the edited sound on the main thread (installing it with
    // replaceSound, with what follows the edit: calls, selection), or null when nothing changed.
    using SoundEditApply = std::function<void(SoundDocumentModels& models, SoundContainer sound)>;
    using SoundEditWork = std::function<SoundEditApply(
        SoundContainer& sound, const std::atomic<bool>& cancel)>;
    // Built on its own the edit runs at once. A document runs the edit of a long sound in the
    // background behind a progress sheet showing `message`; edits run one after another.
    void editSound(const QString& message, SoundEditWork work);
    // As editSound, for an edit that reads the document (selection, insert mark, calls) as the
    // edits before it left it: `prepare` runs on the main thread when the edit's turn comes and
    // gives the work (null: nothing happens).
    virtual void prepareSoundEdit(const QString& message, std::function<SoundEditWork()> prepare);
    // The apply of an edit whose only consequence is the new sound (filters, amplify).
    static SoundEditApply installEditedSound();
    // Runs `change` (a change of the calls measured on the sound, from another window) when no work
    // on the sound runs or waits: at once here; a document queues it behind that work, so that it
    // measures the sound the work leaves and no edit installs calls over it.
    virtual void whenSoundIsFree(std::function<void()> change)
    {
        if (change)
            change();
    }
    // Runs `choice` (a window's change of the selection or the selected call, read when it runs):
    // at once here; a document that works runs it in its turn, after the commands asked before.
    virtual void chooseInTurn(std::function<void()> choice)
    {
        if (choice)
            choice();
    }
    // The document's Cut and Paste of samples: cut removes the selection, paste inserts the
    // clipboard's sound at the insert mark. Models without a document do nothing.
    virtual void cutSound() { }
    virtual void pasteSound() { }

signals:
    // The document is closing: the windows let go of it.
    void closing();
    // The selection was set (also to the same value).
    void selectionChanged();
    // The sound or its active channel changed.
    void soundChanged();
    // The calls, their marks or their values changed.
    void callsChanged();
    void selectedCallChanged();
    // 0.1 s after the selected call changed, while a call is still selected: for the windows that
    // follow the selected call at a distance (the call list). A document leaves it out while its
    // open detail sonagram takes the selected call instead.
    void selectedCallFollowUp();
    // The overview strips show another part of the sound.
    void visibleRangeChanged();

protected:
    // A document relays its own signals instead of the models' (it emits them after its strips
    // have taken the change).
    enum class Relay { Models, Owner };
    SoundDocumentModels(Relay relay, QObject* parent);

private:
    // The selection of the plain models, which the commands share (an override of
    // setSelectedCall sees only the windows' requests).
    void selectCall(std::optional<int> index);
    void setSelectionOfModels(std::optional<int64_t> start, std::optional<int64_t> size);
    // The overview's visible range in samples (start, count); none before the strips were laid out.
    std::optional<std::pair<int64_t, int64_t>> visibleSamples() const;

    std::unique_ptr<SoundSnapshotModel> m_sound;
    std::unique_ptr<SoundViewState> m_viewState;
    std::unique_ptr<SoundCallsModel> m_calls;
    std::unique_ptr<CompanionFiles> m_companionFiles;
    std::unique_ptr<DocumentJobs> m_jobs; // made on first use
    QString m_filePath;
    QString m_displayName;
    QPointer<QObject> m_spectrumWindow;
};
