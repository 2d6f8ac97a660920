/*
 * Pure functions that turn settings, selections and sample positions into the numbers a sonagram
 * picture is drawn from. The FFT size and overlap decide how far widenRange() stretches a short
 * range; other functions place times, frequencies, calls and waveform blocks in the picture.
 * tickSpacing() gives a spacing suited to axisLabels() and gridLines(), and readableAxisLabels()
 * thins out the labels.
 */
#include "detail/core/DetailSonagramMath.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace detailsonagram {

int fftSizeFromTitle(const std::optional<QString>& title)
{
    if (!title)
        return 1024;
    bool ok = false;
    const int n = title->toInt(&ok, 10);
    return ok && n >= 2 && n <= 65536 ? n : 1024;
}

float overlapFromTitle(const std::optional<QString>& title)
{
    // The number parser ignores surrounding white space, so such titles have to be refused
    // beforehand.
    if (!title || title->isEmpty() || title->front().isSpace() || title->back().isSpace())
        return 0.97f;
    bool ok = false;
    const double percent = QLocale::c().toDouble(*title, &ok);
    // 100 is refused as well, because it would leave no step between columns.
    if (!ok || !std::isfinite(percent) || percent < 0 || percent >= 100)
        return 0.97f;
    return float(percent) / 100.0f;
}

Range widenRange(int64_t start, int64_t size, int fftSize, float overlap, int64_t sampleCount)
{
    const float hop = (1.0f - overlap) * float(fftSize);
    // Without a positive hop the count is set to exactly the minimum, so the range comes back
    // unchanged.
    const float columns = hop > 0 ? float(size) / hop : float(minimumColumns);
    if (!(columns < float(minimumColumns)))
        return {start, size};
    // 25600 samples at N = 1024 and overlap 0.75 are 100 columns, so they grow to 1024 + 122880 =
    // 123904. A start of 100000 moves back by 49152 to 50848; in a sound of 150000 samples it
    // moves on to 26096 so that the end fits.
    int64_t widened = fftSize + int64_t(float(fftSize) * float(minimumColumns) * (1.0f - overlap));
    start = std::max<int64_t>(0, start - (widened - size) / 2);
    if (widened >= sampleCount)
        widened = sampleCount - 1;
    // The range never passes the end: it moves back instead.
    if (start + widened > sampleCount)
        start = std::max<int64_t>(0, sampleCount - widened);
    return {start, widened};
}

std::optional<float> displayMs(std::optional<int64_t> sample, int samplerate, int timeExpansion)
{
    // Samples per ms of real time: a rate of 44100 with expansion 10 gives 441, so sample 44100
    // lies at 100 ms.
    const float perMs = float(timeExpansion) * (float(samplerate) * 0.001f);
    if (!sample || !(perMs > 0))
        return std::nullopt;
    return float(*sample) / perMs;
}

std::optional<Range> spectrumRange(const QRectF& selection, double viewWidth, int64_t realRate,
    float displayStartMs, float displaySizeMs)
{
    if (!(viewWidth > 0) || realRate <= 0)
        return std::nullopt;
    const float R = float(realRate);
    // 80 of 800 points in a picture of 200 ms are 20 ms, which at a real rate of 300000 makes 6000
    // samples.
    const float size = R * (float(selection.width() / viewWidth) * displaySizeMs) / 1000.0f;
    const float start = R * (float(selection.x() / viewWidth) * displaySizeMs + displayStartMs) / 1000.0f;
    // The 9e18 limits keep both casts within int64_t. A negative start is let through, so callers
    // must expect one.
    if (!std::isfinite(size) || !std::isfinite(start) || size < 1.0f || size > 9e18f || std::fabs(start) > 9e18f)
        return std::nullopt;
    return Range {int64_t(start), int64_t(size)};
}

int tickSpacing(double topKHz, int64_t setting)
{
    int64_t t = setting;
    // A setting of 50 becomes 5 at a top of 40 kHz; a setting of 5 divides to 0 and is raised to
    // 1.
    if (topKHz <= 48)
        t /= 10;
    return int(std::clamp<int64_t>(t, 1, 1000000));
}

