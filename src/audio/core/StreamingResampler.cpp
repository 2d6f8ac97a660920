/*
 * Converts a mono float stream block by block through one libsoxr state, whose filter history
 * carries over from one process() call to the next until clear(), and which stays null, turning
 * both calls into no-ops, when the rates can't be used.
 */
#include "audio/core/StreamingResampler.h"

#include <soxr.h>

#include <cmath>

StreamingResampler::StreamingResampler(double inputRate, double outputRate)
    : m_inputRate(inputRate)
    , m_outputRate(outputRate)
{
    // Written as !(x > 0) so that NaN is turned away as well as zero and negative rates.
    if (!(inputRate > 0) || !(outputRate > 0) || !std::isfinite(inputRate) || !std::isfinite(outputRate))
        return;
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // Medium quality: the ear hears the result; the render thread must keep up at 500 kHz input.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
    m_soxr = soxr_create(inputRate, outputRate, 1, &err, &io, &quality, nullptr);
    if (err) {
        soxr_delete(m_soxr);
        m_soxr = nullptr;
    }
}

StreamingResampler::~StreamingResampler()
{
    soxr_delete(m_soxr);
}

void StreamingResampler::clear()
{
    if (m_soxr)
        soxr_clear(m_soxr);
}

void StreamingResampler::process(const float* in, int64_t count, std::vector<float>& out)
{
    if (!m_soxr || count <= 0)
        return;
    // The expected output rounded up, plus 64 spare samples: 1000 samples from 500000 to 44100 Hz
    // give 88.2, so 89 + 64 = 153.
    const size_t room = size_t(std::ceil(double(count) * m_outputRate / m_inputRate)) + 64;
    if (m_scratch.size() < room)
        m_scratch.resize(room);
    size_t used = 0;
    size_t done = 0;
    soxr_process(m_soxr, in, size_t(count), &used, m_scratch.data(), room, &done);
    out.insert(out.end(), m_scratch.begin(), m_scratch.begin() + int64_t(done));
}
