/*
 * Lays out one enlarged call and the sonagram behind it. The call's size picks the time scale, and
 * that scale in turn picks the lead and overlap in sonagramRange. The same range must then reach
 * sonagramRect, which derives the column spacing from its overlap and the image's left edge from
 * its start. Colouring is independent of this geometry and works on grey levels alone.
 */
#include "inspect/core/CallTileLayout.h"

#include "sound/ColorMaps.h"

#include <algorithm>
#include <cmath>

namespace calltile {

double msMaxFor(double sizeMs)
{
    if (sizeMs >= 0 && sizeMs < 6)
        return 9;
    if (sizeMs >= 6 && sizeMs < 10)
        return 13;
    return 25;
}

double maxFrequencyFor(int segment)
{
    return segment == 2 ? 150 : segment == 1 ? 100 : 50;
}

std::vector<int> frequencyLines(double maxFreq, int step)
{
    if (step < 1)
        step = 15;
    int n = int(std::ceil(maxFreq / step));
    // Labels and grid lines follow one rule, so that every label sits on its line.
    if (maxFreq / step < 5) {
        // At 50 kHz a step of 15 gives only 3.3 intervals, so the step becomes 10 with lines at 10
        // to 50; at 150 kHz the same step stays and gives 10 lines.
        step = std::max(1, int(maxFreq / 5));
        n = 5;
    }
    std::vector<int> lines;
    for (int i = 1; i <= n; ++i)
        lines.push_back(i * step);
    return lines;
}

std::optional<SonagramRange> sonagramRange(const CallMeasurements& call, double msMax, int samplerate,
    int64_t sampleCount)
{
    if (samplerate != 500000 || sampleCount <= 0)
        return std::nullopt;
    const auto startValue = call.finiteValue(CallValue::Startsample);
    const auto sizeValue = call.finiteValue(CallValue::Sizesample);
    if (!startValue || !sizeValue)
        return std::nullopt;
    const double sr = samplerate;
    SonagramRange r;
    double offset = -0.003 * sr;
    r.overlap = 0.9921875f;
    // Exact comparison works because msMaxFor returns precisely these values; any other scale
    // keeps the 3 ms lead and the highest overlap.
    if (msMax == 9) {
        offset = -0.00275 * sr;
    } else if (msMax == 13) {
        r.overlap = 0.98828125f;
    } else if (msMax == 25) {
        r.overlap = 0.978515625f;
        offset = -0.0029 * sr;
    }
    const double start = std::max(0.0, double(*startValue) + offset);
    // The added 10 ms counts from the shifted start, so it includes the lead: on the 13 ms scale,
    // 1500 samples lie before the call and 3500 after it, unless the sound's ends cut them.
    double length = double(*sizeValue) + 0.01 * sr;
    if (start >= double(sampleCount))
        return std::nullopt;
    if (start + length >= double(sampleCount))
        length = double(sampleCount) - start;
    r.start = int64_t(start);
    r.length = int64_t(length);
    if (r.length <= 0)
        return std::nullopt;
    return r;
}

QRectF sonagramRect(const QSize& imageSize, const QSizeF& tileSize, double msMax, double maxFreq,
    int samplerate, const SonagramRange& range, double callStartSample, int fftSize)
{
    if (imageSize.isEmpty() || maxFreq <= 0 || msMax <= 0 || samplerate <= 0)
        return {};
    const double nyquistKHz = samplerate / 2000.0;
    // The image reaches up to half the sample rate, so it is usually taller than the tile: at 500
    // kHz and a 150 kHz top it is 250 / 150 of the tile's height.
    const double height = tileSize.height() * nyquistKHz / maxFreq;
    const double sx = tileSize.width() / msMax;
    const double msPerSample = 1000.0 / samplerate;
    // Samples between neighbouring columns: 1024 with an overlap of 0.9921875 gives 8.
    const double hop = fftSize * (1.0 - range.overlap);
    const double firstCentre = (double(range.start) + fftSize / 2.0 - callStartSample) * msPerSample;
    // A column stands for the middle of its window, hence the half window added to the start; half
    // a hop is taken off because x is the column's left edge. The 2 is where the call begins, in
    // ms.
    const double x = (2 + firstCentre - hop / 2 * msPerSample) * sx;
    const double width = imageSize.width() * hop * msPerSample * sx;
    return QRectF(x, 0, width, height);
}

QImage colorize(const QImage& grey, const Coloring& coloring)
{
    if (grey.isNull())
        return {};
    const QImage src = grey.format() == QImage::Format_Grayscale8 ? grey : grey.convertToFormat(QImage::Format_Grayscale8);
    const QImage map = colormaps::image(QStringLiteral("SonaBright"));
    // One table of 256 colours: the pipeline depends only on the grey level.
    uint32_t table[256];
    for (int g = 0; g < 256; ++g) {
        double v = g / 255.0 + coloring.brightness;
        v = (v - 0.5) * coloring.contrast + 0.5;
        // Clamping before the power keeps its base from being negative. With brightness 0 and
        // contrast 2, grey 51 goes from 0.2 to -0.1 and is cut to 0. A zero base with a negative
        // gamma gives infinity, which the test below turns into 0.
        v = std::clamp(v, 0.0, 1.0);
        v = std::pow(v, double(coloring.gamma));
        if (!std::isfinite(v))
            v = 0;
        v = std::clamp(v, 0.0, 1.0);
        const int x = int(std::lround(v * (map.width() - 1)));
        table[g] = map.pixelColor(std::clamp(x, 0, map.width() - 1), 0).rgba();
    }
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < src.height(); ++y) {
        const uchar* in = src.constScanLine(y);
        auto* o = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x)
            o[x] = table[in[x]];
    }
    return out;
}

} // namespace calltile
