/*
 * Computes the figures that the spectrum displays show: ranges, group means, peaks and their
 * texts. Each function works on its arguments alone. The two averaging functions build new vectors
 * and leave their input untouched, so a display can be averaged again from the same saved values.
 */
#include "detail/core/SpectrumMath.h"

#include "detail/core/ShortestText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace spectrummath {

int windowIndex(int popupIndex)
{
    return popupIndex >= 0 && popupIndex <= 8 ? popupIndex : 6;
}

SampleRange clipRange(int64_t start, int64_t size, int64_t sampleCount)
{
    SampleRange r {std::max<int64_t>(start, 0), size};
    // Compared without forming start + size, which a hostile range could overflow.
    if (r.size > sampleCount - r.start)
        r.size = sampleCount - r.start - 1;
    return r;
}

double maxFrequencyKHz(int64_t realRate)
{
    // Half the rate is the highest frequency it can carry: 250000 Hz gives 125 kHz.
    return double(realRate) / 2000.0;
}

QString resolutionText(int64_t realRate, size_t count)
{
    if (count == 0)
        return QStringLiteral("---");
    return QString::number(realRate / (2 * int64_t(count))) + QStringLiteral(" Hz");
}

std::optional<int64_t> averagingSize(const QString& title)
{
    bool ok = false;
    const qlonglong k = title.toLongLong(&ok, 10);
    if (!ok || k < 1)
        return std::nullopt;
    return k;
}

std::optional<std::vector<float>> average(std::span<const float> saved, int64_t fftSize, int64_t k)
{
    if (k < 1)
        return std::nullopt;
    // k sets the group length through the FFT size, not through the number of saved values:
    // fftSize 1024 and k = 256 give m = 4, so 512 saved values become 128 means.
    const int64_t m = fftSize / k;
    if (m < 2)
        return std::nullopt;
    const auto groups = int64_t(saved.size()) / m;
    std::vector<float> means(size_t(groups), 0.0f);
    for (int64_t j = 0; j < groups; ++j) {
        float sum = 0.0f;
        for (int64_t i = 0; i < m; ++i)
            sum += saved[size_t(j * m + i)];
        means[size_t(j)] = sum / float(m);
    }
    return means;
}

int64_t peakIndex(std::span<const float> levels)
{
    int64_t peak = 0;
    float best = -255.0f;
    // The first ten values never compete. The strict comparison keeps the first of equal peaks and
    // passes over NaN.
    for (size_t i = 10; i < levels.size(); ++i) {
        if (levels[i] > best) {
            best = levels[i];
            peak = int64_t(i);
        }
    }
    return peak;
}

// The factor 0.00390625 is 1/256, so -128 becomes -0.5 and then "-48.0".
QString levelText(float dB)
{
    return shortesttext::of(dB * 0.00390625f * 96.0f);
}

QByteArray tableText(std::span<const float> levels, int64_t realRate)
{
    QByteArray text("Hz;dBV\n");
    if (levels.empty())
        return text;
    // Cut to whole Hz before it is multiplied, so the rows are evenly spaced and match
    // resolutionText: 250000 Hz and 512 values give w = 244, and the last row reads 124684 rather
    // than 124755.
    const int64_t w = realRate / (2 * int64_t(levels.size()));
    for (size_t i = 0; i < levels.size(); ++i) {
        text += QByteArray::number(qlonglong(int64_t(i) * w));
        text += ';';
        text += levelText(levels[i]).toLatin1();
        text += '\n';
    }
    return text;
}

QString markerComment(double frequencyKHz)
{
    return QLocale().toString(double(float(frequencyKHz)), 'f', 3);
}

std::optional<std::vector<float>> condense(std::span<const float> spectrum)
{
    constexpr size_t points = 1024;
    if (spectrum.size() < 2 * points)
        return std::nullopt;
    // Values past 1024 × d are dropped: 3000 values give d = 2, and the last 952 go unused.
    const size_t d = spectrum.size() / points;
    std::vector<float> means(points, 0.0f);
    for (size_t j = 0; j < points; ++j) {
        float sum = 0.0f;
        for (size_t i = 0; i < d; ++i)
            sum += spectrum[j * d + i];
        means[j] = sum / float(d);
    }
    return means;
}

int64_t floatingPeakIndex(std::span<const float> levels, float infiniteAs)
{
    int64_t peak = 10;
    float best = -256.0f;
    for (size_t i = 10; i < levels.size(); ++i) {
        // Replaced before comparing, so an infinite level cannot win as infinity and NaN takes
        // part as an ordinary number. If infiniteAs is -256 or lower, such values never qualify.
        const float v = std::isfinite(levels[i]) ? levels[i] : infiniteAs;
        if (v > best) {
            best = v;
            peak = int64_t(i);
        }
    }
    return peak;
}

} // namespace spectrummath
