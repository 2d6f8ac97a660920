// Loading sound files into a SoundContainer: the recorder's raw files and the hand-parsed WAVE
// variant are converted here, WAVE, FLAC and MP3 are decoded by libsndfile.

#include "sound/OutsideFile.h"
#include "sound/QZSoundFileSpecs.h"
#include "sound/RiffChunks.h"
#include "sound/SampleBuffers.h"
#include "sound/SoundContainer.h"
#include "sound/SoundFileDecoders.h"
#include "sound/SoundFileSource.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

using Samples = SoundContainer::Samples;
using LoadResult = std::variant<Samples, AudioError>;

constexpr sf_count_t kWaveFramesPerRead = 65536;

// Turns a stream of interleaved signed 16-bit little-endian frames, cut into chunks anywhere, into
// planar channel blocks of `frames` samples each.
class PlanarInt16Sink {
public:
    PlanarInt16Sink(float* out, int64_t frames, int channels)
        : m_out(out)
        , m_frames(frames)
        , m_channels(channels)
        , m_frameBytes(2 * channels)
    {
    }

    void operator()(const char* p, int64_t n)
    {
        if (m_carryLength > 0) {
            // Complete the frame that the previous chunk began.
            const int take = int(std::min<int64_t>(m_frameBytes - m_carryLength, n));
            std::memcpy(m_carry.data() + m_carryLength, p, size_t(take));
            m_carryLength += take;
            p += take;
            n -= take;
            if (m_carryLength < m_frameBytes)
                return;
            store(m_carry.data(), 1);
            m_carryLength = 0;
        }
        const int64_t whole = n / m_frameBytes;
        store(p, whole);
        p += whole * m_frameBytes;
        n -= whole * m_frameBytes;
        std::memcpy(m_carry.data(), p, size_t(n));
        m_carryLength = int(n);
    }

    int64_t framesStored() const { return m_done; }

private:
    void store(const char* p, int64_t count)
    {
        count = std::min(count, m_frames - m_done);
        if (count <= 0)
            return;
        if (m_channels == 1) {
            SoundContainer::convertInt16Samples(p, count * 2, m_out + m_done, count);
        } else {
            const auto* b = reinterpret_cast<const unsigned char*>(p);
            constexpr float scale = 1.0f / 32768.0f;
            float* left = m_out + m_done;
            float* right = m_out + m_frames + m_done;
            for (int64_t k = 0; k < count; ++k) {
                const unsigned char* f = b + 4 * k;
                left[k] = float(int16_t(uint16_t(f[0] | f[1] << 8))) * scale;
                right[k] = float(int16_t(uint16_t(f[2] | f[3] << 8))) * scale;
            }
        }
        m_done += count;
    }

    float* m_out;
    int64_t m_frames;
    int m_channels;
    int m_frameBytes;
    int64_t m_done = 0;
    std::array<char, 4> m_carry {};
    int m_carryLength = 0;
};

// A sound that ended before its described length keeps the frames that were there: the planar
// blocks move together and the header's count follows.
void shrinkTo(Samples& samples, audioHeader& header, int64_t frames)
{
    const int64_t described = header.sampleCount;
    if (frames >= described)
        return;
    for (int c = 1; c < header.channelCount; ++c)
        std::copy_n(samples.begin() + c * described, frames, samples.begin() + c * frames);
    samples.resize(size_t(frames * header.channelCount));
    header.sampleCount = frames;
}

// The recorder's raw files and the hand-parsed variant: 16-bit frames from a byte offset on.
LoadResult readInt16Frames(const SoundFileSource& source, audioHeader& header)
{
    const int channels = header.channelCount;
    const int64_t frames = header.sampleCount;
    Samples samples = samplebuffers::zeroed(frames * channels);
    PlanarInt16Sink sink(samples.data(), frames, channels);
    const auto read = source.readChunks(
        header.soundStartSample, frames * 2 * channels, [&sink](const char* p, int64_t n) {
            sink(p, n);
            return true;
        });
    if (!read)
        return AudioError::FileFormat;
    shrinkTo(samples, header, sink.framesStored());
    return samples;
}

