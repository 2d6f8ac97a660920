/*
 * Checks a typed sample rate, applies it to a sound and carries sample positions over to it. apply
 * takes the sound by value and returns the changed copy, so a refusal leaves the caller's data
 * alone. The factor from positionScale is what scaledPosition and rescaleCalls expect as their
 * scale.
 */
#include "app/core/SamplerateChange.h"

#include "sound/Checked.h"

#include <QCoreApplication>

#include <cmath>

namespace sampleratechange {

std::optional<int> parseRate(const QString& text)
{
    bool ok = false;
    // Parsed as 64 bits and range-checked before narrowing, so the cast to int cannot overflow:
    // the upper limit is 10 000 000.
    const qlonglong rate = text.trimmed().toLongLong(&ok);
    if (!ok || rate < minimumRate || rate > maximumRate)
        return std::nullopt;
    return int(rate);
}

QString invalidRateMessage(const QString& text)
{
    return QCoreApplication::translate("SamplerateWindowController",
        "“%1” is not a sample rate. Please enter a whole number from %2 to %3 Hz.")
        .arg(text.trimmed())
        .arg(minimumRate)
        .arg(maximumRate);
}

int timeExpansionAfterChange(int64_t rate)
{
    return rate < 192000 ? 10 : 1;
}

std::optional<SoundContainer> apply(
    SoundContainer sound, int rate, bool resampleOn, const Resampler& resample)
{
    if (rate < minimumRate || rate > maximumRate)
        return std::nullopt;
    // A missing resampler counts as a failed conversion; without resampleOn it is not looked at.
    if (resampleOn && (!resample || !resample(sound, rate)))
        return std::nullopt;
    audioHeader header = sound.header();
    header.samplerate = rate;
    header.timeExpansion = timeExpansionAfterChange(rate);
    sound.setHeader(header);
    return sound;
}

double positionScale(int64_t fromRate, int64_t toRate)
{
    if (fromRate <= 0 || toRate <= 0)
        return 1.0;
    // From 250 000 to 500 000 Hz the factor is 2, so sample 1000 becomes 2000.
    return double(toRate) / double(fromRate);
}

std::optional<int64_t> scaledPosition(std::optional<int64_t> samples, double scale)
{
    if (!samples)
        return std::nullopt;
    return sonvexa::checkedInt<int64_t>(std::round(double(*samples) * scale));
}

void rescaleCalls(std::vector<CallMeasurements>& calls, double scale)
{
    for (CallMeasurements& call : calls)
        for (const CallValueInfo& info : callValueTable()) {
            if (info.kind != CallValueInfo::Kind::SampleCount)
                continue;
            // A value that is not finite stays as it was read: it marks no place to move.
            if (const std::optional<float> v = call.finiteValue(info.value))
                call.set(info.value, float(std::round(double(*v) * scale)));
        }
}

} // namespace sampleratechange
