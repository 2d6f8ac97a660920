// Import of files of bare samples (no header), described by the raw-import sheet.

#include "sound/RawImport.h"

#include "sound/OutsideFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <limits>

namespace rawimport {

// A key that is absent becomes an empty optional, while a present key holds its value as text,
// even if that text is empty. The distinction matters later: fromRawImportSettings refuses a
// missing file, rate, format or layout, but takes a missing "interleaved" as interleaved.
SoundContainer::RawImportSettings settingsFromDictionary(const QVariantMap& dictionary)
{
    auto value = [&dictionary](const char* key) -> std::optional<QString> {
        const auto it = dictionary.constFind(QLatin1String(key));
        if (it == dictionary.constEnd())
            return std::nullopt;
        return it->toString();
    };
    SoundContainer::RawImportSettings settings;
    settings.fileToImport = value("fileToImport");
    settings.sampleRate = value("sampleRate");
    settings.sampleFormat = value("sampleFormat");
    settings.channelLayout = value("channelLayout");
    settings.interleaved = value("interleaved");
    return settings;
}

// Reads leading spaces, one optional sign and then digits up to the first other character, so
// "44100 Hz" gives 44100, "44.1" gives 44 and text without leading digits gives 0.
int64_t integerValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    constexpr int64_t limit = std::numeric_limits<int>::max();
    int64_t value = 0;
    // Clamping at each digit keeps the value at or below the int maximum, so the next
    // multiplication by ten cannot overflow 64 bits, however long the text, and the caller can
    // narrow the result to int.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(limit, value * 10 + (text[i].unicode() - u'0'));
    return negative ? -value : value;
}

} // namespace rawimport

namespace {

enum class RawFormat { Bits8, Int16LE, Int16BE, Float32, Unknown };

// The match is exact and case-sensitive; other text becomes Unknown, for which importInto writes
// nothing.
RawFormat formatOf(const QString& text)
{
    if (text == QLatin1String("8-bit"))
        return RawFormat::Bits8;
    if (text == QLatin1String("16-bit Intel"))
        return RawFormat::Int16LE;
    if (text == QLatin1String("16-bit PPC"))
        return RawFormat::Int16BE;
    if (text == QLatin1String("32-bit Float"))
        return RawFormat::Float32;
    return RawFormat::Unknown;
}

int bytesPerSample(RawFormat format)
{
    switch (format) {
    case RawFormat::Int16LE:
    case RawFormat::Int16BE:
        return 2;
    case RawFormat::Float32:
        return 4;
    case RawFormat::Bits8:
    case RawFormat::Unknown:
        break;
    }
    // Unknown counts as one byte, so the divisions by this size stay defined.
    return 1;
}

// The caller must guarantee bytesPerSample(format) readable bytes at p. Values are assembled byte
// by byte, so neither the alignment of p nor the host's byte order matters.
float sampleValue(RawFormat format, const unsigned char* p)
{
    switch (format) {
    case RawFormat::Bits8:
        // Unsigned and not centred: 0 is 0.0, 255 is 1.0.
        return float(p[0]) * (1.0f / 255.0f);
    case RawFormat::Int16LE:
        // The step through uint16_t to int16_t restores the sign: bytes 00 80 form 0x8000, which
        // is −32768 and gives −1.0, while FF 7F gives 32767/32768, just below 1.0.
        return float(int16_t(uint16_t(p[0] | p[1] << 8))) * (1.0f / 32768.0f);
    case RawFormat::Int16BE:
        return float(int16_t(uint16_t(p[1] | p[0] << 8))) * (1.0f / 32768.0f);
    case RawFormat::Float32: {
        const uint32_t bits
            = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        // Float samples keep their bit pattern: they are neither scaled nor limited, and a NaN
        // passes through.
        return v;
    }
    case RawFormat::Unknown:
        break;
    }
    return 0.0f;
}

// Fills `frames` frames of `channels` channel blocks of `out` (which holds channels × frames
// entries) from the bytes, alternating or channel after channel; values the bytes do not reach
// are left as they are.
void importInto(float* out, int64_t frames, RawFormat format, std::span<const char> bytes,
    int channels, bool interleaved)
{
    if (format == RawFormat::Unknown || frames <= 0 || channels < 1)
        return;
    const int b = bytesPerSample(format);
    // Rounds down, so a partial sample at the end is never read.
    const int64_t available = int64_t(bytes.size()) / b;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // At most two channels are stored, yet the index below still steps over all `channels`, so
    // further channels are skipped rather than mixed in.
    for (int c = 0; c < std::min(channels, 2); ++c) {
        float* block = out + c * frames;
        for (int64_t j = 0; j < frames; ++j) {
            // With 3 stereo frames, the second channel's samples come from indices 1, 3, 5 when
            // interleaved and 3, 4, 5 when stored channel after channel.
            const int64_t i = interleaved ? j * channels + c : c * frames + j;
            if (i >= available)
                break;
            block[j] = sampleValue(format, p + i * b);
        }
    }
}

// Rates above 100000 are shown without decimals: 500000 gives "500kHz - Import", 44100 gives
// "44.1kHz - Import".
QString importInfoText(int samplerate)
{
    const double kHz = samplerate / 1000.0;
    return samplerate > 100000 ? QString::asprintf("%.0fkHz - Import", kHz)
                               : QString::asprintf("%.1fkHz - Import", kHz);
}

} // namespace

