#pragma once
// The frame schedule every sonagram renderer follows, and the loop that feeds each frame's dB
// spectrum to a renderer. Internal to the renderers.

#include "sound/PowerSpectrum.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Runs onFrame(column, PowerSpectrum& spectrum) for each frame of `schedule`, the spectrum's
// input holding the frame of frameSize samples times `window`, placed at `padOffset` in an N-point
// zero frame (frameSize = N and padOffset 0 for plain frames). Returns false when cancelled.
template <typename OnFrame>
bool forEachFrame(std::span<const float> samples, const FrameSchedule& schedule, int fftSize,
                  const std::vector<float>& window, int padOffset, const std::atomic<bool>* cancel,
                  OnFrame&& onFrame)
{
    PowerSpectrum spectrum(fftSize);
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
        onFrame(column, spectrum);
    }
    return true;
}

// As forEachFrame, with onFrame(column, const float* dB) given the dB values of bins 0 … N/2 − 1.
template <typename OnFrame>
bool forEachSpectrum(std::span<const float> samples, const FrameSchedule& schedule, int fftSize,
                     const std::vector<float>& window, int padOffset, const std::atomic<bool>* cancel,
                     OnFrame&& onFrame)
{
    std::vector<float> levels(static_cast<size_t>(fftSize / 2));
    return forEachFrame(samples, schedule, fftSize, window, padOffset, cancel,
                        [&](int64_t column, PowerSpectrum& spectrum) {
        spectrum.compute(levels.data());
        onFrame(column, static_cast<const float*>(levels.data()));
    });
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
        int r = m_firstRow;
        if constexpr (sizeof(Pixel) == 1) {
            // A full block of bytes goes 16 rows at a time through a 16 × 16 transpose.
            if (m_count == blockSize) {
                for (; r + 16 <= m_rows; r += 16)
                    transposeTile(r);
            }
        }
        for (; r < m_rows; ++r) {
            Pixel* dst = m_bits + r * m_stride + m_firstColumn;
            const Pixel* src = m_block.data() + r;
            for (int f = 0; f < m_count; ++f)
                dst[f] = src[size_t(f) * size_t(m_rows)];
        }
        m_count = 0;
    }

private:
    static constexpr int blockSize = 16;

    // Rows r … r + 15 of the 16 collected byte columns: four rounds of interleaving vector i with
    // vector i + 8 turn 16 columns of 16 bytes into 16 rows.
    void transposeTile(int r)
    {
        typedef uint8_t V __attribute__((vector_size(16)));
        V v[16];
#pragma GCC unroll 16
        for (int f = 0; f < 16; ++f)
            std::memcpy(&v[f], m_block.data() + size_t(f) * size_t(m_rows) + size_t(r), 16);
#pragma GCC unroll 4
        for (int round = 0; round < 4; ++round) {
            V w[16];
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) {
                w[2 * i] = __builtin_shufflevector(v[i], v[i + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22,
                                                   7, 23);
                w[2 * i + 1] = __builtin_shufflevector(v[i], v[i + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13,
                                                       29, 14, 30, 15, 31);
            }
            for (int i = 0; i < 16; ++i)
                v[i] = w[i];
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
            std::memcpy(m_bits + (r + i) * m_stride + m_firstColumn, &v[i], 16);
    }

    Pixel* m_bits;
    ptrdiff_t m_stride;
    int m_rows;
    int m_firstRow;
    std::vector<Pixel> m_block;
    int m_count = 0;
    int64_t m_firstColumn = 0;
};

} // namespace sonagram
