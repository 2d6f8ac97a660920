#pragma once
// SoundDocument: the document of one sound file. It owns the sound (a SoundContainer), the
// selection and insert mark that every view of the document shares, the zoom and normalisation of
// the overview strips, the calls of the sound with the selected call, the presenter of the calls
// file beside the sound, its background jobs and its child windows.
//
// Owned by the document controller; main thread only. Background jobs read a snapshot of the sound
// (soundSnapshot()); an edit or a revert installs a new buffer and never changes what a job reads.

#include "framework/DocumentBase.h"
#include "framework/ProgressController.h"
#include "app/SoundWindowController.h"
#include "framework/core/DocumentJobs.h"
#include "framework/OverviewDocument.h"
#include "app/overview/VisiblePartRender.h"
#include "calls/CallMeasurements.h"
#include "calls/CompanionFilePresenter.h"
#include "sound/SoundContainer.h"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SoundOverviewPanel;

class SoundDocument : public DocumentBase, public OverviewDocument {
    Q_OBJECT
public:
    // The name under which other parts refer to the selection notification.
    static constexpr const char* CallSelectionChangedName = "CallSelectionChanged";
    static constexpr const char* ActiveChannelChangedName = "ActiveChannelChanged";

    // The kinds of child windows a document opens; each exists at most once per document.
    enum class ChildKind {
        Sonagram,
        Spectrum,
        Inspector,
        NeuronalSpecies,
        SampleViewer,
        WaveStats
    };
    // Makes the child window of a kind for a document; registered by the subsystem that owns it.
    using ChildFactory = std::function<QZSubWindowController*(SoundDocument& document)>;
    static void registerChildFactory(ChildKind kind, ChildFactory factory);
    static bool hasChildFactory(ChildKind kind);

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
    void makeWindowControllers() override;
    QStringList writableTypes() const override;
    void close() override;

    // --- The sound -------------------------------------------------------------------------------
    const SoundContainer* mySoundContainer() const
    {
        return m_soundContainer ? &*m_soundContainer : nullptr;
    }
    // A copy that shares the samples: what background jobs read.
    std::optional<SoundContainer> soundSnapshot() const { return m_soundContainer; }
    // Installs an edited sound, marks the document edited and refreshes the window.
    void replaceSound(SoundContainer sound);
    // Stores a new rate (resampling first when asked), sets the time expansion from the rate, marks
    // the document edited and refreshes the window. False when resampling is not available.
    bool changeSamplerate(int rate, bool resample);
    static bool canResample();
    bool compressed() const { return m_compressed; }
    void setCompressed(bool compressed) { m_compressed = compressed; }
    QZFilePresenter* qzCallsPresenter() const { return m_qzCallsPresenter; }

    // --- Selection
    // ---------------------------------------------------------------------------------
    std::optional<int64_t> selectionStart() const override { return m_selectionStart; }
    std::optional<int64_t> selectionSize() const override { return m_selectionSize; }
    // Each assignment runs its observer, also when the value is the same: the strips take the
    // new value.
    void setSelectionStart(std::optional<int64_t> start) override;
    void setSelectionSize(std::optional<int64_t> size) override;
    int64_t insertMark() const { return m_insertMark; }
    void setInsertMark(int64_t mark) override { m_insertMark = mark; }
    bool selectionDrag() const { return m_selectionDrag; }
    // Setting true (a selection drag starts) removes the cursor lines of the strips.
    void setSelectionDrag(bool drag) override;
    // The selection popover belongs to the view commands; nothing to open yet.
    void editSelection() override { }
    bool hasNonEmptySelection() const { return m_selectionSize && *m_selectionSize > 0; }
    // Emits callSelectionChanged.
    void postSelectionChanged();
    void deselectAll();

    // --- Channel
    // -----------------------------------------------------------------------------------
    int selectedChannel() const { return m_selectedChannel; }
    void setSelectedChannel(int channel);

