#pragma once
// SoundDocument: the document of one sound file. It owns the sound (a SoundContainer) and three
// small models that views observe: the view state (selection, insert mark, zoom, normalisation,
// active channel), the calls of the sound (with the selected call and the call marks) and the
// companion files beside the sound. It runs the commands on them, its background jobs and its
// child windows, and says which commands are possible (canPerform). It never calls into a view:
// views register for the models' and the document's signals.
//
// Owned by the document controller; main thread only. Every change of the samples and every job
// installed against the sound runs as one operation of the document's queue, one at a time; an
// operation's turn ends by itself when it ends (SoundWorkTurn). Jobs beside the queue read a
// snapshot of the sound (soundSnapshot()) with its version (soundVersion()) and drop a result for
// an older version; an install never changes what they read.

#include "app/core/CallMarkers.h"
#include "app/core/CallShift.h"
#include "app/core/SoundDocumentModels.h"
#include "app/overview/VisiblePartRender.h"
#include "calls/CallMeasurements.h"
#include "calls/CallsFileGuard.h"
#include "calls/CompanionFilePresenter.h"
#include "framework/ChildWindowRegistry.h"
#include "framework/DocumentBase.h"
#include "framework/OverviewDocument.h"
#include "framework/ProgressController.h"
#include "framework/core/DocumentJobs.h"
#include "sound/SoundContainer.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

class QMessageBox;
class QZSubWindowController;
class SoundWindowController;

class SoundDocument : public DocumentBase, public OverviewDocument {
    Q_OBJECT
public:
    // The name under which other parts refer to the selection notification.
    static constexpr const char* CallSelectionChangedName = "CallSelectionChanged";
    static constexpr const char* ActiveChannelChangedName = "ActiveChannelChanged";

    // The kinds of child windows a document opens are ids their subsystems declare (the shell's
    // own in app/ChildWindowIds.h); each window exists at most once per document. A subsystem
    // registers the factory of its kind (registerChildFactory), usually at start-up.
    using ChildKind = ChildWindowId;
    // The document commands whose possibility depends on the document's state.
    enum class Command {
        Save,
        SaveAs,
        Revert,
        DeselectAll,
        ZoomIn,
        ZoomOut,
        ZoomAll,
        ZoomToSelection,
        FindCalls,
        LoadCalls,
        SaveCalls,
        SaveMeasurements,
        SaveCallToWave,
        SelectNextCall,
        SelectPreviousCall,
        DeleteSelectedCall,
        CutIntervals,
    };
    // Makes the child window of a kind for a document; registered by the subsystem that owns it.
    using ChildFactory = std::function<QZSubWindowController*(SoundDocument& document)>;
    // When a kind may be shown, and what follows when it is shown again or for the first time.
    using ChildCondition = std::function<bool(const SoundDocument& document)>;
    using ChildShown = std::function<void(QZSubWindowController& window, SoundDocument& document)>;
    // Registers the window of `kind` (a null factory removes it). Without a condition the kind
    // follows defaultChildCondition.
    static void registerChildWindow(ChildKind kind, ChildFactory factory,
        ChildCondition canShow = {}, ChildShown shownAgain = {}, ChildShown shownFirst = {});
    static void registerChildFactory(ChildKind kind, ChildFactory factory)
    {
        registerChildWindow(kind, std::move(factory));
    }
    static bool hasChildFactory(ChildKind kind);
    // What a subsystem above the shell attaches to every document once its window is made (layers
    // over the strips that follow the document's signals), registered at start-up under a name; a
    // second registration under the same name replaces the first, a null one removes it.
    using WindowAttachment = std::function<void(SoundDocument& document)>;
    static void registerWindowAttachment(const QString& name, WindowAttachment attach);
    // Every registered attachment, to be put back later (tests restore them after each test).
    using WindowAttachments = std::map<QString, WindowAttachment>;
    static WindowAttachments windowAttachments();
    static void setWindowAttachments(WindowAttachments attachments);
    // The sonagram, spectrum, samples viewer and wave statistics need a non-empty selection, the
    // inspector and the species window calls; every other kind can always be shown.
    static bool defaultChildCondition(ChildKind kind, const SoundDocument& document);

    explicit SoundDocument(QObject* parent = nullptr);
    ~SoundDocument() override;

    // --- Creation --------------------------------------------------------------------------------
    // File ▸ New: 250 000 silent samples at 500 000 Hz, one channel.
    static std::unique_ptr<SoundDocument> makeUntitled(QString* error);
    // A document from the raw-import dictionary; on failure the message for the user.
    static std::unique_ptr<SoundDocument> makeFromRawImport(
        const QVariantMap& settings, QString* error);
    // A document of a recording (mono samples at `samplerate` Hz); no window when it has no
    // samples.
    static std::unique_ptr<SoundDocument> makeFromRecording(
        std::vector<float> samples, double samplerate);

    // --- DocumentBase ----------------------------------------------------------------------------
    bool readFromFile(const QString& path, const QString& typeName, QString* error) override;
    bool writeToFile(const QString& path, const QString& typeName, QString* error) override;
    bool revertToSaved() override;
    // Files of at least this size are read in the background behind a progress sheet.
    static constexpr int64_t backgroundOpenMinimumBytes = int64_t(4) << 20;
    // Revert to Saved reads files of at least this many bytes in the background, as Open does
    // (tests lower it, so that the revert of a small file can be held at the jobs' gate).
    int64_t backgroundRevertMinimumBytes() const { return m_backgroundRevertMinimumBytes; }
    void setBackgroundRevertMinimumBytes(int64_t bytes) { m_backgroundRevertMinimumBytes = bytes; }
    // What the user should know about the file just read (it held fewer samples than its header
    // states), or empty.
    const QString& loadWarning() const { return m_loadWarning; }
    void makeWindowControllers() override;
    QStringList writableTypes() const override;
    // Asks about an edited sound, then about calls that differ from the calls file beside it.
    // A save, Save As or revert asked while the close compares the calls with the file, or while
    // the close waits for work before it asks, waits until the close has ended, and is dropped
    // when the window went.
    bool shouldClose() override;
    // Whether a close of this document asks its questions or compares its calls now.
    bool isAskingToClose() const { return m_closeDepth > 0; }
    // Whether a save, Save As or revert asked now waits for a close under way (one that waits for
    // work before it asks, asks, compares the calls or saves what it was told to).
    bool commandsWaitForTheClose() const
    {
        return !m_closeComparisonLoop.isNull() || m_closeQueued || m_closeDepth > 0;
    }
    bool saveAs() override;
    void close() override;

