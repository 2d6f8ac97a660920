// Writing a SoundContainer as the recorder's raw format or as 16-bit WAVE of every channel (keeping
// the metadata chunks of the WAVE file it came from). A file is complete or not written at all: the
// samples are converted block by block into a temporary file that replaces the target by a rename,
// so a save holds no second copy of a long recording in memory.

#include "sound/AtomicFile.h"
#include "sound/Checked.h"
#include "sound/OutsideFile.h"
#include "sound/RiffChunks.h"
#include "sound/SoundContainer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

#include <soxr.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// The recorder's raw files are 500 kHz real time; they carry no header that could say otherwise.
constexpr double kRawRealTimeRate = 500000.0;
// Frame counts stay within 32 bits, as everywhere else a length is stored.
constexpr double kMaxFrames = double(std::numeric_limits<int32_t>::max());
// What a RIFF size field can state.
constexpr int64_t kMaxRiffSize = 0xFFFFFFFFLL;
// Frames converted per step: large enough for few writes, small beside any long recording.
constexpr int64_t kFramesPerBlock = 65536;

QString tr(const char* text)
{
    return QCoreApplication::translate("SoundContainer", text);
}

int16_t toInt16(float x)
{
    // x × 32768 truncated toward zero; NaN becomes 0, everything beyond the range clamps.
    return sonvexa::checkedInt<int16_t>(double(x) * 32768.0);
}

