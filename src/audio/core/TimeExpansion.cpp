/*
 * Writes samples to a 44.1 kHz sound file and reads sound back as mono floats. writeFile()
 * stretches time by telling the converter a lower input rate, not by altering the samples.
 * samplesPerPlayedSecond() repeats the 96000 Hz limit of declaredRate(), so the two must change
 * together. decodeForRealTime() converts from the stored rate instead and keeps the original
 * speed.
 */
#include "audio/core/TimeExpansion.h"

#include "sound/SampleRateConverter.h"
#include "sound/SoundContainer.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <sndfile.h>

#include <memory>
#include <variant>

namespace timeexpansion {

double declaredRate(int64_t sampleRate)
{
    return sampleRate <= 96000 ? double(sampleRate) : double(sampleRate) / 10.0;
}

int64_t samplesPerPlayedSecond(int64_t sampleRate)
{
    // Integer division cuts rates up to the limit to a multiple of ten, 11025 giving 11020; above
    // it, 250000 gives 25000.
    return sampleRate <= 96000 ? (sampleRate / 10) * 10 : sampleRate / 10;
}

QString makeTemporaryPath()
{
    return QDir::temp().filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("playSound.aiff"));
}

bool writeFile(std::span<const float> samples, int64_t sampleRate, const QString& path, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        QFile::remove(path);
        return false;
    };
    if (sampleRate <= 0)
        return fail(QStringLiteral("Audio error invalid sample rate"));
    QString convertError;
    // At 250000 Hz the samples are taken as 25000 Hz, so one recorded second of 250000 samples
    // becomes about 441000 output samples, ten seconds of sound.
    const auto converted = SampleRateConverter(declaredRate(sampleRate), 44100.0).convert(samples, &convertError);
    if (!converted)
        return fail(QStringLiteral("Audio error ") + convertError);

    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    struct Closer {
        void operator()(SNDFILE* f) const { sf_close(f); }
    };
    std::unique_ptr<SNDFILE, Closer> file(sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info));
    if (!file)
        return fail(QStringLiteral("File create ") + QString::fromUtf8(sf_strerror(nullptr)));
    // Chunks of 1024 frames, as the converter hands them out.
    const sf_count_t total = sf_count_t(converted->size());
    for (sf_count_t at = 0; at < total; at += 1024) {
        const sf_count_t n = std::min<sf_count_t>(1024, total - at);
        if (sf_writef_float(file.get(), converted->data() + at, n) != n) {
            // The error text belongs to the open handle, so it is copied before the file is
            // closed; closing in turn comes before fail() removes the file.
            const QString why = QString::fromUtf8(sf_strerror(file.get()));
            file.reset();
            return fail(QStringLiteral("Audio error 5 ") + why);
        }
    }
    file.reset();
    return true;
}

std::vector<float> readFile(const QString& path)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<float> samples;
    // Files with several channels, no frames, or 2^31 frames and more give an empty result.
    if (info.channels == 1 && info.frames > 0 && info.frames < (sf_count_t(1) << 31)) {
        samples.resize(size_t(info.frames));
        // The outer resize drops the tail when fewer frames were read than the header promised.
        samples.resize(size_t(std::max<sf_count_t>(0, sf_readf_float(file, samples.data(), info.frames))));
    }
    sf_close(file);
    return samples;
}

std::optional<std::vector<float>> decodeForRealTime(const QString& path, int channel, QString* error)
{
    auto loaded = SoundContainer::load(path);
    if (!std::holds_alternative<SoundContainer>(loaded)) {
        if (error)
            *error = QStringLiteral("cannot read the sound file");
        return std::nullopt;
    }
    const SoundContainer& sound = std::get<SoundContainer>(loaded);
    // A channel number outside the file's range falls back to the first channel.
    const int c = channel >= 0 && channel < sound.channelCount() ? channel : 0;
    return SampleRateConverter(double(sound.header().samplerate), 44100.0).convert(sound.channel(c), error);
}

} // namespace timeexpansion