    // --- The sound -------------------------------------------------------------------------------
    const SoundContainer* mySoundContainer() const { return m_sound->sound(); }
    // A copy that shares the samples: what background jobs read.
    std::optional<SoundContainer> soundSnapshot() const { return m_sound->snapshot(); }
    // Installs an edited sound, marks the document edited and refreshes the window.
    void replaceSound(SoundContainer sound);
    // Stores a new rate (resampling first when asked), sets the time expansion from the rate, marks
    // the document edited and refreshes the window, all at once. False for a rate outside the
    // accepted range or when resampling failed.
    bool changeSamplerate(int rate, bool resample);
    static bool canResample();
    // --- View commands (SoundDocumentViewCommands.cpp) -------------------------------------------
    // Opens the sample-rate sheet with `proposedRate` filled in; when it ends with a valid rate the
    // change runs as applySamplerate.
    void changeSamplerateSettings(int proposedRate);
    // The rate change as a background job on a snapshot behind the progress sheet; the result is
    // installed on the main thread, and the sheet closes after the window was refreshed
    // (samplerateChangeFinished). A rate outside the accepted range is refused with a message.
    void applySamplerate(int rate, bool resample);
    // Switches the time expansion between 1 and 10 (anything but 1 becomes 1); only the axes and
    // call labels are drawn again, the document is not edited. A change of the sound's header, it
    // waits for the work on the sound and gives the sound a new version.
    void toggleTimeExpansion();
    // Removes everything but the calls and 8 ms around each; the calls move with their samples.
    // Disabled without calls and once the sound was cut (compressed).
    void cutIntervals();
    // Shows the display-settings popover above the window's settings button.
    void showSettingsPopover();
    // A start present and a size above 0: the selection playback and the live spectrum take.
    bool hasSelection() const;
    // Whether the floating live spectrum shows now (setting on, a selection of at most 0.2 s).
    bool showsLiveSpectrum() const;
    // Tells the live spectrum whether to show (liveSpectrumChanged), which shows, moves and feeds
    // it or removes it; run when the selection size or the live-spectrum setting changes.
    void updateLiveSpectrum();
    // --- The work on the sound (SoundDocumentEdits.cpp) -----------------------------------------
    // Every change of the sound (cut, paste, generators, amplify, filters, the sample-rate change,
    // a change of the time expansion or channel, Cut Intervals, Revert) and every job whose result
    // is installed against the sound (a search for calls, a save's write, a read of the calls
    // file) is one operation in one private queue: one runs at a time, in the order asked for,
    // and each reads the document (selection, calls) when its turn comes. Commands that must wait
    // for the sound (Save, Close) are queued the same way (runWhenFree).
    // Whether an operation on the sound runs or waits (or a save or message holds the document):
    // the one meaning of busy that canPerform, the windows and Quit ask.
    bool isWorking() const override;
    // Counts the sounds installed (see SoundSnapshotModel::version): a job beside the queue that
    // reads soundSnapshot() records it and drops its result when it changed.
    uint64_t soundVersion() const { return m_sound->version(); }
    // Whether the samples are there: during a background edit the sound holds its header only.
    bool hasSamples() const { return m_sound->value() && !m_sound->isLent(); }
    // Runs `command` (Save, Close) when the sound is free: at once when nothing works, otherwise
    // as an operation queued behind the work. True when it ran now and returned true.
    bool runWhenFree(const std::function<bool()>& command);

    // An edit as SoundDocumentModels::editSound describes it, applied to the document.
    using EditApply = std::function<void(SoundDocument& document, SoundContainer sound)>;
    using EditWork
        = std::function<EditApply(SoundContainer& sound, const DocumentJobs::CancelFlag& cancel)>;
    // Runs `work` on the sound and applies its result, as one operation of the queue: at once for a
    // sound of fewer than backgroundEditMinimum() samples (all channels together), otherwise as a
    // job behind the progress sheet with `message` while the window keeps drawing. The job holds
    // the samples alone, so that the edit can change them in place; until it ends the window shows
    // what it showed before.
    void editSound(const QString& message, EditWork work);
    // As editSound, for an edit that reads the document (calls, selection) as it was left by the
    // work before it: `prepare` runs on the main thread when the edit's turn comes and gives the
    // work (null: nothing happens).
    void prepareSoundEdit(const QString& message, std::function<EditWork()> prepare);
    // An operation that waits for something outside the document (a copy in another document
    // on its way to the clipboard), behind the progress sheet with `message`: `start` runs when
    // its turn comes and gets the turn's keeper; the turn ends when the last copy of the keeper
    // goes (main thread).
    using TurnKeeper = std::shared_ptr<const void>;
    void waitInTurn(const QString& message, std::function<void(TurnKeeper keeper)> start);
    // Whether an edit asked for now would run in the background.
    bool editsInBackground() const;
    // Whether an edit runs or waits.
    bool isEditingSound() const;
    int64_t backgroundEditMinimum() const { return m_backgroundEditMinimum; }
    void setBackgroundEditMinimum(int64_t samples) { m_backgroundEditMinimum = samples; }
    // Save waits its turn behind the work on the sound (see runWhenFree).
    bool save() override;
    // The calls as they lay on the saved sound before the first edit since that moved samples
    // (none when no such edit was made): Revert and "Don't Save" put them back.
    const SharedCalls& callsOfSavedSound() const { return m_callsOfSavedSound; }
    // Whether edits since the sound was saved moved the calls (Save Calls saves the sound too).
    bool editsMovedCalls() const { return m_callsOfSavedSound != nullptr; }
    // An edit moved samples so (SampleMoves::inserted, removed, rescaled): calls read from the
    // calls file, which describes the saved sound, are carried through these moves onto the sound.
    // Every edit that changes the sound's length tells them right after it installed its sound.
    void noteSamplesMoved(const callshift::SampleMoves& moves);
    bool compressed() const { return m_compressed; }
    void setCompressed(bool compressed) { m_compressed = compressed; }
    QZFilePresenter* qzCallsPresenter() const { return m_companionFiles->qzCallsPresenter(); }

