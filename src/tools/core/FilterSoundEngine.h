#pragma once
// The computation behind the filter sheet: a band-, low- or high-pass over the active channel (or
// its selection) by one of three methods: the direct biquad recursion in double precision, the
// same biquad in single precision over zero-padded blocks of 1024 samples with overlap-add, and a
// 1024-point DCT per block weighted by a gain curve. Every run works on a copy of the sound and
// either returns the filtered copy or the alert that refused it; no sample it writes is NaN or
// infinite. Plain functions; any thread (the block methods run as a document job).

#include "sound/Biquad.h"
#include "sound/EqualizationMode.h"
#include "sound/FFTSetupCache.h"
#include "sound/SoundContainer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace filtersound {

using FilterAlert = SoundContainer::FilterAlert;

// The sheet's tabs and popup items, in their order.
enum class FilterKind { bandPass = 0, lowPass = 1, highPass = 2 };
enum class FilterMethod { direct = 0, blockBiquad = 1, blockDCT = 2 };

// The sheet's fields, Hz and Q, as read (a field without a number reads 0).
struct FilterFields {
    double bpLower = 0;
    double bpUpper = 0;
    double lpLower = 0;
    double lpBandwidth = 0;
    double hpLower = 0;
    double hpBandwidth = 0;
};

struct FilterRequest {
    FilterKind kind = FilterKind::bandPass;
    FilterMethod method = FilterMethod::direct;
    FilterFields fields;
    bool selectionOnly = false;
    std::optional<int64_t> selectionStart;
    std::optional<int64_t> selectionSize;
};

// The alerts of the sheet.
FilterAlert negativeFrequencyAlert();   // "Negative filter frequency"
FilterAlert frequencyTooHighAlert();    // "Filter frequency too high"
FilterAlert invalidSettingsAlert();     // "Filter settings invalid"

// Coefficients of the chosen tab at rate fs (Hz). The band pass has its centre at
// upper − (upper − lower) / 2 and the relative width (upper − lower) / centre.
Biquad bandPassCoefficients(double lower, double upper, double fs);
Biquad coefficients(FilterKind kind, const FilterFields& fields, double fs);

// The refusal of a request at rate fs, or none. Every method refuses a negative frequency, a Q
// that is not above 0 and a value that is NaN; the biquad methods also refuse an upper edge or
// cut-off at or above fs / 2 (the recursion is unstable there) and coefficients that are not
// finite; the DCT method refuses a frequency whose bin lies beyond the integer range.
std::optional<FilterAlert> check(const FilterRequest& request, double fs);

// A frequency's DCT bin, f / fs × 2048 cut towards zero; none when it is not a finite number
// within the range of int.
std::optional<int> dctBin(double frequency, double fs);
// 2048 gains per DCT coefficient (the upper 1024 are 0), ramps 10 bins wide; none for a bin out of
// range.
std::optional<std::vector<float>> dctMultiplier(FilterKind kind, const FilterFields& fields,
                                                double fs);

// Samples [begin, end) of the planar buffer.
struct SampleRange {
    int64_t begin = 0;
    int64_t end = 0;
};
// The range a run writes: the active channel's block, or the selection within it (limited to
// the block). None when the active channel has no block in the buffer.
std::optional<SampleRange> filterRange(const SoundContainer& sound, bool selectionOnly,
                                       std::optional<int64_t> selectionStart,
                                       std::optional<int64_t> selectionSize);

// The single-precision biquad of the block method; its delay state carries from call to call.
class BlockBiquad {
public:
    explicit BlockBiquad(const Biquad& c);
    void process(std::span<float> values);

private:
    float m_b0, m_b1, m_b2, m_a1, m_a2;
    float m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

// Filters one block of 2048 values (the block in the first half, zeros behind) in place with the
// DCT gains: the upper half comes back as zeros.
struct DCTWork {
    FFTWBuffer<float> input {1024};
    FFTWBuffer<float> coefficients {1024};
    FFTWBuffer<float> output {1024};
};
void dctFilterBlock(std::span<const float> multiplier, std::span<float, 2048> block, DCTWork& work);

// The direct method: the recursion runs from index 0 over the unfiltered samples up to the end of
// `range`; only outputs inside the range are stored. Outputs below 1e-6 in magnitude become 0.
void directBiquad(std::span<float> data, SampleRange range, const Biquad& c);

// The block method over `range`: blocks of 1024 start every 1024 samples while the start lies
// below range end − 2049, each zero-padded to 2048, filtered by `mode`, the tail of the previous
// block added to its head. False when cancelled.
bool blockFilter(std::span<float> data, SampleRange range, EqualizationMode mode,
                 BlockBiquad* biquad, std::span<const float> multiplier,
                 const std::atomic<bool>* cancel = nullptr);

struct FilterOutcome {
    // The filtered copy (code 1); without an alert and without a sound the run was cancelled.
    std::optional<SoundContainer> sound;
    std::optional<FilterAlert> alert;
};
// Checks and runs a request on a copy of `sound`. A result with a sample that is not finite is
// refused with invalidSettingsAlert(), leaving the sound as it was.
FilterOutcome run(const SoundContainer& sound, const FilterRequest& request,
                  const std::atomic<bool>* cancel = nullptr);

} // namespace filtersound
