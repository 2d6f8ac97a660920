/*
 * Resamples one channel by feeding soxr blocks of input and then draining its filter, with all
 * output going into one growing vector. The expected length is worked out first, to refuse
 * oversized results and to size that vector. Each call creates its own resampler, and a failure at
 * any step returns no value, dropping the output made so far.
 */
#include "sound/SampleRateConverter.h"

#include "sound/Checked.h"

#include <soxr.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Input handed to soxr per call: large enough that call overhead vanishes, small enough that the
// output block stays in cache-friendly sizes.
constexpr size_t kInputBlock = size_t(1) << 20;

// Lets unique_ptr free the resampler on every return path, the failures in mid-stream included.
struct SoxrDeleter {
    void operator()(soxr* s) const { soxr_delete(s); }
};

} // namespace

SampleRateConverter::SampleRateConverter(double inputRate, double outputRate)
    : m_inputRate(inputRate)
    , m_outputRate(outputRate)
{
}

int64_t SampleRateConverter::outputLength(int64_t inputLength) const
{
    const double ratio = sonvexa::safeDivide(m_outputRate, m_inputRate);
    return sonvexa::checkedInt<int64_t>(std::round(double(inputLength) * ratio));
}

std::optional<std::vector<float>> SampleRateConverter::convert(
    std::span<const float> input, QString* error) const
{
    auto fail = [error](const QString& text) -> std::optional<std::vector<float>> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    // The negated comparisons also reject NaN, for which every ordered comparison is false.
    if (!(m_inputRate > 0) || !(m_outputRate > 0) || !std::isfinite(m_inputRate)
        || !std::isfinite(m_outputRate))
        return fail(QStringLiteral("invalid sample rate"));

    // Checked before the allocation it sizes: 1000 samples from 44100 to 48000 Hz give 1088, hence
    // room for 1152 floats.
    const int64_t expected = outputLength(int64_t(input.size()));
    if (expected < 0 || expected > int64_t(std::numeric_limits<int32_t>::max()))
        return fail(QStringLiteral("result too long"));

    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_LINEAR_PHASE);
    std::unique_ptr<soxr, SoxrDeleter> resampler(
        soxr_create(m_inputRate, m_outputRate, 1, &err, &io, &quality, nullptr));
    if (err || !resampler)
        return fail(QString::fromUtf8(err ? err : "soxr_create failed"));

    // A little room beyond the expected length: soxr ends on its own rounding of the last sample.
    std::vector<float> out(size_t(expected) + 64);
    size_t produced = 0;
    size_t consumed = 0;
    // Keeps at least 1024 samples free before each call, so that zero output never just means a
    // full buffer. Resizing may move the data, so the output pointer is taken anew after it.
    auto grow = [&] {
        if (out.size() - produced < 1024)
            out.resize(out.size() + 4096);
    };
    while (consumed < input.size()) {
        grow();
        const size_t ilen = std::min(kInputBlock, input.size() - consumed);
        size_t idone = 0, odone = 0;
        err = soxr_process(resampler.get(), input.data() + consumed, ilen, &idone,
            out.data() + produced, out.size() - produced, &odone);
        if (err)
            return fail(QString::fromUtf8(err));
        if (idone == 0 && odone == 0)
            return fail(QStringLiteral("converter made no progress"));
        // soxr may take less than it was offered; the next pass offers the rest again.
        consumed += idone;
        produced += odone;
    }
    // End of input: drain what the filter still holds.
    for (;;) {
        grow();
        size_t odone = 0;
        err = soxr_process(resampler.get(), nullptr, 0, nullptr, out.data() + produced,
            out.size() - produced, &odone);
        if (err)
            return fail(QString::fromUtf8(err));
        // Null input marks the end of the stream; the drain is complete once a call with free room
        // yields nothing.
        if (odone == 0)
            break;
        produced += odone;
    }
    // Drops the spare room, leaving only samples soxr wrote.
    out.resize(produced);
    return out;
}
