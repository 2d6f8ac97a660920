#pragma once
// Fixtures of the sound-file tests: files written with libsndfile or byte by byte into the
// session's temporary folder, and a spectrum peak finder for the rate-conversion checks.

#include "support/TestSupport.h"

#include "sound/SoundContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fftw3.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace soundfixtures {

// A fresh path in a folder of its own (so that tests can look for left-over files).
inline QString freshPath(const QString& fileName)
{
    static int counter = 0;
    const QString dir = testsupport::sessionTempDir() + QStringLiteral("/f%1").arg(++counter);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + fileName;
}

using testsupport::readBytes;
using testsupport::writeBytes;

// The sound of a file that must load; a test failure (and an empty sound) when it does not.
inline SoundContainer loaded(const QString& path)
{
    auto result = SoundContainer::load(path);
    if (auto* error = std::get_if<AudioError>(&result)) {
        ADD_FAILURE() << "load failed with " << int(*error) << " for " << path.toStdString();
        return SoundContainer();
    }
    return std::get<SoundContainer>(std::move(result));
}

// Writes a file with libsndfile; `write` gets the open handle and returns whether it wrote.
inline bool writeSndfile(const QString& path, int format, int samplerate, int channels,
    const std::function<bool(SNDFILE*)>& write)
{
    SF_INFO info {};
    info.samplerate = samplerate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const bool ok = write(file);
    return sf_close(file) == 0 && ok;
}

inline void appendLE16(QByteArray& bytes, int v)
{
    bytes.append(char(v & 0xFF));
    bytes.append(char((v >> 8) & 0xFF));
}

inline void appendLE32(QByteArray& bytes, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((v >> (8 * i)) & 0xFF));
}

// A canonical 44-byte WAVE header for 16-bit PCM with the given fields, as stated (not checked).
inline QByteArray waveHeader(
    int channels, uint32_t samplerate, uint32_t dataBytes, int bits = 16, int formatTag = 1)
{
    QByteArray h("RIFF");
    appendLE32(h, 36 + dataBytes);
    h.append("WAVEfmt ");
    appendLE32(h, 16);
    appendLE16(h, formatTag);
    appendLE16(h, channels);
    appendLE32(h, samplerate);
    appendLE32(h, samplerate * uint32_t(channels * bits / 8));
    appendLE16(h, channels * bits / 8);
    appendLE16(h, bits);
    h.append("data");
    appendLE32(h, dataBytes);
    return h;
}

// The frequency of the strongest bin of the first power-of-two block of `samples`, Hz at `rate`.
inline double peakFrequency(const std::vector<float>& samples, double rate)
{
    size_t n = 1;
    while (n * 2 <= samples.size())
        n *= 2;
    std::vector<float> in(samples.begin(), samples.begin() + ptrdiff_t(n));
    std::vector<fftwf_complex> out(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(n), in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    size_t best = 1;
    double bestPower = -1;
    for (size_t k = 1; k < out.size(); ++k) {
        const double power = double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1];
        if (power > bestPower) {
            bestPower = power;
            best = k;
        }
    }
    return double(best) * rate / double(n);
}

// The samples of channel block `c`.
inline std::vector<float> block(const SoundContainer& sound, int c)
{
    const auto span = sound.channel(c);
    return {span.begin(), span.end()};
}

// The files in the folder of `path` (to see that a write left nothing behind).
inline QStringList filesBeside(const QString& path)
{
    return QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden);
}

inline std::vector<float> samplesOf(const SoundContainer& sound)
{
    return *sound.soundData();
}

} // namespace soundfixtures