void putLe16(char* p, uint16_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

void putLe32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

using atomicfile::writeAll;

// Planar channels of equal length, handed on as interleaved little-endian 16-bit frames at the
// output rate. Conversion keeps the rates' ratio (any unit); equal rates copy.
class Int16Stream {
public:
    Int16Stream(std::vector<std::span<const float>> channels, double fromRate, double toRate)
        : m_channels(std::move(channels))
        , m_fromRate(fromRate)
        , m_toRate(toRate)
    {
    }

    // The frames the output will hold, at most; absent when the rates cannot be converted.
    std::optional<int64_t> outputFrames() const
    {
        const double in = double(inputFrames());
        if (m_fromRate == m_toRate)
            return inputFrames();
        if (!(m_fromRate > 0.0) || !std::isfinite(m_fromRate) || !(m_toRate > 0.0)
            || !std::isfinite(m_toRate))
            return std::nullopt;
        const double out = std::ceil(in * m_toRate / m_fromRate);
        if (!(out <= kMaxFrames))
            return std::nullopt;
        return int64_t(out);
    }

    // Writes every frame to `out`; false with `error` on a failed write, a failed conversion or
    // when `cancel` was raised (checked per block). `written` gets the frames written.
    bool write(QIODevice& out, const std::atomic<bool>* cancel, int64_t* written, QString* error)
    {
        const auto limit = outputFrames();
        if (!limit) {
            const bool ratesValid = m_fromRate > 0.0 && std::isfinite(m_fromRate)
                && m_toRate > 0.0 && std::isfinite(m_toRate);
            return fail(error,
                ratesValid ? tr("The converted sound would be too long.")
                           : tr("The sample rate could not be converted."));
        }
        m_limit = *limit;
        m_written = 0;
        const int channels = int(m_channels.size());
        const int64_t frames = inputFrames();
        std::unique_ptr<soxr, decltype(&soxr_delete)> converter(nullptr, &soxr_delete);
        if (m_fromRate != m_toRate && frames > 0) {
            soxr_error_t failed = nullptr;
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            converter.reset(soxr_create(
                m_fromRate, m_toRate, unsigned(channels), &failed, &io, &quality, nullptr));
            if (failed || !converter) {
                qWarning() << "Audio error" << failed;
                return fail(error, tr("The sample rate could not be converted."));
            }
            const double ratio = m_toRate / m_fromRate;
            m_converted.resize(size_t(std::ceil(double(kFramesPerBlock) * ratio) + 64)
                * size_t(channels));
        }
        std::vector<float> block(size_t(std::min(frames, kFramesPerBlock)) * size_t(channels));
        for (int64_t at = 0; at < frames; at += kFramesPerBlock) {
            if (cancel && cancel->load())
                return fail(error, tr("The save was cancelled."));
            const int64_t n = std::min(kFramesPerBlock, frames - at);
            for (int c = 0; c < channels; ++c) {
                const float* in = m_channels[size_t(c)].data() + at;
                for (int64_t k = 0; k < n; ++k)
                    block[size_t(k * channels + c)] = in[k];
            }
            const bool ok = converter ? convert(converter.get(), block.data(), n, out, error)
                                      : put(block.data(), n, out, error);
            if (!ok)
                return false;
        }
        if (converter && !convert(converter.get(), nullptr, 0, out, error))
            return false;
        if (written)
            *written = m_written;
        return true;
    }

private:
    int64_t inputFrames() const { return m_channels.empty() ? 0 : int64_t(m_channels[0].size()); }

    // Feeds `frames` interleaved frames to the converter (none: the input has ended and the rest
    // comes out) and writes what it gives.
    bool convert(soxr_t converter, const float* in, int64_t frames, QIODevice& out, QString* error)
    {
        const int channels = int(m_channels.size());
        const size_t capacity = m_converted.size() / size_t(channels);
        int64_t consumed = 0;
        // The converter hands out at most `capacity` frames per call: call until it has taken the
        // block and has nothing more to give (at the end: until it is empty).
        for (int guard = 0; guard < 1 << 20; ++guard) {
            size_t taken = 0;
            size_t given = 0;
            const soxr_error_t failed = soxr_process(converter,
                in ? in + consumed * channels : nullptr, in ? size_t(frames - consumed) : 0,
                &taken, m_converted.data(), capacity, &given);
            if (failed) {
                qWarning() << "Audio error" << failed;
                return fail(error, tr("The sample rate could not be converted."));
            }
            consumed += int64_t(taken);
            if (given > 0 && !put(m_converted.data(), int64_t(given), out, error))
                return false;
            if (in ? consumed >= frames && given < capacity : given == 0)
                return true;
        }
        return fail(error, tr("The sample rate could not be converted."));
    }

    // Writes interleaved frames as 16-bit values, never more than the output may hold.
    bool put(const float* frames, int64_t count, QIODevice& out, QString* error)
    {
        count = std::min(count, m_limit - m_written);
        if (count <= 0)
            return true;
        const size_t values = size_t(count) * m_channels.size();
        m_bytes.resize(values * 2);
        for (size_t i = 0; i < values; ++i)
            putLe16(m_bytes.data() + 2 * i, uint16_t(toInt16(frames[i])));
        if (!writeAll(out, m_bytes.data(), int64_t(m_bytes.size()), error))
            return false;
        m_written += count;
        return true;
    }

    std::vector<std::span<const float>> m_channels;
    double m_fromRate;
    double m_toRate;
    int64_t m_limit = 0;
    int64_t m_written = 0;
    std::vector<float> m_converted;
    std::vector<char> m_bytes;
};

// The block of the active channel: the second one when it is active and exists.
int activeBlock(const SoundContainer& sound)
{
    return sound.activeChannel() == 1 && sound.channelCount() > 1 ? 1 : 0;
}

// The chunks of the WAVE file at `original` that our writer does not make. The original is read
// before anything replaces it, so it may be the target itself; a missing original or one that is no
// RIFF WAVE file carries nothing.
std::optional<riffchunks::Carried> carriedChunks(const QString& original, QString* error)
{
    if (original.isEmpty())
        return riffchunks::Carried {};
    QFile file(original);
    // A named pipe put at the original's place since it was read is never waited on.
    QString reason;
    if (!outsidefile::openForReading(file, &reason)) {
        qWarning().noquote() << "No metadata carried over from" << original << reason;
        return riffchunks::Carried {};
    }
    return riffchunks::foreignChunks(file, error);
}

// A 16-bit PCM WAVE: header and "fmt ", the chunks carried before the data, the data chunk, the
// chunks carried after it. The sizes are filled in once the data is written.
bool writeWave(QIODevice& out, Int16Stream& samples, int channels, int rate,
    const riffchunks::Carried& carried, const std::atomic<bool>* cancel, QString* error)
{
    const int64_t frameBytes = 2 * int64_t(channels);
    const int64_t fixed = 12 + 24 + 8 + carried.beforeData.size() + carried.afterData.size();
    const auto frames = samples.outputFrames();
    const QString tooLarge
        = tr("The sound and the metadata of the original file are too large for a WAVE file.");
    if (frames && fixed - 8 + *frames * frameBytes > kMaxRiffSize)
        return fail(error, tooLarge);

    QByteArray head(12 + 24 + 8, '\0');
    char* h = head.data();
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, 1); // PCM
    putLe16(h + 22, uint16_t(channels));
    putLe32(h + 24, uint32_t(rate));
    putLe32(h + 28, uint32_t(int64_t(rate) * frameBytes));
    putLe16(h + 32, uint16_t(frameBytes));
    putLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    // The carried chunks that stood before the data go between "fmt " and "data".
    const QByteArray fmt = head.left(36);
    const QByteArray dataHeader = head.mid(36);
    if (!writeAll(out, fmt.constData(), fmt.size(), error)
        || !writeAll(out, carried.beforeData.constData(), carried.beforeData.size(), error)
        || !writeAll(out, dataHeader.constData(), dataHeader.size(), error))
        return false;
    const int64_t dataSizeAt = 36 + carried.beforeData.size() + 4;
    int64_t written = 0;
    if (!samples.write(out, cancel, &written, error))
        return false;
    if (!writeAll(out, carried.afterData.constData(), carried.afterData.size(), error))
        return false;
    const int64_t dataBytes = written * frameBytes;
    if (fixed - 8 + dataBytes > kMaxRiffSize)
        return fail(error, tooLarge);
    char size[4];
    putLe32(size, uint32_t(fixed - 8 + dataBytes));
    if (!out.seek(4) || !writeAll(out, size, 4, error))
        return fail(error, out.errorString());
    putLe32(size, uint32_t(dataBytes));
    if (!out.seek(dataSizeAt) || !writeAll(out, size, 4, error))
        return fail(error, out.errorString());
    return true;
}

} // namespace

