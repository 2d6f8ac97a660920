#include "sound/QZSoundFileSpecs.h"

#include "sound/SoundFileSource.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace {

constexpr int kRawSamplerate = 500000;

// libsndfile's containers that the audio file services of the original platform open as well;
// anything else libsndfile might recognise is not treated as a sound file.
bool isAcceptedContainer(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_CAF:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_MPEG:
        return true;
    default:
        return false;
    }
}

// The stream description of what libsndfile opened. Uncompressed integer and float data get
// their bytes per frame; compressed data (FLAC, MP3, or any other coding) gets 0 bytes per frame.
AudioStreamDescription describe(const SF_INFO& info)
{
    AudioStreamDescription d;
    d.mSampleRate = info.samplerate;
    d.mChannelsPerFrame = uint32_t(info.channels);
    const int container = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (container == SF_FORMAT_FLAC) {
        d.mFormatID = kAudioFormatFLAC;
        // The flag names the bit depth of the encoded source: 1 for 16, 3 for 24 bits.
        d.mFormatFlags = subtype == SF_FORMAT_PCM_16 ? 1u : subtype == SF_FORMAT_PCM_24 ? 3u : 0u;
        return d;
    }
    if (container == SF_FORMAT_MPEG) {
        d.mFormatID = kAudioFormatMPEGLayer3;
        // MPEG-1 frames hold 1152 samples; the half-rate MPEG-2 and 2.5 frames of layer III 576.
        d.mFramesPerPacket = info.samplerate >= 32000 ? 1152 : 576;
        return d;
    }
    d.mFormatID = kAudioFormatLinearPCM;
    uint32_t bits = 0;
    uint32_t flags = kFormatFlagIsSignedInteger | kFormatFlagIsPacked;
    switch (subtype) {
    case SF_FORMAT_PCM_U8:
        bits = 8;
        flags = kFormatFlagIsPacked; // unsigned
        break;
    case SF_FORMAT_PCM_S8:
        bits = 8;
        break;
    case SF_FORMAT_PCM_16:
        bits = 16;
        break;
    case SF_FORMAT_PCM_24:
        bits = 24;
        break;
    case SF_FORMAT_PCM_32:
        bits = 32;
        break;
    case SF_FORMAT_FLOAT:
        bits = 32;
        flags = kFormatFlagIsFloat | kFormatFlagIsPacked;
        break;
    case SF_FORMAT_DOUBLE:
        bits = 64;
        flags = kFormatFlagIsFloat | kFormatFlagIsPacked;
        break;
    default:
        // A-law, mu-law, ADPCM and the like: a compressed coding.
        d.mFormatID = 0;
        return d;
    }
    d.mFormatFlags = flags;
    d.mBitsPerChannel = bits;
    d.mBytesPerFrame = bits / 8 * uint32_t(info.channels);
    d.mBytesPerPacket = d.mBytesPerFrame;
    d.mFramesPerPacket = 1;
    return d;
}

uint32_t readLE32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint16_t readLE16(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint16_t(b[0] | b[1] << 8);
}

} // namespace

const QZSoundFileSpecs& QZSoundFileSpecs::shared()
{
    static const QZSoundFileSpecs instance;
    return instance;
}

std::optional<audioHeader> QZSoundFileSpecs::audioHeader(const QString& path) const
{
    return audioHeader(SoundFileSource::fromPath(path));
}