    // --- The models views observe --------------------------------------------------------------
    // The handle windows of other subsystems hold (through QPointer): the models with the
    // document's commands. A child of the document: it says closing when the document goes.
    SoundDocumentModels& models() const { return *m_models; }
    SoundSnapshotModel& soundModel() const { return *m_sound; }
    SoundViewState& viewState() const { return *m_viewState; }
    SoundCallsModel& callsModel() const { return *m_calls; }
    CompanionFiles& companionFiles() const { return *m_companionFiles; }

    // --- Command state -------------------------------------------------------------------------
    // Whether `command` can run now: the one rule menus, buttons and the commands themselves ask.
    bool canPerform(Command command) const;

    // --- Selection
    // ---------------------------------------------------------------------------------
    std::optional<int64_t> selectionStart() const override { return m_viewState->selectionStart(); }
    std::optional<int64_t> selectionSize() const override { return m_viewState->selectionSize(); }
    // Each assignment runs its observer, also when the value is the same: the strips take the
    // new value.
    void setSelectionStart(std::optional<int64_t> start) override;
    void setSelectionSize(std::optional<int64_t> size) override;
    int64_t insertMark() const { return m_viewState->insertMark(); }
    void setInsertMark(int64_t mark) override { m_viewState->setInsertMark(mark); }
    bool selectionDrag() const { return m_viewState->selectionDrag(); }
    // Setting true (a selection drag starts) removes the cursor lines of the strips.
    void setSelectionDrag(bool drag) override;
    // Shows the selection popover (made on first use) under the waveform strip.
    void editSelection() override;
    bool hasNonEmptySelection() const { return m_viewState->hasNonEmptySelection(); }
    // Emits callSelectionChanged.
    void postSelectionChanged();
    void deselectAll();
    // A selection, selected call, Deselect All or channel chosen while the document works waits
    // behind the commands asked before it, from whichever window it comes, and applies in its
    // turn; chosen while idle, or by an operation in its own turn, it applies at once. The
    // setters of this section follow that rule themselves; `choice` (a window's change made of
    // several, read when it applies) follows it as a whole.
    void chooseInTurn(std::function<void()> choice);
    // Whether a choice waits in the queue: a command that needs a selection, asked now, is taken
    // and reads the selection at its turn, as it would after the choice on an idle document.
    bool hasWaitingChoice() const;

    // --- Channel
    // -----------------------------------------------------------------------------------
    int selectedChannel() const { return m_viewState->selectedChannel(); }
    void setSelectedChannel(int channel);

    // --- Zoom and normalisation ----------------------------------------------------------------
    double zoomFactor() const override { return m_viewState->zoomFactor(); }
    double magnification() const override { return m_viewState->magnification(); }
    void setMagnification(double m) override { m_viewState->setMagnification(m); }
    double baseWidth() const { return m_viewState->baseWidth(); }
    int imageWidth() const { return m_imageWidth; }
    void setImageWidth(int width) { m_imageWidth = width; }
    float maxNormalization() const override { return m_viewState->maxNormalization(); }
    int useNormalization() const override { return m_viewState->useNormalization(); }
    // The envelope the waveform strips draw (block maxima of the active channel, 50 samples each),
    // computed by a job whenever the overview is rendered; null without a window or before the
    // first one arrives. waveData() is the same values, empty when there are none.
    std::shared_ptr<const std::vector<float>> waveEnvelope() const override
    {
        return m_sound->waveEnvelope();
    }
    std::shared_ptr<const std::vector<std::vector<float>>> waveEnvelopePeaks() const override
    {
        return m_sound->waveEnvelopePeaks();
    }
    const std::vector<float>& waveData() const;
    bool isComputingWaveEnvelope() const { return m_waveEnvelopeJob.isRunning(); }
    // Width of the strips: baseWidth × zoomFactor.
    double stripWidth() const { return m_viewState->stripWidth(); }
    // Real-time duration in ms (0 without a sound or rate).
    double durationMs() const;

    void zoomIn();
    void zoomOut();
    // With `toSelection` (Ctrl held) it zooms to the selection instead.
    void zoomAll(bool toSelection = false);
    void zoomToSelection();
    void applyZoomFactor();
    // The window's strips became wider or narrower: the base width follows the visible width and
    // the strips keep the zoom factor, so that they fill the window at once.
    void fitStripsToVisibleWidth();
    // After a zoom: a new overview image when the strip width left 1/8 … 6 × the image's width.
    void renderOverviewForZoom();
    void updateNormalization(int index);
    void applyNormalizationMode();
    void normalizeToVisiblePart() override;
    void normalizeToWholeFile();
    // The waveform draws again (its threshold line follows the call-finder threshold).
    void redrawWaveform();