std::vector<AxisLabel> axisLabels(double topKHz, int spacing, double height)
{
    std::vector<AxisLabel> labels;
    if (!(topKHz > 0) || spacing < 1 || !std::isfinite(topKHz))
        return labels;
    // Rounding up can put the last label above the picture: a top of 22 kHz with spacing 5 gives
    // five labels, the last at 25 kHz.
    const int count = int(std::ceil(topKHz / spacing));
    for (int i = 1; i <= count; ++i)
        labels.push_back({i * spacing * (height / topKHz), i * spacing});
    return labels;
}

std::vector<AxisLabel> readableAxisLabels(double topKHz, int spacing, double height, double labelHeight)
{
    std::vector<AxisLabel> all = axisLabels(topKHz, spacing, height);
    std::vector<AxisLabel> readable;
    if (all.empty() || !(height > 0))
        return readable;
    const double apart = all.front().y; // the distance between neighbouring lines
    const size_t every = apart > 0 && labelHeight > apart ? size_t(std::ceil(labelHeight / apart)) : 1;
    for (size_t i = every - 1; i < all.size(); i += every)
        if (all[i].y + labelHeight <= height)
            readable.push_back(all[i]);
    return readable;
}

std::vector<double> gridLines(double topKHz, int spacing, double height)
{
    std::vector<double> lines;
    if (!(topKHz > 0) || spacing < 1 || !std::isfinite(topKHz))
        return lines;
    const double k = height / topKHz;
    const int count = int(std::ceil(topKHz / spacing));
    for (int i = 1; i <= count; ++i)
        lines.push_back(std::ceil(i * spacing * k) + 0.5);
    return lines;
}

std::vector<size_t> callPointIndices(
    std::span<const double> samples, size_t frequencyCount, int64_t s0, int64_t n)
{
    std::vector<size_t> indices;
    const size_t count = std::min(samples.size(), frequencyCount);
    // The binary search needs ascending samples. If there are fewer frequencies than samples, the
    // result may lie beyond count, and the loop then does not run.
    const auto first = size_t(std::lower_bound(samples.begin(), samples.end(), double(s0)) - samples.begin());
    const size_t step = n < 1000000 ? 1 : 2;
    for (size_t j = first; j < count && samples[j] <= double(s0) + double(n); j += step)
        indices.push_back(j);
    return indices;
}

bool callVisible(int64_t startSample, int64_t sizeSample, int64_t s0, int64_t n)
{
    // Comparing the difference avoids computing s0 + n, which could overflow. A call that begins
    // before the range and ends after it does not count as visible.
    auto inside = [&](int64_t p) { return p >= s0 && p - s0 < n; };
    return inside(startSample) || inside(startSample + sizeSample);
}

std::optional<double> meanFrequencyFromPeriod(float period, int samplerate, int timeExpansion)
{
    if (!(period > 0) || !std::isfinite(period))
        return std::nullopt;
    // The factor 0.5 is there because the period is a half one: rate 44100, expansion 10 and
    // period 4.41 give 220.5 / 4.41 = 50 kHz.
    return double(float(samplerate) * (float(timeExpansion) * 0.001f) * 0.5f / period);
}

std::optional<WaveSpan> waveSpan(size_t dataCount, int64_t sampleCount, int64_t s0, int64_t n, int fftSize)
{
    if (dataCount == 0 || sampleCount <= 0)
        return std::nullopt;
    // Envelope values per sample. 1000 values for 100000 samples give 0.01; with s0 = 20000, n =
    // 30000 and N = 1024 that makes i0 = 200, i1 = 489 and h = 5.
    const double r = double(dataCount) / double(sampleCount);
    WaveSpan span;
    span.i0 = std::max<int64_t>(0, int64_t(std::floor(double(s0) * r)));
    span.i1 = int64_t(std::floor(double(s0 + n - fftSize) * r));
    // Only the drawing end is cut to the data; i1 keeps its value so that the time scale does not
    // stretch near the end of the sound.
    span.end = std::min<int64_t>(int64_t(dataCount), span.i1);
    span.h = int64_t(double(fftSize / 2) * r);
    if (span.i1 <= span.i0 || span.end <= span.i0)
        return std::nullopt;
    return span;
}

} // namespace detailsonagram