std::variant<SoundContainer, SoundContainer::ImportError> SoundContainer::fromRawImportSettings(
    const RawImportSettings& settings)
{
    const ImportError failure {QStringLiteral("Sonvexa4"), 0,
        QCoreApplication::translate(
            "SoundContainer", "Error creating document", "Error creating document")};
    if (!settings.fileToImport || !settings.sampleRate || !settings.sampleFormat
        || !settings.channelLayout)
        return failure;
    const int64_t rate = rawimport::integerValue(*settings.sampleRate);
    // A negative rate describes no sound.
    if (rate < 0)
        return failure;
    // Any layout text other than exactly "Stereo" is read as mono.
    const int channels = *settings.channelLayout == QLatin1String("Stereo") ? 2 : 1;
    const bool interleaved
        = !settings.interleaved || *settings.interleaved == QLatin1String("interleaved");
    const RawFormat format = formatOf(*settings.sampleFormat);

    QFile file(*settings.fileToImport);
    // A named pipe or a device chosen as the raw file is refused with its name and the reason,
    // before anything is opened that could wait.
    QString reason;
    if (!outsidefile::openForReading(file, &reason)) {
        if (!outsidefile::isRefusalOfWhatIsThere(reason))
            return failure;
        ImportError refused = failure;
        // The two-argument arg() fills both places in one pass, so a "%2" within the file name is
        // not replaced by the reason.
        refused.recoverySuggestion += QLatin1Char('\n')
            + QCoreApplication::translate("SoundContainer", "“%1” could not be read: %2")
                  .arg(QFileInfo(file.fileName()).fileName(), reason);
        return refused;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so without this check a broken read would
    // pass for a shorter file.
    if (file.error() != QFileDevice::NoError)
        return failure;

    audioHeader header = audioHeader::placeholder();
    header.samplerate = int(rate);
    header.channelCount = channels;
    // Trailing bytes that make no whole frame are ignored.
    header.sampleCount = bytes.size() / (bytesPerSample(format) * channels);
    header.timeExpansion = timeExpansionForRate(rate);

    // One block per channel, zeroed first. Ten bytes of 16-bit stereo make 10 / (2 · 2) = 2
    // frames, so 4 entries, and the last two bytes are dropped.
    Samples samples(size_t(header.sampleCount * channels), 0.0f);
    importInto(samples.data(), header.sampleCount, format,
        {bytes.constData(), size_t(bytes.size())}, channels, interleaved);

    // The container is constructed without sample bytes, so the header given to it claims no
    // frames; the full header and the converted samples are set afterwards.
    audioHeader empty = header;
    empty.sampleCount = 0;
    SoundContainer sound(QByteArray(), empty);
    sound.setHeader(header);
    sound.setSoundData(std::move(samples));
    sound.setSoundInfoText(importInfoText(header.samplerate));
    return sound;
}

namespace {

// The frame count comes from the sound's header, not from the bytes: surplus bytes are ignored,
// and where the bytes run short the existing samples stay. With no frames in the header nothing
// happens, so the header must be set first.
void importMember(SoundContainer& sound, RawFormat format, std::span<const char> bytes,
    int channels, bool interleaved)
{
    const int64_t frames = sound.header().sampleCount;
    if (frames <= 0 || channels < 1)
        return;
    SoundContainer::Samples samples = sound.copySoundData();
    const size_t needed = size_t(frames) * size_t(std::min(channels, 2));
    // Only grows the buffer, filling with silence; importInto writes up to `needed` entries
    // without checking the size of its target.
    if (samples.size() < needed)
        samples.resize(needed, 0.0f);
    importInto(samples.data(), frames, format, bytes, channels, interleaved);
    sound.setSoundData(std::move(samples));
}

} // namespace

// Overwrites the samples in place from unsigned bytes, where 0 becomes 0.0 and 255 becomes 1.0.
void SoundContainer::import8Bit(std::span<const char> bytes, int channels, bool interleaved)
{
    importMember(*this, RawFormat::Bits8, bytes, channels, interleaved);
}

// Low byte first: bytes 12 34 are 0x3412 = 13330, about 0.407.
void SoundContainer::import16BitLittleEndian(
    std::span<const char> bytes, int channels, bool interleaved)
{
    importMember(*this, RawFormat::Int16LE, bytes, channels, interleaved);
}

// High byte first: the same bytes 12 34 are 0x1234 = 4660, about 0.142.
void SoundContainer::import16BitBigEndian(
    std::span<const char> bytes, int channels, bool interleaved)
{
    importMember(*this, RawFormat::Int16BE, bytes, channels, interleaved);
}