    // --- Zoom and normalisation ----------------------------------------------------------------
    double zoomFactor() const override { return m_zoomFactor; }
    double magnification() const override { return m_magnification; }
    void setMagnification(double m) override { m_magnification = m; }
    double baseWidth() const { return m_baseWidth; }
    int imageWidth() const { return m_imageWidth; }
    void setImageWidth(int width) { m_imageWidth = width; }
    float maxNormalization() const override { return m_maxNormalization; }
    int useNormalization() const override { return m_useNormalization; }
    // The envelope the waveform strip draws (block maxima of the active channel, 50 samples each);
    // empty without a window or before the strip has computed it.
    const std::vector<float>& waveData() const;
    // Width of the strips: baseWidth × zoomFactor.
    double stripWidth() const { return m_baseWidth * m_zoomFactor; }
    // Real-time duration in ms (0 without a sound or rate).
    double durationMs() const;

    void zoomIn();
    void zoomOut();
    // With `toSelection` (Ctrl held) it zooms to the selection instead.
    void zoomAll(bool toSelection = false);
    void zoomToSelection();
    void applyZoomFactor();
    void updateNormalization(int index);
    void applyNormalizationMode();
    void normalizeToVisiblePart() override;
    void normalizeToWholeFile();
    // The waveform draws again (its threshold line follows the call-finder threshold).
    void redrawWaveform();

    // --- Calls -----------------------------------------------------------------------------------
    const std::optional<std::vector<CallMeasurements>>& callMeasures() const
    {
        return m_callMeasures;
    }
    void setCallMeasures(std::optional<std::vector<CallMeasurements>> calls);
    std::optional<int> selectedCall() const { return m_selectedCall; }
    void setSelectedCall(std::optional<int64_t> index) override;
    void selectNextCall();
    void selectPreviousCall();
    void deleteSelectedCall();
    const std::optional<std::vector<float>>& callSamplesArray() const { return m_callSamplesArray; }
    const std::optional<std::vector<float>>& callFreqsArray() const { return m_callFreqsArray; }
    void rebuildCallMarkers();
    // The callType of the first call (by number) whose range holds `sample`.
    std::optional<int> callTypeAtSample(int64_t sample) const;
    // Deletes the call at `index`; the selection and the selected call become none.
    void deleteCall(int index);
    // After every change of the calls: the call marks are drawn again.
    void updateCallOverlay();
    // Shows the call information panel for the call at `index`, or removes it with `hide`.
    void updateCallInfoPanel(int index, bool hide);

    // Finds the calls of the active channel in the background, with the progress sheet on the
    // window; the result replaces the calls (none found: no calls).
    void findCalls();
    bool isFindingCalls() const;
    // Reads the calls file beside the sound (not with "MainSonaCallsIgnored" unless `force`).
    void readCallsFile(bool force);
    // The load-calls command: a new presenter of the calls file, then the file is read.
    void loadqzCalls();
    // Writes the calls file beside the sound; false when nothing was written.
    bool saveqzCalls();
    // Writes the measurement table beside the sound ("ardilon2" or "csv" by the setting).
    bool saveardilon();
    // The selected range with margins as a mono sound of the active channel at the sound's rate
    // and time expansion; none without a selection.
    std::optional<SoundContainer> callExcerpt() const;
    // "<file name>-<selected call>.wav".
    QString suggestedCallWaveName() const;
    // Asks for a place and writes the excerpt there as a WAVE.
    void saveCallToWave();
    bool writeCallWave(const QString& path) const;

    // --- OverviewDocument ------------------------------------------------------------------------
    QObject* overviewDocumentObject() override { return this; }
    std::optional<OverviewSoundInfo> overviewSoundInfo() const override;
    OverviewSamples activeChannelSamples() const override;
    double pixelsPerMillisecond() const override;
    bool hasCalls() const override { return m_callMeasures && !m_callMeasures->empty(); }
    std::shared_ptr<const OverviewCallMarks> callMarks() const override { return m_callMarks; }
    std::optional<int> callTypeAt(int64_t sample) const override
    {
        return callTypeAtSample(sample);
    }
    void setVisibleSamples(int64_t start, int64_t count) override;
    int64_t visibleStartSample() const { return m_visibleStartSample; }
    int64_t visibleNumberOfSamples() const { return m_visibleNumberOfSamples; }

