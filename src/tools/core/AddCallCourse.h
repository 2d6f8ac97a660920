#pragma once
// The course of a call traced by hand: three points from the start mark to the end mark joined by
// straight lines, cubic or quadratic Bézier segments, and the course sampled every 0.1 ms of real
// time into the "Freq<i>" / "Time<i>" curve of a call record.
//
// Points are view coordinates (origin bottom left, y up; a height is a frequency). Plain values,
// any thread.

#include <QPointF>

#include <cstdint>
#include <optional>
#include <vector>

class AddCallCourse {
public:
    // The kinds of course, in the order of the sheet's pop-up items.
    enum class drawModes { none, line, cubic, quadratic };

    // One course point with the handles its segment (from the previous point) has in its mode.
    struct Entry {
        QPointF point;
        std::optional<QPointF> controlPoint1;
        std::optional<QPointF> controlPoint2;
    };

    // The course between the centres of the start mark P and the end mark Q: points at one, two
    // and three thirds of the way (the third on Q). A cubic segment gets a handle a quarter of the
    // way along its run, 8 points below its middle height, and one halfway along, 8 above; a
    // quadratic one a handle halfway along, 8 below. Empty for `none`.
    static std::vector<Entry> build(drawModes mode, QPointF P, QPointF Q);

    // What the sampling needs to know of the sheet.
    struct Sampling {
        drawModes mode = drawModes::line;
        QPointF start; // centre of the start mark
        std::vector<Entry> entries; // the course points in order
        double viewWidth = 0;
        double viewHeight = 0;
        int64_t stripLength = 0; // samples the view's width shows
        int64_t callSize = 0; // samples
        int samplerate = 0; // Hz as stored
        int timeExpansion = 1;
        double controlPointOffset = 1; // handle heights are divided by it
    };
    struct Point {
        float freq = 0; // kHz
        float time = 0; // ms from the call's start
    };
    // The course every 0.1 ms of real time from the start mark, while the call lasts and the
    // position has not passed the last point. Only heights enter the curve. A point's height is
    // limited to the view (0 … Nyquist); a step of 0 samples, two points at the same x or a
    // parameter that is not finite end the sampling there.
    static std::vector<Point> sample(const Sampling& s);

    // The height of a segment from y0 to y1 at parameter t; k1, k2 the handles' heights.
    static double heightAt(drawModes mode, double t, double y0, double y1, double k1, double k2);
};
