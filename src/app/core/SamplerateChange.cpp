#include "app/core/SamplerateChange.h"

#include <QCoreApplication>

namespace sampleratechange {

std::optional<int> parseRate(const QString& text)
{
    bool ok = false;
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
    if (resampleOn && (!resample || !resample(sound, rate)))
        return std::nullopt;
    audioHeader header = sound.header();
    header.samplerate = rate;
    header.timeExpansion = timeExpansionAfterChange(rate);
    sound.setHeader(header);
    return sound;
}

} // namespace sampleratechange
