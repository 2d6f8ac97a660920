/*
 * Builds a one-channel copy of a sound at a fixed real-time rate for raw export. The active
 * channel is copied out, the header is rewritten to match it, and the caller's resampler runs when
 * the rate differs. The file type and info text are set last.
 */
#include "app/core/RawExport.h"

#include "sound/Checked.h"

#include <QString>

namespace rawexport {

bool needsResampling(const SoundContainer& sound)
{
    return sound.header().realTimeRate() != rawSamplerate;
}

std::optional<SoundContainer> rawExportSound(const SoundContainer& sound, const Resampler& resample)
{
    const std::span<const float> active = sound.channel(sound.activeChannel());
    SoundContainer::Samples samples(active.begin(), active.end());

    audioHeader header = sound.header();
    header.channelCount = 1;
    header.sampleCount = int64_t(samples.size());
    // The stored rate of a time-expanded recording is ten times slower than the bats called.
    header.samplerate = sonvexa::checkedInt<int>(double(header.realTimeRate()));
    // The expansion is already in the rate: 50 000 Hz × 10 became 500 000, and a factor left at 10
    // would count it twice.
    header.timeExpansion = 1;

    SoundContainer mono = sound;
    mono.setSoundData(std::move(samples));
    mono.setHeader(header);
    mono.setActiveChannel(0);

    if (header.samplerate != rawSamplerate) {
        if (!resample)
            return std::nullopt;
        resample(mono, rawSamplerate);
        // Read again after the conversion, as the resampler may have changed the sample count.
        audioHeader resampled = mono.header();
        resampled.samplerate = rawSamplerate;
        resampled.timeExpansion = 1;
        mono.setHeader(resampled);
    }
    audioHeader final = mono.header();
    final.fileType = FileTypes::nocturo_raw;
    mono.setHeader(final);
    mono.setSoundInfoText(QString::asprintf("%.0fkHz - nocturo RAW", rawSamplerate / 1000.0));
    return mono;
}

} // namespace rawexport