    // --- Calls -----------------------------------------------------------------------------------
    const std::optional<std::vector<CallMeasurements>>& callMeasures() const
    {
        return m_calls->callMeasures();
    }
    void setCallMeasures(std::optional<std::vector<CallMeasurements>> calls);
    // Installs calls made ready off the window's thread with their marks; the views redraw once.
    void installCalls(SoundCallsModel::PreparedCalls calls);
    std::optional<int> selectedCall() const { return m_calls->selectedCall(); }
    // Selects the call at `index` (none: no call). Chosen while the document works, it is the call
    // at `index` now, selected in its turn wherever the edits before it moved it (chooseCall).
    void setSelectedCall(std::optional<int64_t> index) override;
    // Selects the call `call` names, in its turn; a call gone by then (cut, or the calls replaced
    // by others) selects nothing, as Deselect All does, and the user is told.
    void chooseCall(CallRef call);
    void selectNextCall();
    void selectPreviousCall();
    void deleteSelectedCall();
    const std::optional<std::vector<double>>& callSamplesArray() const
    {
        return m_calls->callSamplesArray();
    }
    const std::optional<std::vector<float>>& callFreqsArray() const
    {
        return m_calls->callFreqsArray();
    }
    void rebuildCallMarkers();
    // The callType of the first call (by number) whose range holds `sample`.
    std::optional<int> callTypeAtSample(int64_t sample) const;
    // Deletes the call at `index`; the selection and the selected call become none. While the
    // document works, this and deleteSelectedCall delete nothing and say so on the window.
    void deleteCall(int index);
    // After every change of the calls: the call marks are drawn again.
    void updateCallOverlay();
    // Shows the call information panel for the call at `index`, or removes it with `hide`
    // (emits callInfoPanelRequested; the window shows the panel).
    void updateCallInfoPanel(int index, bool hide);

    // Finds the calls of the active channel in the background, with the progress sheet on the
    // window; the result replaces the calls (none found: no calls).
    void findCalls();
    bool isFindingCalls() const;
    // What a finished search tells the user: the main text and the detail, both empty when there
    // is nothing to say. `threshold` is the detection threshold (full scale 1), `noiseLevel` the
    // recording's noise (RMS, 0 when unknown) and `belowNoiseDb` how far the threshold lies below
    // it.
    struct FindCallsReport {
        QString text;
        QString detail;
    };
    static FindCallsReport findCallsReport(
        size_t callCount, double threshold, double noiseLevel, double belowNoiseDb);
    // Reads the calls file beside the sound (not with "MainSonaCallsIgnored" unless `force`), as
    // one operation of the queue: the edits, saves and closes asked for meanwhile wait behind it.
    // In a window, a read the user asked for (`force`), and a large file when the sound opens, are
    // read and decoded in a job behind the progress sheet ("Reading calls ...", "Opening sound
    // ..."), and the calls are installed when it ends, unless the calls changed or the document
    // closed meanwhile.
    void readCallsFile(bool force);
    // Whether a read of the calls file runs or waits in the queue.
    bool isReadingCallsFile() const;
    // Whether the user is asked whether to read the calls file changed elsewhere, or the
    // question waits for a save, another question or the menus to end.
    bool isAskingAboutCallsFile() const
    {
        return m_askingToReadCallsFile || m_askLaterTimer.isActive();
    }
    // The load-calls command: a new presenter of the calls file, then the file is read.
    void loadqzCalls();
    // Writes the calls file beside the sound in the background (a failure is shown when it ends);
    // false when no write was started.
    bool saveqzCalls();
    // Whether the calls (found, deleted, loaded) differ from the calls file beside the sound: they
    // are lost on closing unless saved. Compares here when the calls changed and the comparison
    // in the background has not answered yet.
    bool hasUnsavedCalls() const;
    // The pause after the calls last changed before they are compared with the calls file in
    // the background, so that a close finds the answer ready.
    const QTimer& callsComparisonTimer() const { return m_callsComparisonTimer; }
    // Writes the measurement table beside the sound ("ardilon2" or "csv" by the setting); a
    // failure is shown with the table's name and the reason.
    bool saveardilon();
    // The selected range with margins as a mono sound of the active channel at the sound's rate
    // and time expansion; none without a selection.
    std::optional<SoundContainer> callExcerpt() const;
    // "<file name>-<selected call>.wav".
    QString suggestedCallWaveName() const;
    // Asks for a place and writes the excerpt there as a WAVE; a failed write is shown with the
    // file's name and the reason.
    void saveCallToWave();
    // False, with the reason in `error`, when nothing is selected or the file was not written.
    bool writeCallWave(const QString& path, QString* error = nullptr) const;

    // --- OverviewDocument ------------------------------------------------------------------------
    QObject* overviewDocumentObject() override { return this; }
    std::optional<OverviewSoundInfo> overviewSoundInfo() const override;
    OverviewSamples activeChannelSamples() const override;
    double pixelsPerMillisecond() const override;
    bool hasCalls() const override { return m_calls->hasCalls(); }
    std::shared_ptr<const OverviewCallMarks> callMarks() const override
    {
        return m_calls->callMarks();
    }
    std::optional<int> callTypeAt(int64_t sample) const override
    {
        return callTypeAtSample(sample);
    }
    void setVisibleSamples(int64_t start, int64_t count) override;
    int64_t visibleStartSample() const { return m_viewState->visibleStartSample(); }
    int64_t visibleNumberOfSamples() const { return m_viewState->visibleNumberOfSamples(); }

