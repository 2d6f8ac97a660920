// Sound files of any origin: the header reader and loader (raw, the hand-parsed "fmt " variant,
// WAVE/FLAC/MP3 through libsndfile's virtual I/O). The first byte picks the file name the reader
// sees; the rest is the file.

#include "FuzzSupport.h"

#include "sound/SoundContainer.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    if (size < 1)
        return 0;
    static const char* names[] = {"rec.wav", "rec.raw", "rec.RAW", "rec.flac", "rec.mp3", "rec.WAV"};
    const QString name = QString::fromLatin1(names[data[0] % (sizeof names / sizeof *names)]);
    const auto result = SoundContainer::loadFromMemory(fuzzsupport::bytes(data + 1, size - 1), name);
    if (const auto* sound = std::get_if<SoundContainer>(&result)) {
        // What loads must be consistent enough for the rest of the program to read.
        const auto& h = sound->header();
        if (h.channelCount < 1 || h.channelCount > 2 || h.sampleCount < 0 ||
            sound->soundData()->size() < size_t(h.channelCount) * size_t(h.sampleCount))
            __builtin_trap();
        // NaN and infinite samples load as silence.
        for (float v : *sound->soundData())
            if (!std::isfinite(v))
                __builtin_trap();
        sound->activeChannelInt16();
    }
    return 0;
}