// Reads up to `frames` frames into planar blocks of `out`; returns the frames read. A NaN or
// infinite sample of a floating-point file becomes 0 and is counted in `nonFinite`: the
// spectrogram, the levels and every sum over the sound would otherwise turn into NaN as a whole.
template <typename T>
int64_t readBlocks(SNDFILE* file, float* out, int64_t frames, int channels, int64_t* nonFinite)
{
    // No larger than the sound: a short file should not pay for zeroing a block it never fills.
    const int64_t blockFrames = std::clamp<int64_t>(frames, 1, kWaveFramesPerRead);
    std::vector<T> buffer(size_t(blockFrames) * size_t(channels));
    int64_t done = 0;
    while (done < frames) {
        const sf_count_t want = std::min<sf_count_t>(blockFrames, frames - done);
        sf_count_t n = 0;
        if constexpr (std::is_same_v<T, short>)
            n = sf_readf_short(file, buffer.data(), want);
        else
            n = sf_readf_float(file, buffer.data(), want);
        if (n <= 0)
            break;
        constexpr float scale = std::is_same_v<T, short> ? 1.0f / 32768.0f : 1.0f;
        if constexpr (std::is_same_v<T, float>)
            for (sf_count_t k = 0; k < n * channels; ++k)
                if (!std::isfinite(buffer[size_t(k)])) {
                    buffer[size_t(k)] = 0.0f;
                    ++*nonFinite;
                }
        if (channels == 1) {
            float* block = out + done;
            for (sf_count_t k = 0; k < n; ++k)
                block[k] = float(buffer[size_t(k)]) * scale;
        } else {
            for (int c = 0; c < channels; ++c) {
                float* block = out + c * frames + done;
                const T* in = buffer.data() + c;
                for (sf_count_t k = 0; k < n; ++k)
                    block[k] = float(in[k * channels]) * scale;
            }
        }
        done += n;
    }
    return done;
}

// WAVE and its relatives: every frame, in the nominal range −1 … +1 whatever the bit depth
// (8-bit data is unsigned with 128 as zero; 24- and 32-bit data keep their precision).
LoadResult readWave(const SoundFileSource& source, audioHeader& header, int64_t* nonFinite)
{
    if (!header.audioFormatDescription)
        return AudioError::FileFormat;
    const uint32_t bits = header.audioFormatDescription->mBitsPerChannel;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return AudioError::FileFormat;
    // libsndfile rounds a depth up to whole bytes: 1 to 7 bits per sample would read as 8-bit
    // data, a sound that is not the one stored.
    if (bits == 8)
        if (const std::unique_ptr<QIODevice> device = source.openDevice())
            if (const auto claims = riffchunks::waveClaims(*device))
                if (claims->bitsPerSample && *claims->bitsPerSample < 8)
                    return AudioError::TooFewBitsPerSample;

    const SoundFileSource::SndFile file = source.openSndfile();
    // Described a moment ago but no longer readable (or no longer the same file): an error, not
    // a silent sound.
    if (!file || file.info().channels != header.channelCount) {
        qWarning("error open audiofile");
        return AudioError::FileFormat;
    }
    sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

    const int channels = header.channelCount;
    const int64_t frames = header.sampleCount;
    Samples samples = samplebuffers::zeroed(frames * channels);
    // 16-bit data is read as it is stored and scaled here (v × 2^-15, as libsndfile would): that
    // spares libsndfile's per-block conversion and keeps the load at memory speed.
    const int64_t done = bits == 16
        ? readBlocks<short>(file.get(), samples.data(), frames, channels, nonFinite)
        : readBlocks<float>(file.get(), samples.data(), frames, channels, nonFinite);
    if (sf_error(file.get()) != SF_ERR_NO_ERROR && done == 0)
        return AudioError::FileFormat;
    shrinkTo(samples, header, done);
    return samples;
}

LoadResult readCompressed(const SoundFileSource& source, audioHeader& header)
{
    FlacToRawDecoder flac;
    MP3ToRawDecoder mp3;
    CompressedToRawDecoder& decoder
        = header.fileType == FileTypes::flac ? static_cast<CompressedToRawDecoder&>(flac) : mp3;
    auto result = decoder.decode(source);
    if (std::holds_alternative<Samples>(result))
        header.sampleCount = decoder.sampleCount.value_or(0);
    return result;
}

// Whether the file is a WAVE, or the hand-parsed variant, whose header states a rate of 0 Hz: a
// sound that cannot be loaded for that reason alone.
bool statesZeroRate(const SoundFileSource& source)
{
    const std::unique_ptr<QIODevice> device = source.openDevice();
    if (!device)
        return false;
    if (const auto claims = riffchunks::waveClaims(*device))
        return claims->samplerate == 0u;
    // The variant: "fmt ", then the channel count at 8 and the rate at 12.
    if (!device->seek(0))
        return false;
    const QByteArray head = device->read(16);
    if (head.size() < 16 || !head.startsWith("fmt "))
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(head.constData());
    const int channels = b[8] | b[9] << 8;
    const uint32_t rate = uint32_t(b[12]) | uint32_t(b[13]) << 8 | uint32_t(b[14]) << 16
        | uint32_t(b[15]) << 24;
    return (channels == 1 || channels == 2) && rate == 0;
}