    // --- Window ----------------------------------------------------------------------------------
    SoundWindowController* windowController() const;
    // Fills the controls of the window from the sound.
    void refreshAfterLoad();
    // Run by the window once it is laid out: the strips take the window's width, then the controls
    // are filled 0.1 s later.
    void windowDidLoad();
    // Lays the strips out anew for the window's width, renders the whole-file overview sonagram
    // in the background and computes the waveform envelope.
    void updateOverviewLayout();
    // Redraws the time axis and the call marks; with `rerender` also a new overview sonagram.
    void refreshOverviews(bool rerender);
    // Plans and renders the sharp sonagram of the visible part (after the strip's delays).
    void renderVisiblePart(const VisiblePartRequest& request);
    // Tells the strips to read their settings from the store again (overviewSettingsChanged).
    void applyOverviewSettings();
    // Opens (or brings forward) the child window of `kind`; false when it cannot be shown.
    bool showChildWindow(ChildKind kind);
    bool canShowChildWindow(ChildKind kind) const;
    // The open child window of `kind`, or null.
    QZSubWindowController* childWindow(ChildKind kind) const { return registeredChild(kind.key()); }
    // Shows the progress sheet with `message` on the sound window; the caller closes it when its
    // work is done. Null without a window.
    ProgressController* showProgressSheet(
        const QString& message, ProgressController::Kind kind = ProgressController::Kind::Work);
    // Closes the find-calls sheet, if any, and gives the keyboard back to the window.
    void finishProgressSheet();
    // Stops a running search for calls (its result is dropped, the calls stay) and closes its
    // sheet; nothing without one.
    void cancelFindCalls();

    // --- Background jobs -------------------------------------------------------------------------
    DocumentJobs& jobs() { return *m_jobs; }
    // The pause after the last selection change before the detail sonagram follows (tests wait
    // for it to run out).
    const QTimer& detailSonagramTimer() const { return m_detailSonaTimer; }
    // The pause after the window was laid out before the controls are filled, the calls file read
    // and the settings observed; isObserving() holds once that has run.
    const QTimer& refreshAfterLoadTimer() const { return m_refreshAfterLoadTimer; }
    bool isObserving() const { return m_observing; }
    // The pause before the visible part is rendered sharply, and the one that gathers a burst of
    // sonagram-setting changes into one new overview.
    const QTimer& visiblePartTimer() const { return m_visiblePartTimer; }
    const QTimer& sonagramSettingsTimer() const { return m_sonagramSettingsTimer; }

signals:
    // Something that canPerform() answers from may have changed; menus and buttons ask again.
    void commandStateChanged();
    // The strips: a whole-file overview render started; its image arrived (null when none could
    // be made; `layout` when the strips take its height); the image of the visible part arrived;
    // the visible-part image is dropped (zoom all); the frequency axis must be built anew.
    void overviewRenderStarted();
    // A new waveform envelope arrived; its job started or ended.
    void waveEnvelopeChanged();
    void waveEnvelopeComputingChanged(bool computing);
    void overviewImageReady(const QImage& image, bool layout);
    void visiblePartImageReady(const QImage& image);
    void visiblePartDropped();
    void frequencyAxisChanged();
    // The strips read their settings from the store again.
    void overviewSettingsChanged();
    // The waveform draws again (its threshold line follows the call-finder threshold).
    void waveformRedrawRequested();
    // The zoom was applied: the strips scroll to the selection and render their visible part.
    void zoomApplied();
    // On the next turn of the event loop the selection scrolls into view.
    void scrollToSelectionRequested();
    // The window shows `mode` in its normalisation control.
    void normalizationModeShown(int mode);
    // The window shows the call information panel for call `index`, or removes it with `hide`.
    void callInfoPanelRequested(int index, bool hide);
    // The sound was loaded or replaced: the window fills its controls from it.
    void soundLoaded();
    // "CallSelectionChanged": the selection start or size was set.
    void callSelectionChanged();
    // "ActiveChannelChanged": the shown channel of a stereo sound changed.
    void activeChannelChanged();
    // The zoom factor or the strips' width changed.
    void zoomChanged();
    // The normalisation divisor changed; the waveform redraws.
    void normalizationChanged();
    // The sound was replaced (edit, revert, rate change).
    void soundChanged();
    // The calls or their markers changed.
    void callsChanged();
    // The overview set the range of samples it shows (setVisibleSamples).
    void visibleSamplesChanged();
    // The background search for calls has ended (its result is installed).
    void findCallsFinished();
    // The calls file was changed by another program and has been read again.
    void callsFileReloaded();
    // The floating live spectrum shows (computed for the selection) or goes away.
    void liveSpectrumChanged(bool shown);
    // An edit of the samples ended (its result, if any, is installed and its sheet closed).
    void soundEditFinished();
    // A sample-rate change ended: `changed` when the new sound was installed; the progress sheet
    // has closed.
    void samplerateChangeFinished(bool changed);
    // 0.5 s after the last selection-size change, with "DetailSonaAutoCalc" above 1: an open detail
    // sonagram renders this range (samples).
    void detailSonagramRefreshRequested(int64_t start, int64_t size);

private:
    // The turn of one operation of the queue. Copies share it; it ends when end() is called on one
    // of them, or by itself when the last copy goes (from any thread: the end then reaches the
    // document through its event loop), so that no path of an operation keeps the queue stopped.
    class SoundWorkTurn {
    public:
        SoundWorkTurn() = default;
        // Ends the turn now and starts the next operation (main thread); nothing when it has
        // ended already or is no turn (a save written within another operation's turn).
        void end() const;

