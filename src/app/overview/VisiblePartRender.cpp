/*
 * Turns the strip's visible rectangle into a sample range and overlap, or into no value where no
 * sharp render is wanted.
 */
#include "app/overview/VisiblePartRender.h"

#include "sound/Checked.h"

#include <algorithm>
#include <cmath>

namespace visiblepart {

std::optional<VisiblePartPlan> plan(const VisiblePartRequest& request, double zoomFactor, int64_t fftSizeSetting)
{
    // The negated comparison also turns away a NaN zoom factor.
    if (!(zoomFactor >= minimumZoomFactor) || request.sampleCount <= largestPlainSampleCount)
        return std::nullopt;
    const double W = request.frameWidth;
    const double X = request.visibleX;
    const double w = request.visibleWidth;
    const auto S = double(request.sampleCount);
    const int64_t N = fftSizeSetting;
    if (!(W > 0) || !(w > 0) || N < 1 || N > (int64_t(1) << 24) || !std::isfinite(X))
        return std::nullopt;

    const double visibleSamples = w / W * S;
    const double perPoint = S / W;
    // Gives one hop per point: 1,000,000 samples on 10,000 points with N = 256 make 1 − 100/256 ≈
    // 0.61, so the hop is 100.
    double overlap = 1.0 - (visibleSamples / w) / double(N);
    if (overlap < 0.01)
        return std::nullopt;
    overlap = std::min(overlap, 0.99);
    const double hop = (1.0 - overlap) * double(N);
    // Starts two hops early: there, X = 2000 gives 200,000 − 200 + 50 = 199,850.
    const double start = std::max(0.0, X / W * S - 2.0 * hop + perPoint / 2.0);
    double length = visibleSamples + 2.0 * hop + perPoint;
    if (start + length > S)
        length = S - start;

    VisiblePartPlan p;
    p.start = sonvexa::checkedInt(start);
    p.length = std::max<int64_t>(0, sonvexa::checkedInt(length));
    p.fftSize = int(N);
    p.overlap = float(overlap);
    if (p.length < 1)
        return std::nullopt;
    return p;
}

} // namespace visiblepart
