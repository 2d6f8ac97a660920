/*
 * Computes the shared scale of the strip, its labels and the dots of each call. The scale from
 * msMaxFor is meant to be passed on to timeLabels and callDots, which place everything relative to
 * it. Since dots are laid out back from the right end, calls of different length line up at their
 * ends.
 */
#include "inspect/core/CallStripLayout.h"

#include <cmath>

namespace callstrip {

std::optional<double> msMaxFor(const std::vector<CallMeasurements>& calls)
{
    if (calls.empty())
        return std::nullopt;
    float largest = 0;
    for (const CallMeasurements& c : calls) {
        const float size = c.value(CallValue::Size);
        if (std::isfinite(size))
            largest = std::max(largest, size);
    }
    // A longest call of 7.3 ms gives 8 + 4 = 12; callDots then draws it from 2.7 to 10 ms, which
    // leaves at least 2 ms free on either side.
    return double(std::ceil(largest)) + 4;
}

std::vector<int> frequencyLabels(int step, double kHzMax)
{
    if (step < 1)
        step = 15;
    std::vector<int> labels;
    // Rounding up lets the last label pass the top: step 40 at 150 kHz gives 4 labels, up to 160.
    const int n = int(std::ceil(kHzMax / step));
    for (int i = 1; i <= n; ++i)
        labels.push_back(i * step);
    return labels;
}

std::vector<double> timeLabels(double msMax)
{
    std::vector<double> labels;
    if (!std::isfinite(msMax))
        return labels;
    for (int k = 0; k * 2.5 <= msMax && k < 10000; ++k)
        labels.push_back(k * 2.5);
    return labels;
}

QString timeLabelText(double ms)
{
    // Two digits are formatted and at most one zero is cut, so 2.50 becomes "2.5" and 0.00 becomes
    // "0.0".
    QString text = QString::number(ms, 'f', 2);
    // At least one fraction digit, no trailing zero beyond it.
    if (text.endsWith(u'0'))
        text.chop(1);
    return text;
}

std::optional<std::vector<QPointF>> callDots(const CallMeasurements& call, double msMax)
{
    return callDots(call.callData, msMax);
}

std::optional<std::vector<QPointF>> callDots(const CallMeasurements::Values& values, double msMax)
{
    auto value = [&values](const QString& key) -> std::optional<float> {
        const auto it = values.constFind(key);
        return it == values.cend() ? std::nullopt : std::optional<float>(*it);
    };
    auto finite = [&value](CallValue key) -> std::optional<float> {
        const auto v = value(callValueKey(key));
        return v && std::isfinite(*v) ? v : std::nullopt;
    };
    const auto size = finite(CallValue::Size);
    const auto sFreq = finite(CallValue::SFreq);
    const auto eFreq = finite(CallValue::EFreq);
    if (!size || !sFreq || !eFreq)
        return std::nullopt;
    const double x0 = msMax - 2 - *size;
    std::vector<QPointF> dots {{x0, *sFreq}, {msMax - 2, *eFreq}};
    for (int i = 1;; ++i) {
        const auto f = value(CallMeasurements::freqKey(i));
        if (!f)
            break;
        // Curve points lie 0.1 ms apart by index. A non-finite one is skipped but still uses up
        // its index, so later points keep their time; an absent one ends the curve.
        if (std::isfinite(*f))
            dots.emplace_back(x0 + i / 10.0, *f);
    }
    return dots;
}

} // namespace callstrip
