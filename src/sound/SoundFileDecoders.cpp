#include "sound/SoundFileDecoders.h"

#include "sound/SoundFileSource.h"

#include <QDebug>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {
constexpr sf_count_t kFramesPerRead = 16384;
// Frame counts stay within 32 bits, as everywhere else a length is stored.
constexpr int64_t kMaxFrames = std::numeric_limits<int32_t>::max();
} // namespace

std::variant<std::vector<float>, AudioError> CompressedToRawDecoder::decode(
    const SoundFileSource& source)
{
    const SoundFileSource::SndFile file = source.openSndfile();
    if (!file) {
        qWarning("error open audiofile");
        return AudioError::FileFormat;
    }
    const SF_INFO& info = file.info();
    const int container = info.format & SF_FORMAT_TYPEMASK;
    if (info.samplerate < 1) {
        qWarning("AudioError.AudioFileFormat");
        return AudioError::FileFormat;
    }
    durationSeconds = double(std::max<sf_count_t>(info.frames, 0)) / info.samplerate;
    if (info.channels > 2) {
        qWarning("AudioError.TooManyChannels");
        return AudioError::TooManyChannels;
    }
    // Uncompressed data under a compressed file's extension is not decoded.
    if (container != SF_FORMAT_FLAC && container != SF_FORMAT_MPEG)
        return AudioError::FileFormat;
    if (info.channels < 1)
        return AudioError::FileFormat;

    const int channels = info.channels;
    std::vector<float> left;
    std::vector<float> right;
    // Room for the stated length, as far as the file could plausibly hold it (a few frames per
    // byte); a longer stream grows the buffers as it is decoded.
    const int64_t plausible = source.size().value_or(0) * 8;
    const auto reserved
        = size_t(std::clamp<int64_t>(info.frames, 0, std::min(plausible, kMaxFrames)));
    left.reserve(reserved * size_t(channels));
    if (channels == 2)
        right.reserve(reserved);
    // Sized by the stated length (an estimate, so never below one MP3 frame): short files should
    // not pay for zeroing a block they never fill.
    const sf_count_t blockFrames = std::clamp<sf_count_t>(info.frames, 1152, kFramesPerRead);
    std::vector<float> buffer(size_t(blockFrames) * size_t(channels));
    int64_t frames = 0;
    for (;;) {
        const sf_count_t n = sf_readf_float(file.get(), buffer.data(), blockFrames);
        if (n <= 0)
            break;
        if (frames + n > kMaxFrames) {
            qWarning("AudioError.AudioFileFormat");
            return AudioError::FileFormat;
        }
        if (channels == 1) {
            left.insert(left.end(), buffer.begin(), buffer.begin() + n);
        } else {
            for (sf_count_t k = 0; k < n; ++k) {
                left.push_back(buffer[size_t(2 * k)]);
                right.push_back(buffer[size_t(2 * k + 1)]);
            }
        }
        frames += n;
    }
    if (frames == 0) {
        qWarning("AudioError.AudioFileFormat");
        return AudioError::FileFormat;
    }
    sampleCount = frames;
    left.insert(left.end(), right.begin(), right.end());
    return left;
}
