#pragma once
// DetailSource: what the detail windows need of their document, and nothing more: the sound (a
// copy that shares the samples, safe to hand to a background job), the selection, the file and the
// window they stand beside. The sound document implements it (or an adapter over it does); tests
// implement it with plain fields. The windows hold it through QPointer. The call data and the
// spectrum-window hook have plain defaults (no calls; one spectrum window made and remembered here)
// that a document may replace.
//
// Main thread.

#include "calls/CallMeasurements.h"
#include "sound/SoundContainer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QWidget;
class QZSpectrumWindow;

class DetailSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The sound as it is now; none while the document has no sound.
    virtual std::optional<SoundContainer> soundSnapshot() const = 0;
    // The selection in samples of the active channel; none without a selection.
    virtual std::optional<int64_t> selectionStart() const = 0;
    virtual std::optional<int64_t> selectionSize() const = 0;
    virtual void setSelection(std::optional<int64_t> start, std::optional<int64_t> size) = 0;
    // The document's file (empty before it was saved) and its name as the title bar shows it.
    virtual QString filePath() const = 0;
    virtual QString displayName() const = 0;
    // The document's window, beside which child windows are placed; may be null.
    virtual QWidget* documentWindow() const = 0;

    // The measured calls, and the points of all call curves in time order (sample positions and
    // kHz); none without calls.
    virtual std::optional<std::vector<CallMeasurements>> callMeasures() const { return std::nullopt; }
    virtual std::optional<std::vector<float>> callSamplesArray() const { return std::nullopt; }
    virtual std::optional<std::vector<float>> callFreqsArray() const { return std::nullopt; }
    // The waveform envelope (one value per block of 50 samples; shared, null when none), the wave
    // strip's magnification and the divisor that normalises the waveform.
    virtual std::shared_ptr<const std::vector<float>> waveData() const { return nullptr; }
    virtual double magnification() const { return 1.0; }
    virtual float maxNormalization() const { return 1.0f; }

    // Selects the next or previous call (wrapping round), which moves the selection to it.
    virtual void selectNextCall() { }
    virtual void selectPreviousCall() { }

    // Replaces the document's calls (with new levels) and redraws what shows them.
    virtual void setCallMeasures(std::vector<CallMeasurements> calls) = 0;
    // The part of the sound shown in the sound window's overview strips, and the overview's width in
    // points; none while there is no overview.
    virtual std::optional<int64_t> visibleStartSample() const { return std::nullopt; }
    virtual int64_t visibleNumberOfSamples() const { return 0; }
    virtual double overviewWidth() const { return 0; }

    // The document's spectrum window: the open one, or none.
    virtual QZSpectrumWindow* spectrumWindow() const;
    // The open spectrum window, or a new one (not yet shown) that the document keeps.
    virtual QZSpectrumWindow* openSpectrumWindow();

signals:
    void selectionChanged();
    void soundChanged();
    void callsChanged();
    void visibleRangeChanged();

private:
    QPointer<QObject> m_spectrumWindow; // a QZSpectrumWindow
};
