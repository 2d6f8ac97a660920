/*
 * Turns a rectangle drawn in a strip into a sample range and passes it to the document, start
 * before size, or passes nothing when either edge has no usable sample position.
 */
#include "app/overview/OverviewStripController.h"

#include "sound/Checked.h"

#include <algorithm>
#include <cmath>

namespace overviewselection {

std::optional<int64_t> sampleAt(int64_t sampleCount, double x, double frameWidth)
{
    const double v = double(sampleCount) * (x / frameWidth);
    // A frame width of 0 gives infinity or NaN here; the bounds keep the value inside the int64_t
    // range before it is converted.
    if (!std::isfinite(v) || v < -9.2e18 || v > 9.2e18)
        return std::nullopt;
    return sonvexa::checkedInt(v);
}

void clampToSound(int64_t sampleCount, int64_t& start, int64_t& size)
{
    // With 1000 samples, start 900 and size -950 first become -50 and 950, then 0 and 900.
    if (size < 0) {
        start += size;
        size = -size;
    }
    if (start < 0) {
        size += start;
        start = 0;
    }
    start = std::min(start, sampleCount);
    size = std::clamp<int64_t>(size, 0, sampleCount - start);
}

} // namespace overviewselection

OverviewDocument* OverviewStripController::delegate() const
{
    // The QPointer clears itself when the document's QObject is destroyed, so the plain pointer is
    // handed out only while that object lives.
    return m_documentObject ? m_document : nullptr;
}

void OverviewStripController::attachDocument(OverviewDocument* document)
{
    m_document = document;
    m_documentObject = document ? document->overviewDocumentObject() : nullptr;
}

void OverviewStripController::selectRect(double x, double width, double frameWidth)
{
    OverviewDocument* doc = delegate();
    if (!doc)
        return;
    const auto info = doc->overviewSoundInfo();
    if (!info)
        return;
    auto start = overviewselection::sampleAt(info->sampleCount, x, frameWidth);
    auto size = overviewselection::sampleAt(info->sampleCount, width, frameWidth);
    if (!start || !size)
        return;
    overviewselection::clampToSound(info->sampleCount, *start, *size);
    doc->setSelectionStart(*start);
    // Setting the start may have closed the document.
    if (delegate())
        doc->setSelectionSize(*size);
}