    private:
        friend class SoundDocument;
        struct State;
        std::shared_ptr<State> m_state;
    };
    // A Choice (a selection, call or channel chosen meanwhile) is no command the sheets count.
    enum class WorkKind { Edit, Search, Write, Revert, Command, ReadCalls, Choice };
    // Runs on the main thread when its turn comes. The operation keeps a copy of `turn` as long as
    // it goes on (in its job's delivery); without one its turn ends when it returns.
    using SoundWorkStart = std::function<void(const SoundWorkTurn& turn)>;
    void queueSoundWork(WorkKind kind, SoundWorkStart start);
    // The turn `id` has ended: the next operation starts.
    void finishTurn(uint64_t id);
    // Ends the running operation's turn at once (a search cancelled while its job still holds it).
    void endRunningTurn();
    // Where the turns find their document; cleared as it goes, under its lock.
    struct QueueLink {
        std::mutex mutex;
        SoundDocument* document = nullptr;
    };
    void setSound(SoundContainer sound);
    std::variant<SoundContainer, AudioError> loadSound(
        const QString& path, SoundContainer::LoadReport* report);
    struct EditOutcome {
        SoundContainer sound;
        EditApply apply;
    };
    void runNextSoundWork();
    // Tells the sheets how many commands wait, and follows isWorking() (DocumentBase::noteWorking:
    // the window's clicks, commandStateChanged and idle).
    void noteWorkState();
    void workingChanged(bool working) override;
    void noteWaitingWork();
    void startSoundEdit(const QString& message, const std::function<EditWork()>& prepare,
        const SoundWorkTurn& turn);
    void finishSoundEdit(EditOutcome outcome, const SoundWorkTurn& turn);
    // The search as an operation of the queue.
    void startFindCalls(const SoundWorkTurn& turn);
    void startRevert(
        const std::shared_ptr<std::optional<bool>>& reverted, const SoundWorkTurn& turn);
    void installReverted(SoundContainer sound);
    // Keeps the calls of the saved sound before an install that moves samples.
    void noteSoundInstall(int64_t newSampleCount);
    // What a put-back of the saved sound's calls replaced, for a close that does not end.
    struct CallsBeforePutBack {
        SharedCalls calls;
        int64_t samplesOfSavedSound = 0;
        callshift::SampleMoves moves;
    };
    std::optional<CallsBeforePutBack> putBackCallsOfSavedSound(bool keepForUndo = false);
    // The calls of the edited sound back, moved by the edits made since the put-back.
    void undoPutBack(CallsBeforePutBack before);
    void installCalls(std::optional<std::vector<CallMeasurements>> calls);
    // A save of the sound with edits that moved the calls, as its write began: the calls file
    // beside the target and the sound it describes (its sample count, and how the edits moved its
    // samples), and the calls as they lie on the sound written. Edits queued behind the write may
    // run before the save returns.
    struct MovingWrite {
        CallsFileGuard::Version callsFile;
        int64_t samples = 0;
        callshift::SampleMoves moves;
        bool movesKnown = false;
        SharedCalls calls;
        uint64_t generation = 0;
        int64_t samplesWritten = 0;
    };
    void keepMovesAfterWrite(const std::optional<MovingWrite>& write);
    // Keeps `resume` for once the save that waits for its sound to be written has returned (true);
    // false when no save waits.
    bool waitsForTheSave(std::function<void()> resume);
    // The turn of a close that waited for the work before it: asks, and closes when it may.
    void runQueuedClose(const SoundWorkTurn& turn);
    // After the sound was written over its file: a calls file beside it takes the calls written
    // with it.
    void rewriteCallsBesideSound(const SharedCalls& calls, uint64_t generation);
    void installCutIntervals(SoundContainer sound, SoundCallsModel::PreparedCalls calls,
        const callshift::SampleMoves& moves);
    void registerCallsPresenter();
    // True when the calls file may be written: it was readable, or the user agreed to replace
    // the unreadable one.
    bool mayReplaceCallsFile();
    // Save Calls after edits that moved the calls: "Save Both" saves the sound first (true when it
    // was saved), Cancel saves nothing.
    bool askToSaveSoundWithCalls();
    // Tells the user that a call is not deleted while the document works.
    void refuseCallDeletion();
    void selectionStartDidSet();
    // Tells the user that the call chosen during work was gone in its turn, on a notice that
    // leaves the keys to the window.
    void tellChosenCallGone();
    void selectionSizeDidSet();
    // Whether a choice made now waits its turn: the document works and the choice does not come
    // from the running operation's own code (a loop turning within that code brings the user's).
    bool choiceWaits() const;
    // Queues `choice` when a choice waits its turn (true), otherwise leaves it to the caller.
    bool choiceQueued(std::function<void()> choice);
    // Marks the main-thread code of the running operation (its start, its install) while it
    // lasts: what it selects is its own and applies at once.
    class TurnCode {
    public:
        explicit TurnCode(SoundDocument& document);
        ~TurnCode();
        TurnCode(const TurnCode&) = delete;
        TurnCode& operator=(const TurnCode&) = delete;

    private:
        QPointer<SoundDocument> m_document;
        std::optional<int> m_previous;
    };
    // The event-loop level at which the running operation's code runs; none outside it.
    std::optional<int> m_turnCodeLoop;
    void applyActiveChannel(int channel);