std::optional<audioHeader> QZSoundFileSpecs::audioHeader(const SoundFileSource& source) const
{
    const QString suffix = source.suffix();
    if (suffix.toLower() == QLatin1String("raw")) {
        const auto size = source.size();
        if (!size)
            return std::nullopt;
        ::audioHeader header;
        header.samplerate = kRawSamplerate;
        header.channelCount = 1;
        header.sampleCount = *size / 2;
        header.fileType = FileTypes::nocturo_raw;
        header.timeExpansion = 1;
        header.audioFormatDescription
            = AudioStreamDescription {double(kRawSamplerate), kAudioFormatLinearPCM,
                kFormatFlagIsFloat | kFormatFlagIsPacked | kFormatFlagIsNonInterleaved, 4, 1, 4, 1,
                32, 0};
        return header;
    }

    const SoundFileSource::SndFile file = source.openSndfile();
    if (!file || !isAcceptedContainer(file.info().format))
        return handParsedHeader(source);

    const SF_INFO& info = file.info();
    // A rate of 0 (or below) describes no sound: every time and frequency would divide by it.
    if (info.samplerate < 1 || info.channels < 1)
        return std::nullopt;
    ::audioHeader header = ::audioHeader::placeholder();
    const AudioStreamDescription description = describe(info);
    header.channelCount = info.channels;
    header.samplerate = info.samplerate;
    header.timeExpansion = timeExpansionForRate(header.samplerate);
    header.audioFormatDescription = description;

    // The FLAC and MP3 tests ignore case, as the open dialog does: "x.FLAC" is a FLAC file.
    const QString lowerSuffix = suffix.toLower();
    if (lowerSuffix == QLatin1String("flac") || lowerSuffix == QLatin1String("mp3")) {
        // The decoder reads to the end and counts the frames itself; this is only the estimate.
        header.sampleCount = std::max<int64_t>(0, info.frames);
        header.fileType = lowerSuffix == QLatin1String("flac") ? FileTypes::flac : FileTypes::mp3;
        return header;
    }
    if (description.mBytesPerFrame == 0)
        return std::nullopt;
    // libsndfile already trims a data chunk that claims more than the file holds; the file's own
    // length bounds the count once more before anyone allocates by it.
    const int64_t fileSize = source.size().value_or(0);
    header.sampleCount
        = std::clamp<int64_t>(info.frames, 0, fileSize / int64_t(description.mBytesPerFrame));
    header.fileType = FileTypes::windows_wave;
    return header;
}

std::optional<audioHeader> QZSoundFileSpecs::handParsedHeader(const SoundFileSource& source) const
{
    const auto size = source.size();
    if (!size || *size < 16)
        return std::nullopt;
    const int64_t length = *size;
    QByteArray head;
    const auto readHead = source.readChunks(0, 16, [&head](const char* p, int64_t n) {
        head.append(p, qsizetype(n));
        return true;
    });
    if (!readHead || head.size() < 16 || !head.startsWith("fmt "))
        return std::nullopt;

    ::audioHeader header = ::audioHeader::placeholder();
    const int channels = readLE16(head.constData() + 8);
    if (channels != 1 && channels != 2)
        return std::nullopt;
    const uint32_t rate = readLE32(head.constData() + 12);
    // A rate of 0 describes no sound; a rate beyond the int range none that can be stored.
    if (rate < 1 || rate > uint32_t(std::numeric_limits<int>::max()))
        return std::nullopt;
    header.channelCount = channels;
    header.samplerate = int(rate);
    header.timeExpansion = timeExpansionForRate(header.samplerate);

    // The "data" tag is looked for from offset 13 on; without one the sound is empty and would
    // start at the end of the file. The file is scanned in chunks, never read whole.
    int64_t tag = length - 4;
    QByteArray window;
    int64_t windowStart = 13;
    const auto scanned = source.readChunks(13, length - 13, [&](const char* p, int64_t n) {
        window.append(p, qsizetype(n));
        const qsizetype at = window.indexOf("data");
        if (at >= 0) {
            tag = std::min<int64_t>(tag, windowStart + at);
            return false;
        }
        // Keep the last three bytes: a tag may straddle two chunks.
        const qsizetype keep = std::min<qsizetype>(3, window.size());
        windowStart += window.size() - keep;
        window = window.right(keep);
        return true;
    });
    if (!scanned)
        return std::nullopt;

    header.soundStartSample = tag + 4;
    // Frames of 16-bit samples, interleaved as in any WAVE data chunk; a trailing part frame is
    // ignored.
    header.sampleCount = (length - header.soundStartSample) / (2 * int64_t(channels));
    header.sampleFormat = sampleType::Sample16bitLE;
    header.fileType = FileTypes::batsound_wave;
    header.audioFormatDescription.reset();
    return header;
}
