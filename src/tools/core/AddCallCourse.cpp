/*
 * Builds a three-segment course between two marks and turns it into a frequency curve over time.
 * build sets the points and the handles; sample then walks along them in steps of 0.1 ms, finds
 * the segment under each position and asks heightAt for its height. Positions along x are counted
 * in samples of the strip, heights stay in view points until they are stored as kHz.
 */
#include "tools/core/AddCallCourse.h"

#include <algorithm>
#include <cmath>

std::vector<AddCallCourse::Entry> AddCallCourse::build(drawModes mode, QPointF P, QPointF Q)
{
    std::vector<Entry> entries;
    if (mode == drawModes::none)
        return entries;
    // From (0, 0) to (300, 90) the step is (100, 30). The first segment's middle height is 15, so
    // its cubic handles are (25, 7) and (50, 23) and its quadratic one (50, 7).
    const QPointF step = (Q - P) / 3.0;
    QPointF prev = P;
    for (int k = 1; k <= 3; ++k) {
        Entry e;
        e.point = P + k * step;
        const QPointF d = e.point - prev;
        const double middle = prev.y() + 0.5 * d.y();
        if (mode == drawModes::cubic) {
            e.controlPoint1 = QPointF(prev.x() + 0.25 * d.x(), middle - 8);
            e.controlPoint2 = QPointF(prev.x() + 0.5 * d.x(), middle + 8);
        } else if (mode == drawModes::quadratic) {
            e.controlPoint1 = QPointF(prev.x() + 0.5 * d.x(), middle - 8);
        }
        entries.push_back(e);
        prev = e.point;
    }
    return entries;
}

double AddCallCourse::heightAt(drawModes mode, double t, double y0, double y1, double k1, double k2)
{
    const double u = 1.0 - t;
    switch (mode) {
    case drawModes::cubic:
        return y0 * u * u * u + 3 * k1 * t * u * u + 3 * k2 * t * t * u + y1 * t * t * t;
    case drawModes::quadratic:
        return u * u * y0 + 2 * t * u * k1 + t * t * y1;
    case drawModes::line:
    case drawModes::none:
        break;
    }
    return (y1 - y0) * t + y0;
}

std::vector<AddCallCourse::Point> AddCallCourse::sample(const Sampling& s)
{
    std::vector<Point> points;
    const double rate = double(s.samplerate) * double(s.timeExpansion);
    const double M = rate / 10000.0; // samples per 0.1 ms of real time
    const double nyquist = rate * 0.5;
    // The negated comparisons also turn away NaN, which a plain <= 0 would let through.
    if (s.entries.empty() || s.mode == drawModes::none || !(M > 0) || !std::isfinite(M)
        || !(s.viewWidth > 0) || !(s.viewHeight > 0) || s.controlPointOffset == 0)
        return points;
    const double w = s.viewWidth, h = s.viewHeight;
    const double size = double(s.stripLength);
    const auto stripX = [&](const QPointF& p) { return p.x() / w * size; };
    const auto handleHeight = [&](const std::optional<QPointF>& handle, double fallback) {
        return handle ? handle->y() / s.controlPointOffset : fallback;
    };

    // N is the start mark, F and O the current segment's ends, all in strip samples; D is the
    // distance walked from N.
    const double N = stripX(s.start);
    double F = N;
    double O = stripX(s.entries[0].point);
    double y0 = s.start.y();
    double y1 = s.entries[0].point.y();
    size_t c = 0;
    float time = 0.1f;
    double D = 0;
    while (double(s.callSize) - D > 0) {
        const double next = D + M;
        if (next == D)
            break; // a step too small to move on
        // D advances before the first point is taken, so the curve begins at 0.1 ms, not at 0.
        D = next;
        double t = 0;
        // With N = 100, O = 200 and M = 25, the first step gives t = 0.25. At D = 100 the position
        // reaches O, so the next segment takes over at t = 0 and the shared point is sampled once.
        if (O > N + D) {
            t = (N + D - F) / (O - F);
        } else if (c + 1 < s.entries.size()) {
            F = O;
            y0 = y1;
            ++c;
            O = stripX(s.entries[c].point);
            y1 = s.entries[c].point.y();
            if (O == F)
                break; // two points at the same x: no parameter along the segment
            t = (N + D - F) / (O - F);
        } else {
            break;
        }
        const Entry& e = s.entries[c];
        const double k1 = handleHeight(e.controlPoint1, y0);
        const double k2 = handleHeight(e.controlPoint2, y1);
        const double y = heightAt(s.mode, t, y0, y1, k1, k2);
        if (!std::isfinite(y))
            break;
        const double height = std::clamp(y, 0.0, h);
        points.push_back({float(height / h * nyquist / 1000.0), time});
        time += 0.1f; // a running float sum, as the stored times always were
    }
    return points;
}