    // `fftSizeHint`: the FFT size the render starts from; none takes "OverviewSonaFFTSize".
    void renderOverview(bool layout, std::optional<int64_t> fftSizeHint = std::nullopt);
    void computeWaveEnvelope();
    void startVisiblePartRender();
    // Watches the settings the strips draw with (from 0.1 s after the window has loaded).
    void startObserving();
    // Redraws the call marks of every strip.
    void redrawCallViews();
    void settingChanged(const QString& key);
    struct FoundCalls {
        // The calls found, none when there are none, made ready with their marks.
        SoundCallsModel::PreparedCalls calls;
        size_t count = 0;
        double threshold = 0;
        double noiseLevel = 0;
        double belowNoiseDb = 0;
    };
    void installFoundCalls(SoundCallsModel::PreparedCalls calls);
    // Shows the report of a finished search in a message on the window (nothing when empty).
    void showFindCallsReport(const FindCallsReport& report);
    // The Save of the closing question about the calls: every call (none: an empty file), beside
    // the sound, which is saved first when it has no file yet. Failures are presented.
    bool saveCallsBeforeClosing();
    // Whether the calls differ from the calls file, for closing: a comparison still under way is
    // waited for behind a cancellable progress sheet; none when the user cancelled the close.
    std::optional<bool> callsDifferForClosing();
    // `changedHere`: another window of this program wrote the file.
    void callsFileChanged(bool changedHere);
    // Whether the user wants the calls file that another program (or window) changed read over
    // calls with changes that are not saved.
    bool askToReadChangedCallsFile(bool changedHere);
    // Asks whether to read the changed calls file over calls with changes that are not saved,
    // once no menu is open, and reads it in a turn of the queue when the user says so.
    void askAboutChangedCallsFile(bool changedHere);
    bool m_askingToReadCallsFile = false;
    // The questions of shouldClose (it may ask again from the first).
    bool askBeforeClosing();
    // Keeps `command` (a save or revert) for after the close when the close compares the calls
    // with the file now (true); false otherwise.
    bool waitsForTheClose(std::function<void()> command);
    // How deep shouldClose is nested, and the commands kept for after it.
    int m_closeDepth = 0;
    // Set by a close just before it calls the save it was told to make, and taken by that save
    // (and the Save As it asks for a document never saved): the close's own save does not wait
    // for the close.
    bool m_closeSaves = false;
    std::vector<std::function<void()>> m_afterClose;
    // A close asked for during that question, asked once it has ended.
    bool m_closeAfterQuestion = false;
    // Whether that question may be asked now: no save or other question of this document is
    // under way, and no menu is open.
    bool mayAskAboutCallsFileNow() const;
    // Runs while the question waits for that.
    QTimer m_askLaterTimer;
    // A change of the calls file waits for the calls to be compared with the file.
    QMetaObject::Connection m_callsChangeWaits;
    bool m_changedHereWaiting = false;
    // Writes `calls` (of `generation`) over the calls file beside the sound, waiting while the
    // event loop turns; a file that changed on disk since this document read or wrote it is
    // replaced only when the user says so. False when nothing was written (the failure was
    // presented, or the user kept the file); `staleTable` gets the message of a table beside it
    // that could not be kept in step.
    bool writeCallsAsking(SharedCalls calls, uint64_t generation, QString* staleTable);
    // Save Calls' write in the background of `calls` (of `generation`, as the click took them)
    // over the version `replacing` of the calls file (none: the one this document read or wrote)
    // at `path` (empty: the one beside the sound); false with `error` when it cannot start.
    // A Replace answered after the sound beside that file was saved with calls moved by its edits
    // writes the calls saved with it instead: the click's calls no longer lie on that sound.
    bool startSavingCalls(SharedCalls calls, uint64_t generation,
        std::optional<CallsFileGuard::Version> replacing, QString* error, const QString& path = {});
    // Asks whether to replace the calls file at `path` that a write found changed on disk
    // (`end`: by another window of this program, or never read here).
    bool askToReplaceChangedCallsFile(const CompanionFiles::CallsWriteEnd& end);
    // Tells the user that the calls of a read of the calls file were not taken in.
    void tellReadNotTaken();
    void selectedCallDidSet(std::optional<int> index, std::optional<int> old);
    double visibleWidth() const;
    double visibleOriginX() const;
    // The samples [first, last) of the active channel that callExcerpt() copies.
    std::optional<std::pair<int64_t, int64_t>> callExcerptRange() const;
    void updateButtons();
    // Installs a sound whose rate was changed and refreshes the window; a converted sound takes
    // the calls and the selection along to the same times.
    void installSamplerateChange(SoundContainer sound, bool resampled);
    // refreshAfterLoad without reading the calls file: the normalisation and the controls.
    void applySoundToControls();

    bool m_compressed = false;
    QString m_loadWarning;
    QPointer<QObject> m_windowController; // a SoundWindowController
    // Owned by m_models, a child of the document, so they outlive every member here.
    SoundDocumentModels* m_models;
    SoundSnapshotModel* m_sound;
    SoundViewState* m_viewState;
    SoundCallsModel* m_calls;
    CompanionFiles* m_companionFiles;
    QPointer<ProgressController> m_progressSheet;
    // The loop that waits for a save's job; quit when the document closes during the save.
    QPointer<QMessageBox> m_goneCallNotice;
    QPointer<QEventLoop> m_saveLoop;
    // The sound of the save waiting in m_saveLoop has been written (or failed): the save has not
    // returned yet.
    bool m_saveWritten = false;

    int m_imageWidth = 0;
    // The normalisation the window shows; it takes effect when the controls are filled.
    int m_shownNormalization = 0;
    bool m_observing = false;

