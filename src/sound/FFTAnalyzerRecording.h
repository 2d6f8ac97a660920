#pragma once
// FFTAnalyzerRecording: the FFT engine of the live recorder's scrolling colour sonagram. One shared
// instance per process (shared()), never released.
//
// liveSonagram runs on the recorder's background thread; several may run at once, as the FFT plans
// are only read. liveSonaGain is written by the recorder and read once per image.

#include <QImage>

#include <atomic>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

class FFTAnalyzerRecording {
public:
    static FFTAnalyzerRecording& shared();

    // dB offset added to every live sonagram value.
    float liveSonaGain() const { return m_liveSonaGain.load(std::memory_order_relaxed); }
    void setLiveSonaGain(float gain) { m_liveSonaGain.store(gain, std::memory_order_relaxed); }

    // Types 1 … 6 as the document's windows; every other type (7 and 8 too) rectangular. With the
    // gain in dB.
    static std::pair<std::vector<float>, float> windowFunction(int size, int type);

    // The dB spectrum (count/2 values on the system's scale) of the first 2^floor(log2 count)
    // samples; empty below 2 samples.
    static std::vector<float> spectrum(std::span<const float> samples, int count);

    // A colour image of the range (bin b in row b, row 0 black), coloured from "SonaBright" by
    // level, window gain taken off and liveSonaGain added. fftSize must be 256, 512 or 1024. Null
    // when no frame fits or the arguments are out of those limits.
    QImage liveSonagram(std::span<const float> samples, int64_t start, int64_t length, int fftSize, int window,
                        float overlap) const;

    ~FFTAnalyzerRecording();

private:
    FFTAnalyzerRecording();
    std::atomic<float> m_liveSonaGain{0.0f};
};
