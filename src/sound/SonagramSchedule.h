#pragma once
// The frame schedule every sonagram renderer follows, and the loop that feeds each frame's dB
// spectrum to a renderer. Internal to the renderers.

#include "sound/PowerSpectrum.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sonagram {

// No image is wider than this many columns: the hop grows instead.
constexpr int64_t maxColumns = 30000;

enum class HopRounding { truncate, ceiling };

struct FrameSchedule {
    int64_t hop = 0;      // samples between frame starts
    int64_t columns = 0;  // columns the range asks for
    int64_t firstPos = 0; // first frame's index into the samples
    int64_t frames = 0;   // frames that fit: the image width
    int rows = 0;         // N / 2
};

// hop = (1 − overlap) · frameSize in single precision, truncated or taken up; 0 for a NaN.
int64_t hopFor(float overlap, int frameSize, HopRounding rounding);

// Frames of `frameSize` samples from max(start, 0) every hop while a frame lies within the range
// and ends before the last sample of the array. `fftSize` sets the rows. No frames (frames 0) when
// there is no length, the hop is below 1, or fftSize is not a power of two of at least 2.
FrameSchedule frameSchedule(int64_t sampleCount, int64_t start, std::optional<int64_t> length, int fftSize,
                            int frameSize, float overlap, HopRounding rounding, bool capColumns);

// Runs onFrame(column, const float* dB) for each frame of `schedule`: the frame of frameSize
// samples times `window`, placed at `padOffset` in an N-point zero frame (frameSize = N and
// padOffset 0 for plain frames), as dB values of bins 0 … N/2 − 1. Returns false when cancelled.
template <typename OnFrame>
bool forEachSpectrum(std::span<const float> samples, const FrameSchedule& schedule, int fftSize,
                     const std::vector<float>& window, int padOffset, const std::atomic<bool>* cancel,
                     OnFrame&& onFrame)
{
    PowerSpectrum spectrum(fftSize);
    std::vector<float> levels(static_cast<size_t>(spectrum.bins()));
    const int frameSize = int(window.size());
    float* input = spectrum.input();
    const bool padded = frameSize != spectrum.size();
    int64_t pos = schedule.firstPos;
    for (int64_t column = 0; column < schedule.frames; ++column) {
        // Advanced only before a frame that exists, so a huge hop never overflows.
        if (column > 0)
            pos += schedule.hop;
        if (cancel && (column & 31) == 0 && cancel->load(std::memory_order_relaxed))
            return false;
        if (padded)
            spectrumkernels::multiply(samples.data() + pos, window.data(), frameSize, input + padOffset);
        else
            spectrum.loadWindowed(samples.data() + pos, window.data());
        spectrum.compute(levels.data());
        onFrame(column, static_cast<const float*>(levels.data()));
    }
    return true;
}

// Collects the columns of a few frames and writes them into an image row by row: one frame's
// column is a stride apart in every row, so writing whole blocks keeps the stores together.
template <typename Pixel>
class ColumnWriter {
public:
    // `bits` is the image's first pixel, `stride` its row length in pixels; rows from `firstRow`
    // on are written.
    ColumnWriter(Pixel* bits, ptrdiff_t stride, int rows, int firstRow)
        : m_bits(bits), m_stride(stride), m_rows(rows), m_firstRow(firstRow), m_block(size_t(blockSize) * size_t(rows))
    {
    }

    // The slot of `column` (rows values, bin r at index r); columns come in order from 0.
    Pixel* column(int64_t column)
    {
        if (m_count == blockSize)
            flush();
        if (m_count == 0)
            m_firstColumn = column;
        return m_block.data() + size_t(m_count++) * size_t(m_rows);
    }

    // Writes the collected columns; call once after the last column.
    void flush()
    {
        for (int r = m_firstRow; r < m_rows; ++r) {
            Pixel* dst = m_bits + r * m_stride + m_firstColumn;
            const Pixel* src = m_block.data() + r;
            for (int f = 0; f < m_count; ++f)
                dst[f] = src[size_t(f) * size_t(m_rows)];
        }
        m_count = 0;
    }

private:
    static constexpr int blockSize = 16;
    Pixel* m_bits;
    ptrdiff_t m_stride;
    int m_rows;
    int m_firstRow;
    std::vector<Pixel> m_block;
    int m_count = 0;
    int64_t m_firstColumn = 0;
};

} // namespace sonagram
