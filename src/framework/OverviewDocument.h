#pragma once
// OverviewDocument: what the overview strips read and write of the sound document. The document
// implements it; the strips hold it weakly (through `overviewDocumentObject()`), so that a strip
// that outlives its document does nothing. Main thread.

#include "framework/core/OverviewTypes.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class OverviewDocument {
public:
    virtual ~OverviewDocument() = default;

    // The QObject behind the document; the strips keep a QPointer to it.
    virtual QObject* overviewDocumentObject() = 0;

    // No value when the document has no sound or its sound no header.
    virtual std::optional<OverviewSoundInfo> overviewSoundInfo() const = 0;
    // The active channel; an empty snapshot without a sound.
    virtual OverviewSamples activeChannelSamples() const = 0;
    // The waveform envelope of the active channel (the largest sample of each block of 50), shared
    // read-only; null while the document has none.
    virtual std::shared_ptr<const std::vector<float>> waveEnvelope() const = 0;
    // The peak levels of that envelope (the largest of each aligned run of 2, 4, 8, … values),
    // made with it off the main thread; null when there are none for the envelope held now.
    virtual std::shared_ptr<const std::vector<std::vector<float>>> waveEnvelopePeaks() const
    {
        return nullptr;
    }

    // The document's selection in samples; the setters run the document's observers, which copy the
    // values into the strip controllers.
    virtual std::optional<int64_t> selectionStart() const = 0;
    virtual void setSelectionStart(std::optional<int64_t> start) = 0;
    virtual std::optional<int64_t> selectionSize() const = 0;
    virtual void setSelectionSize(std::optional<int64_t> size) = 0;
    // The strips only ever clear it (its observer runs with the old value).
    virtual void setSelectedCall(std::optional<int64_t> index) = 0;
    // True from mouse-down to mouse-up of a selection drag; setting true removes the cursor lines.
    virtual void setSelectionDrag(bool dragging) = 0;
    virtual void setInsertMark(int64_t sample) = 0;
    // Opens the selection popover.
    virtual void editSelection() = 0;

    // 1.0 or 2.0, written by the sonagram strip's magnifier.
    virtual double magnification() const = 0;
    virtual void setMagnification(double magnification) = 0;
    // Divisor of the waveform display (1.0 when normalisation is off).
    virtual float maxNormalization() const = 0;
    // 0 none, 1 visible part, 2 whole file.
    virtual int useNormalization() const = 0;
    virtual void normalizeToVisiblePart() = 0;
    // Sonagram strip width in points over the duration in ms (infinite without a header).
    virtual double pixelsPerMillisecond() const = 0;
    virtual double zoomFactor() const = 0;

    // Calls: whether there is at least one, the curve points, and the call type of the call whose
    // range (start included, start + size excluded) holds `sample` (no value outside every call or
    // for an untyped call).
    virtual bool hasCalls() const = 0;
    virtual std::shared_ptr<const OverviewCallMarks> callMarks() const = 0;
    virtual std::optional<int> callTypeAt(int64_t sample) const = 0;
    // visibleStartSample and visibleNumberOfSamples, written by the call-mark drawing.
    virtual void setVisibleSamples(int64_t start, int64_t count) = 0;
};