    // --- Window ----------------------------------------------------------------------------------
    SoundWindowController* windowController() const { return m_windowController; }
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
    // Reads the strips' settings from the store and hands them to the strips.
    void applyOverviewSettings();
    // The strips of the window; null without a window.
    SoundOverviewPanel* overviewPanel() const;
    // Opens (or brings forward) the child window of `kind`; false when it cannot be shown.
    bool showChildWindow(ChildKind kind);
    bool canShowChildWindow(ChildKind kind) const;
    // Shows the progress sheet with `message` on the sound window; the caller closes it when its
    // work is done. Null without a window.
    ProgressController* showProgressSheet(const QString& message);

    // --- Background jobs -------------------------------------------------------------------------
    DocumentJobs& jobs() { return *m_jobs; }

signals:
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
    // The background search for calls has ended (its result is installed).
    void findCallsFinished();
    // The calls file was changed by another program and has been read again.
    void callsFileReloaded();
    // 0.5 s after the last selection-size change, with "DetailSonaAutoCalc" above 1: an open detail
    // sonagram renders this range (samples).
    void detailSonagramRefreshRequested(int64_t start, int64_t size);

private:
    void setSound(SoundContainer sound);
    void registerCallsPresenter();
    void selectionStartDidSet();
    void selectionSizeDidSet();
    enum JobKind { JobOverview = 1, JobVisiblePart, JobFindCalls };

    void renderOverview(bool layout);
    void startVisiblePartRender();
    void connectPanel();
    // Watches the settings the strips draw with (from 0.1 s after the window has loaded).
    void startObserving();
    // Redraws the call marks of every strip.
    void redrawCallViews();
    void settingChanged(const QString& key);
    void updateCallMarks();
    // Takes the curve points of call `index` (its sample range) out of the mark arrays and
    // refreshes the marks; the call itself stays. The caller has checked that the call exists.
    void removeCallPoints(size_t index);
    void installFoundCalls(std::vector<CallMeasurements> calls);
    QZFilePresenter* ensureCallsPresenter(bool replace);
    void callsFileChanged();
    void selectedCallDidSet(std::optional<int> old);
    double visibleWidth() const;
    double visibleOriginX() const;
    void updateButtons();

    std::optional<SoundContainer> m_soundContainer;
    bool m_compressed = false;
    QPointer<SoundWindowController> m_windowController;
    QPointer<QZFilePresenter> m_qzCallsPresenter;
    QPointer<QZCSVPresenter> m_qzCSVPresenter;
    QPointer<Ardilon2Presenter> m_ardilon2Presenter;
    QByteArray m_knownCallsFile; // the calls file as this document last read or wrote it
    QPointer<ProgressController> m_progressSheet;

    std::optional<int64_t> m_selectionStart;
    std::optional<int64_t> m_selectionSize;
    int64_t m_insertMark = 0;
    bool m_selectionDrag = false;
    int m_selectedChannel = 0;

    double m_zoomFactor = 1.0;
    double m_magnification = 1.0;
    double m_baseWidth = 0.0;
    int m_imageWidth = 0;
    float m_maxNormalization = 1.0f;
    int m_useNormalization = 0;
    int64_t m_visibleStartSample = 0;
    int64_t m_visibleNumberOfSamples = 0;
    bool m_observing = false;

    std::optional<std::vector<CallMeasurements>> m_callMeasures;
    std::optional<int> m_selectedCall;
    std::optional<std::vector<float>> m_callSamplesArray;
    std::optional<std::vector<float>> m_callFreqsArray;
    std::shared_ptr<const OverviewCallMarks> m_callMarks;

    QTimer m_refreshAfterLoadTimer;
    QTimer m_detailSonaTimer; // sonaUpdateTimer
    QTimer m_visiblePartTimer;
    VisiblePartRequest m_visiblePartRequest;
    bool m_backgroundCancelled = false;
    std::unique_ptr<DocumentJobs> m_jobs;
};