// The frames per channel that a WAVE file's data chunk states; libsndfile trims the count of a
// file cut short without a word, so the chunk is read here.
std::optional<int64_t> claimedWaveFrames(const SoundFileSource& source)
{
    const std::unique_ptr<QIODevice> device = source.openDevice();
    if (!device)
        return std::nullopt;
    const auto claims = riffchunks::waveClaims(*device);
    if (!claims || !claims->dataBytes || !claims->bytesPerFrame || *claims->bytesPerFrame == 0)
        return std::nullopt;
    // An RF64 size may state anything up to 2^64 bytes: it is only ever compared.
    const uint64_t bytes
        = std::min<uint64_t>(*claims->dataBytes, uint64_t(std::numeric_limits<int64_t>::max()));
    return int64_t(bytes / *claims->bytesPerFrame);
}

std::variant<SoundContainer, AudioError> loadSource(
    const SoundFileSource& source, SoundContainer::LoadReport* report)
{
    std::optional<audioHeader> described = QZSoundFileSpecs::shared().audioHeader(source);
    if (!described)
        return statesZeroRate(source) ? AudioError::ZeroSampleRate : AudioError::FileFormat;
    audioHeader header = *described;
    if (header.channelCount > 2)
        return AudioError::TooManyChannels;
    if (header.channelCount < 1)
        return AudioError::FileFormat;

    LoadResult result = AudioError::FileFormat;
    int64_t nonFinite = 0;
    switch (header.fileType) {
    case FileTypes::nocturo_raw:
    case FileTypes::batsound_wave:
        result = readInt16Frames(source, header);
        break;
    case FileTypes::windows_wave:
        result = readWave(source, header, &nonFinite);
        break;
    case FileTypes::flac:
    case FileTypes::mp3:
        result = readCompressed(source, header);
        break;
    case FileTypes::unkown:
        break;
    }
    if (const auto* error = std::get_if<AudioError>(&result))
        return *error;
    // Compressed files are read to their end whatever they state; the others are refused empty.
    const bool compressed = header.fileType == FileTypes::flac || header.fileType == FileTypes::mp3;
    if (header.sampleCount <= 0 && !compressed)
        return AudioError::EmptyFile;
    if (report) {
        // A FLAC stream states its length (libsndfile's frame count; the largest count when the
        // stream does not state one); an MP3 only has an estimate, which is no claim.
        int64_t claimed = described->sampleCount;
        if (header.fileType == FileTypes::mp3
            || (header.fileType == FileTypes::flac
                && claimed == std::numeric_limits<int64_t>::max()))
            claimed = header.sampleCount;
        if (header.fileType == FileTypes::windows_wave)
            claimed = std::max(claimed, claimedWaveFrames(source).value_or(0));
        *report = SoundContainer::LoadReport {claimed, header.sampleCount, nonFinite};
    }

    audioHeader empty = header;
    empty.sampleCount = 0;
    SoundContainer sound(QByteArray(), empty);
    sound.setHeader(header);
    sound.setSoundData(std::get<Samples>(std::move(result)));
    return sound;
}

} // namespace

QString SoundContainer::LoadReport::warning(const QString& path) const
{
    const QString name = QFileInfo(path).fileName();
    QStringList told;
    if (isShort())
        told << QCoreApplication::translate("SoundContainer",
            "“%1” holds fewer samples than its header claims: %2 of %3 samples were read.")
                    .arg(name)
                    .arg(readFrames)
                    .arg(claimedFrames);
    if (nonFiniteSamples > 0)
        told << QCoreApplication::translate("SoundContainer",
            "“%1” holds %2 samples that are no number (NaN or infinite): they are shown as "
            "silence.")
                    .arg(name)
                    .arg(nonFiniteSamples);
    return told.join(QLatin1Char('\n'));
}

std::variant<SoundContainer, AudioError> SoundContainer::load(const QString& path, LoadReport* report)
{
    // A missing or unreadable file is told apart from one whose bytes are no sound.
    const QFileInfo info(path);
    if (!info.exists())
        return AudioError::FileNotFound;
    // Looked at before it is opened: a named pipe or a device named like a sound would hold the
    // reader for ever. Each later open of the source looks again.
    QFile probe(path);
    QString reason;
    if (!outsidefile::openForReading(probe, &reason)) {
        if (reason == outsidefile::folderText())
            return AudioError::NotAFile;
        if (reason == outsidefile::notPlainFileText())
            return AudioError::NotAPlainFile;
        return AudioError::FileUnreadable;
    }
    probe.close();
    return loadSource(SoundFileSource::fromPath(path), report);
}

std::variant<SoundContainer, AudioError> SoundContainer::loadFromMemory(
    const QByteArray& bytes, const QString& fileName)
{
    return loadSource(SoundFileSource::fromBytes(bytes, fileName), nullptr);
}
