#pragma once
// SoundDocumentDetailSource: the detail windows' view of a sound document (DetailSource over
// SoundDocument). One per document, made on first use as a child of the document, so it lives
// exactly as long as the document. Besides passing the document's state and signals on, it runs the
// two displays the detail windows put into the sound window itself: the floating spectrum over the
// overview sonagram while a short selection is made, and the in-window distance bars.
//
// Main thread.

#include "detail/DetailSource.h"
#include "detail/DistanceView.h"
#include "detail/FloatingSpectrum.h"
#include "detail/QZSpectrumWindow.h"

#include <QPointer>

class SoundDocument;

class SoundDocumentDetailSource : public DetailSource {
    Q_OBJECT
public:
    // The document's source, made when it has none yet.
    static SoundDocumentDetailSource& of(SoundDocument& document);

    SoundDocument* document() const { return m_document; }

    std::optional<SoundContainer> soundSnapshot() const override;
    std::optional<int64_t> selectionStart() const override;
    std::optional<int64_t> selectionSize() const override;
    void setSelection(std::optional<int64_t> start, std::optional<int64_t> size) override;
    QString filePath() const override;
    QString displayName() const override;
    QWidget* documentWindow() const override;
    std::optional<std::vector<CallMeasurements>> callMeasures() const override;
    std::optional<std::vector<float>> callSamplesArray() const override;
    std::optional<std::vector<float>> callFreqsArray() const override;
    std::shared_ptr<const std::vector<float>> waveData() const override;
    double magnification() const override;
    float maxNormalization() const override;
    void selectNextCall() override;
    void selectPreviousCall() override;
    void setCallMeasures(std::vector<CallMeasurements> calls) override;
    std::optional<int64_t> visibleStartSample() const override;
    int64_t visibleNumberOfSamples() const override;
    double overviewWidth() const override;
    // The document's spectrum window is its registered child window of that kind.
    QZSpectrumWindow* spectrumWindow() const override;
    QZSpectrumWindow* openSpectrumWindow() override;

    // The floating spectrum: shown, moved and fed for a short selection with the live-spectrum
    // setting on, removed otherwise. Runs whenever the selection size is set.
    void updateLiveSpectrum();
    FloatingSpectrum* liveSpectrum() const { return m_liveSpectrum; }
    // The distance bars at the top right of the sound window (nothing without calls); the calls'
    // levels are measured first when the first call has none.
    void showInWindowDistances();
    DistanceView* distanceView() const { return m_distanceView; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SoundDocumentDetailSource(SoundDocument& document);
    // The overview's visible range in samples (start, count); none without a window.
    std::optional<std::pair<int64_t, int64_t>> visibleSamples() const;

    QPointer<SoundDocument> m_document;
    QPointer<FloatingSpectrum> m_liveSpectrum;
    QPointer<DistanceView> m_distanceView;
    // A spectrum window made for the detail sonagram while the document had no selection to show
    // the registered kind with.
    QPointer<QZSpectrumWindow> m_ownSpectrumWindow;
};
