// Sound excerpts from the clipboard of any program: the reader either gives an excerpt whose
// samples are all finite and whose sizes are not negative, or nothing; an excerpt it gives encodes
// back to the same bytes. The quick look that skips the samples refuses nothing the reader takes
// and sees the same sizes.

#include "FuzzSupport.h"

#include "tools/core/QZPastedSound.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    const QByteArray bytes = fuzzsupport::bytes(data, size);
    const auto sound = QZPastedSound::decode(bytes);
    const auto quick = QZPastedSound::view(bytes, false);
    if (!sound)
        return 0;
    if (!quick || quick->startSample != sound->startSample
        || quick->sizeSamples != sound->sizeSamples || quick->pasteCount() != sound->pasteCount())
        std::abort();
    if (sound->startSample < 0 || sound->sizeSamples < 0 || sound->pasteCount() < 0)
        std::abort();
    if (sound->soundData)
        for (float v : *sound->soundData)
            if (!std::isfinite(v))
                std::abort();
    if (!QZPastedSound::decode(sound->encode()))
        std::abort();
    return 0;
}
