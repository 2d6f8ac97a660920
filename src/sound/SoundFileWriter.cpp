// Writing a SoundContainer as the recorder's raw format or as 16-bit mono WAVE (keeping the metadata
// chunks of the WAVE file it came from). A file is complete or not written at all: the bytes are
// built in memory and replace the target by a rename.

#include "sound/AtomicFile.h"
#include "sound/Checked.h"
#include "sound/RiffChunks.h"
#include "sound/SoundContainer.h"
#include "sound/SoundFileSource.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

#include <soxr.h>

#include <cmath>
#include <limits>

namespace {

// The recorder's raw files are 500 kHz real time; they carry no header that could say otherwise.
constexpr double kRawRealTimeRate = 500000.0;
// Frame counts stay within 32 bits, as everywhere else a length is stored.
constexpr double kMaxFrames = double(std::numeric_limits<int32_t>::max());

QString tr(const char* text)
{
    return QCoreApplication::translate("SoundContainer", text);
}

int16_t toInt16(float x)
{
    // x × 32768 truncated toward zero; NaN becomes 0, everything beyond the range clamps.
    return sonvexa::checkedInt<int16_t>(double(x) * 32768.0);
}

// Converts one channel from `fromRate` to `toRate` (any unit, only the ratio counts).
std::optional<std::vector<float>> resample(
    std::span<const float> in, double fromRate, double toRate, QString* error)
{
    const double outFrames = std::ceil(double(in.size()) * toRate / fromRate);
    if (!(outFrames <= kMaxFrames)) {
        *error = tr("The converted sound would be too long.");
        return std::nullopt;
    }
    std::vector<float> out(static_cast<size_t>(outFrames));
    if (in.empty())
        return out;
    size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_error_t failed = soxr_oneshot(fromRate, toRate, 1, in.data(), in.size(), nullptr,
        out.data(), out.size(), &done, &io, &quality, nullptr);
    if (failed) {
        qWarning() << "Audio error" << failed;
        *error = tr("The sample rate could not be converted.");
        return std::nullopt;
    }
    out.resize(done);
    return out;
}

// The samples of one channel at the output rate: converted when the real-time rates differ.
std::optional<std::vector<float>> samplesForOutput(
    std::span<const float> channel, double fromRate, double toRate, QString* error)
{
    if (fromRate == toRate)
        return std::vector<float>(channel.begin(), channel.end());
    if (!(fromRate > 0.0) || !std::isfinite(fromRate) || !(toRate > 0.0)
        || !std::isfinite(toRate)) {
        *error = tr("The sample rate could not be converted.");
        return std::nullopt;
    }
    return resample(channel, fromRate, toRate, error);
}

// The block of the active channel: the second one when it is active and exists.
int activeBlock(const SoundContainer& sound)
{
    return sound.activeChannel() == 1 && sound.channelCount() > 1 ? 1 : 0;
}

// `wave` with the chunks of the WAVE file at `original` that our writer does not make. The original
// is read before anything replaces it, so it may be the target itself; a missing original or one
// that is no RIFF WAVE file carries nothing.
std::optional<QByteArray> carryMetadata(const QByteArray& wave, const QString& original, QString* error)
{
    if (original.isEmpty())
        return wave;
    QFile file(original);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "No metadata carried over from" << original << file.errorString();
        return wave;
    }
    const auto carried = riffchunks::foreignChunks(file, error);
    if (!carried)
        return std::nullopt;
    return riffchunks::withChunks(wave, *carried, error);
}

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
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
    QString* error, const QString& metadataFrom) const
{
    QString message;
    const int64_t count = m_header.sampleCount;
    if (count < 0 || (count > 0 && channel(0).empty()))
        return fail(error, tr("The sound holds fewer samples than its header says."));

    if (fileType == FileTypes::nocturo_raw) {
        // Raw files hold the active channel in real time at 500 kHz: a time-expanded or slower
        // sound is converted from its real-time rate. A sound without a rate is written as it is.
        const double realRate = double(m_header.realTimeRate());
        const auto samples = samplesForOutput(channel(activeBlock(*this)),
            realRate > 0 ? realRate : kRawRealTimeRate, kRawRealTimeRate, &message);
        if (!samples)
            return fail(error, message);
        QByteArray bytes(qsizetype(samples->size() * 2), Qt::Uninitialized);
        auto* out = reinterpret_cast<unsigned char*>(bytes.data());
        for (size_t i = 0; i < samples->size(); ++i) {
            const auto v = uint16_t(toInt16((*samples)[i]));
            out[2 * i] = uint8_t(v & 0xFF);
            out[2 * i + 1] = uint8_t(v >> 8);
        }
        if (!atomicfile::write(path, bytes, &message))
            return fail(error, message);
        return true;
    }

    // Every other type: 16-bit mono WAVE of the first channel at the requested rate.
    const double requested = samplerate.value_or(double(m_header.samplerate));
    // A WAVE header holds a whole number of Hz of at most 32 bits.
    if (!(requested >= 1.0 && requested <= double(std::numeric_limits<int>::max())))
        return fail(error, tr("Invalid sample rate."));
    const int outputRate = sonvexa::checkedInt<int>(requested);
    std::optional<std::vector<float>> samples;
    if (outputRate == m_header.samplerate) {
        samples = samplesForOutput(channel(0), 1.0, 1.0, &message);
    } else {
        // Conversion keeps real-time frequencies: a stored rate that reads back as time-expanded
        // (44.1 … 192 kHz) holds ten times the real time of its rate.
        const double fromRate = double(m_header.realTimeRate());
        const double toRate = double(outputRate) * timeExpansionForRate(outputRate);
        samples = samplesForOutput(channel(0), fromRate, toRate, &message);
    }
    if (!samples)
        return fail(error, message);

    std::vector<int16_t> values(samples->size());
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = toInt16((*samples)[i]);
    SF_INFO info {};
    info.samplerate = outputRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const auto bytes = soundfile::writeToMemory(
        info,
        [&values](SNDFILE* file) {
            return sf_writef_short(file, values.data(), sf_count_t(values.size()))
                == sf_count_t(values.size());
        },
        &message);
    if (!bytes) {
        qWarning() << "Audio error" << message;
        return fail(error, message);
    }
    const auto withMetadata = carryMetadata(*bytes, metadataFrom, &message);
    if (!withMetadata)
        return fail(error, message);
    if (!atomicfile::write(path, *withMetadata, &message))
        return fail(error, message);
    return true;
}