std::vector<int16_t> SoundContainer::activeChannelInt16() const
{
    const std::span<const float> block = channel(activeBlock(*this));
    std::vector<int16_t> values(block.size());
    for (size_t i = 0; i < block.size(); ++i)
        values[i] = toInt16(block[i]);
    return values;
}

QString SoundContainer::rawMonoAlertMessage()
{
    return tr("RAW supports only mono");
}

QString SoundContainer::rawMonoAlertInformativeText()
{
    return QCoreApplication::translate("SoundContainer",
        "The RAW format supports mono only. Thus for export the currently active channel is "
        "exported. The other channel is ignored and will not be contained within the RAW file.",
        "RAW only supports MONO warning");
}

bool SoundContainer::write(const QString& path, FileTypes fileType, std::optional<double> samplerate,
    QString* error, const QString& metadataFrom, const std::atomic<bool>* cancel) const
{
    QString message;
    const int64_t count = m_header.sampleCount;
    const int channels = m_header.channelCount;
    if (count < 0 || channels < 1 || (count > 0 && channel(channels - 1).empty()))
        return fail(error, tr("The sound holds fewer samples than its header says."));

    if (fileType == FileTypes::nocturo_raw) {
        // Raw files hold the active channel in real time at 500 kHz: a time-expanded or slower
        // sound is converted from its real-time rate. A sound without a rate is written as it is.
        const double realRate = double(m_header.realTimeRate());
        Int16Stream samples({channel(activeBlock(*this))},
            realRate > 0 ? realRate : kRawRealTimeRate, kRawRealTimeRate);
        return atomicfile::writeStreamed(
            path,
            [&](QIODevice& out, QString* fillError) {
                return samples.write(out, cancel, nullptr, fillError);
            },
            error);
    }

    // Every other type: 16-bit WAVE of every channel at the requested rate.
    const double requested = samplerate.value_or(double(m_header.samplerate));
    // A WAVE header holds a whole number of Hz of at most 32 bits.
    if (!(requested >= 1.0 && requested <= double(std::numeric_limits<int>::max())))
        return fail(error, tr("Invalid sample rate."));
    const int outputRate = sonvexa::checkedInt<int>(requested);
    std::vector<std::span<const float>> blocks;
    for (int c = 0; c < channels; ++c)
        blocks.push_back(channel(c));
    // Conversion keeps real-time frequencies: a stored rate that reads back as time-expanded
    // (44.1 … 192 kHz) holds ten times the real time of its rate.
    const bool sameRate = outputRate == m_header.samplerate;
    Int16Stream samples(std::move(blocks), sameRate ? 1.0 : double(m_header.realTimeRate()),
        sameRate ? 1.0 : double(outputRate) * timeExpansionForRate(outputRate));
    const auto carried = carriedChunks(metadataFrom, &message);
    if (!carried)
        return fail(error, message);
    return atomicfile::writeStreamed(
        path,
        [&](QIODevice& out, QString* fillError) {
            return writeWave(out, samples, channels, outputRate, *carried, cancel, fillError);
        },
        error);
}
