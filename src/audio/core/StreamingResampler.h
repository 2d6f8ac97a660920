#pragma once
// StreamingResampler: a libsoxr stream from one rate to another, fed block by block; the output of
// each block is appended to a caller's vector. Used on the audio thread; no allocation beyond the
// output vector's growth.

#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

class StreamingResampler {
public:
    // Rates in Hz; an invalid pair gives a resampler whose isValid() is false.
    StreamingResampler(double inputRate, double outputRate);
    ~StreamingResampler();
    StreamingResampler(const StreamingResampler&) = delete;
    StreamingResampler& operator=(const StreamingResampler&) = delete;

    bool isValid() const { return m_soxr != nullptr; }
    double inputRate() const { return m_inputRate; }
    // Forgets the input held back for filtering: the next block starts a new stream.
    void clear();
    // Appends the output that `count` more input samples give.
    void process(const float* in, int64_t count, std::vector<float>& out);

private:
    soxr* m_soxr = nullptr;
    double m_inputRate;
    double m_outputRate;
    std::vector<float> m_scratch;
};
