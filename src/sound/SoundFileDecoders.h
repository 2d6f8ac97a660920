#pragma once
// FlacToRawDecoder and MP3ToRawDecoder: decode a compressed sound file into planar 32-bit floats
// (channel after channel). Made for one call and dropped after it; any thread.
//
// Both read to the end of the stream and count the frames themselves: an MP3 without an info
// header only has an estimated length, and a FLAC header may claim any length, so nothing is
// allocated by a count the file states.

#include "sound/SoundTypes.h"

#include <optional>
#include <variant>
#include <vector>

class SoundFileSource;

class CompressedToRawDecoder {
public:
    virtual ~CompressedToRawDecoder() = default;

    // All frames, channel after channel (channel c from index c × frames), or the error: FileFormat
    // for anything that is not a compressed stream of 1 or 2 channels with at least one frame,
    // TooManyChannels for more than two channels.
    std::variant<std::vector<float>, AudioError> decode(const SoundFileSource& source);

    // Frames per channel of the last decoded file.
    std::optional<int64_t> sampleCount;
    // The library's estimate of the file's duration, seconds.
    std::optional<double> durationSeconds;

protected:
    CompressedToRawDecoder() = default;
};

class FlacToRawDecoder final : public CompressedToRawDecoder { };

class MP3ToRawDecoder final : public CompressedToRawDecoder { };