    QTimer m_refreshAfterLoadTimer;
    QTimer m_callsComparisonTimer;
    // The loop that waits for the calls' comparison while the window closes.
    QPointer<QEventLoop> m_closeComparisonLoop;
    QTimer m_detailSonaTimer; // sonaUpdateTimer
    QTimer m_visiblePartTimer;
    QTimer m_sonagramSettingsTimer; // a burst of sonagram-setting changes renders once
    VisiblePartRequest m_visiblePartRequest;
    bool m_backgroundCancelled = false;
    std::unique_ptr<DocumentJobs> m_jobs;
    // Declared after m_jobs: each line of work has its own slot, dropped before the jobs.
    DocumentJobs::Slot m_overviewJob {*m_jobs};
    DocumentJobs::Slot m_visiblePartJob {*m_jobs};
    DocumentJobs::Slot m_findCallsJob {*m_jobs};
    DocumentJobs::Slot m_samplerateJob {*m_jobs};
    DocumentJobs::Slot m_saveJob {*m_jobs};
    DocumentJobs::Slot m_waveEnvelopeJob {*m_jobs};
    DocumentJobs::Slot m_editJob {*m_jobs};
    struct PendingWork {
        WorkKind kind;
        SoundWorkStart start;
    };
    std::deque<PendingWork> m_pendingWork;
    bool m_workRunning = false;
    // The number of the running (or last) turn, and whether the queue is starting operations now.
    uint64_t m_turnId = 0;
    bool m_startingWork = false;
    std::weak_ptr<SoundWorkTurn::State> m_runningTurn;
    std::shared_ptr<QueueLink> m_queueLink;
    WorkKind m_runningKind = WorkKind::Edit;
    // Set while a queued command (Save, Close) runs in its turn: its save writes in that turn.
    bool m_commandTurn = false;
    bool m_closeQueued = false;
    bool m_searchRunning = false;
    DocumentJobs::Slot m_revertJob {*m_jobs};
    // Null when no such edit was made; shared with the calls model until the calls change.
    SharedCalls m_callsOfSavedSound;
    // The last save of the sound that moved its calls: the calls file beside it, and the calls
    // that lie on the sound as written (with their generation); counted by m_movingSaves.
    struct CallsSavedWithSound {
        QString callsPath;
        SharedCalls calls;
        uint64_t generation = 0;
    };
    CallsSavedWithSound m_callsSavedWithSound;
    uint64_t m_movingSaves = 0;
    // A calls file that a save moving the sound's samples left as it was (no question allowed its
    // replacement): it describes the sound before that save, of `samples` samples, and a read of
    // that very version is carried through the save's moves as well. Later such saves over the
    // same version add their moves.
    struct CallsFileOfEarlierSound {
        QString callsPath;
        CallsFileGuard::Version version;
        int64_t samples = 0;
        callshift::SampleMoves moves;
    };
    std::optional<CallsFileOfEarlierSound> m_callsFileOfEarlierSound;
    // The record above when it is about the calls file beside the sound now; null otherwise.
    const CallsFileOfEarlierSound* callsFileOfEarlierSound() const;
    // The moves that carry the calls of a read onto the saved sound: those of the record above
    // for a read of its version (`ofEarlierSound`), none otherwise.
    std::optional<callshift::SampleMoves> movesOfEarlierSound(bool ofEarlierSound) const;
    // What a read of the calls file needs to know of the record above.
    std::optional<CompanionFiles::EarlierSound> earlierSound() const;
    // Set with m_callsOfSavedSound and dropped with it: the saved sound's sample count, and how
    // the edits since moved its samples.
    int64_t m_samplesOfSavedSound = 0;
    callshift::SampleMoves m_samplesMovedSinceSave;
    bool m_editRunning = false;
    // About 8 s of a 500 kHz recording: shorter sounds are edited within a few milliseconds.
    int64_t m_backgroundEditMinimum = int64_t(1) << 22;
    int64_t m_backgroundRevertMinimumBytes = backgroundOpenMinimumBytes;
    QPointer<ProgressController> m_editSheet;
    // The read of the calls file as an operation of the queue (SoundDocumentCalls.cpp): in its
    // turn, in a job behind a sheet with `message` when there is a window; `reload` tells
    // callsFileReloaded once it has ended.
    void queueCallsFileRead(const QString& message, bool reload);
    void startCallsFileRead(const QString& message, bool reload, const SoundWorkTurn& turn);
    // Whether the moves noted since the save account for the sound's length now (an edit that
    // changed it without telling how leaves calls of the file nowhere to be carried).
    bool knowsHowSamplesMoved() const;
    // The sample count of the sound the calls file describes (the saved one); none before it is
    // read.
    std::optional<int64_t> soundSamples() const;
    // What the user reads about `count` calls of the calls file whose samples edits since the
    // save have cut out: the message and the calls it names (the first of them, `calls`).
    std::pair<QString, QString> cutOutCallsNotice(
        const std::vector<CallMeasurements>& calls, size_t count) const;
    // The calls of a read of the calls file made ready to install: with edits since the save
    // that moved samples (`moves`, none without such edits), carried through them onto the sound
    // as it is and those whose samples were cut out set apart; matched with the calls held when
    // the read began; with their marks for the sound as it was then.
    struct ReadCallsReady {
        std::optional<callshift::SampleMoves> moves;
        // The moves of saves since the version read was written (a file kept over those saves).
        std::optional<callshift::SampleMoves> earlier;
        // Its calls are the carried ones; none without moves (the file's calls go in).
        SoundCallsModel::PreparedCalls prepared;
        // With both kinds of moves: the file's calls carried onto the saved sound only, which
        // Revert and "Don't Save" put back.
        std::optional<std::vector<CallMeasurements>> onSavedSound;
        // How many calls were cut out, and the first of them, which the user is told of.
        size_t cutOutCount = 0;
        std::vector<CallMeasurements> cutOut;
    };
    // Makes the file's calls ready for the calls `held` of `heldGeneration` and a sound of
    // `samplerate` (0: no sound, no marks); without moves, `fileCalls` are matched in place. Any
    // thread.
    static ReadCallsReady makeReadCallsReady(std::vector<CallMeasurements>& fileCalls,
        std::optional<callshift::SampleMoves> earlier, std::optional<callshift::SampleMoves> moves,
        const SharedCalls& held, uint64_t heldGeneration, int samplerate, int timeExpansion);
    // `ready`: what the read's job made ready, for the sound as it is now; made here when it is
    // none or was made for other edits. `ofEarlierSound`: the read found the version of the file
    // kept over saves that moved samples (m_callsFileOfEarlierSound).
    void installReadCalls(std::optional<std::vector<CallMeasurements>> calls, const QString& error,
        const QString& warning, const QString& warningDetail,
        std::optional<ReadCallsReady> ready = std::nullopt, bool ofEarlierSound = false);
};
