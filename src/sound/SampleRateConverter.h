#pragma once
// SampleRateConverter: converts one channel of float samples between two rates with libsoxr
// (linear phase, 20-bit quality), the whole channel in large blocks. Holds no state between calls;
// any thread may use it.

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class SampleRateConverter {
public:
    // Rates in Hz; both must be positive for convert() to succeed.
    SampleRateConverter(double inputRate, double outputRate);

    // The number of samples convert() gives for `inputLength` samples: round(length × out / in).
    int64_t outputLength(int64_t inputLength) const;

    // The converted channel, aligned with the input (the filter delay is taken out). No value on
    // failure, with the reason in `error`.
    std::optional<std::vector<float>> convert(std::span<const float> input, QString* error) const;

private:
    double m_inputRate;
    double m_outputRate;
};
