#include "calls/QZCallFinder.h"

#include "calls/FloatText.h"
#include "sound/Checked.h"

#include <QDebug>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

using sonvexa::checkedInt;

// Sums of the crossing records (times t, periods p) of any window, from prefix sums kept per
// chunk of 512 records relative to the chunk's first time, so that rounding stays far below what
// the test needs. They give a window's fit error to far better than 1e-6 samples² and serve only
// to skip the exact fit of the windows that plainly fail the error limit, as most windows in noise
// do; a window over more than two chunks is not judged here.
class QZCallFinder::WindowSums {
public:
    static constexpr int64_t chunkBits = 9;

    void build(const float* t, const float* p, int64_t count)
    {
        m_prefix.resize(size_t(count));
        m_origin.resize(size_t((count >> chunkBits) + 1));
        Sums run;
        for (int64_t j = 0; j < count; ++j) {
            if ((j & ((int64_t(1) << chunkBits) - 1)) == 0) {
                run = Sums();
                m_origin[size_t(j >> chunkBits)] = t[j];
            }
            const double x = double(t[j]) - m_origin[size_t(j >> chunkBits)];
            const double y = p[j];
            run.n += 1;
            run.x += x;
            run.xx += x * x;
            run.y += y;
            run.yy += y * y;
            run.xy += x * y;
            m_prefix[size_t(j)] = run;
        }
    }

    // Whether the mean squared error of the least-squares line of records lo … hi certainly
    // exceeds `limit`; false when the window has no line or spans too many chunks.
    bool errorAbove(int64_t lo, int64_t hi, double limit) const
    {
        const int64_t cl = lo >> chunkBits, ch = hi >> chunkBits;
        Sums w;
        if (cl == ch) {
            w = m_prefix[size_t(hi)];
            if ((lo & ((int64_t(1) << chunkBits) - 1)) != 0)
                w.subtract(m_prefix[size_t(lo - 1)]);
        } else if (ch == cl + 1) {
            // The part in the first chunk, moved to the second chunk's origin, plus the rest.
            w = m_prefix[size_t((ch << chunkBits) - 1)];
            if ((lo & ((int64_t(1) << chunkBits) - 1)) != 0)
                w.subtract(m_prefix[size_t(lo - 1)]);
            w.shift(m_origin[size_t(cl)] - m_origin[size_t(ch)]);
            w.add(m_prefix[size_t(hi)]);
        } else {
            return false;
        }
        const double n = w.n;
        const double nSxx = n * w.xx - w.x * w.x;
        if (!(n >= 2 && nSxx > 0))
            return false;
        const double nSxy = n * w.xy - w.x * w.y;
        const double nSyy = n * w.yy - w.y * w.y;
        // mse = (nSyy − nSxy² / nSxx) / n², compared without dividing.
        return nSyy * nSxx - nSxy * nSxy > limit * n * n * nSxx;
    }

private:
    struct Sums {
        double n = 0, x = 0, xx = 0, y = 0, yy = 0, xy = 0;
        void subtract(const Sums& o)
        {
            n -= o.n;
            x -= o.x;
            xx -= o.xx;
            y -= o.y;
            yy -= o.yy;
            xy -= o.xy;
        }
        void add(const Sums& o)
        {
            n += o.n;
            x += o.x;
            xx += o.xx;
            y += o.y;
            yy += o.yy;
            xy += o.xy;
        }
        // The same records measured from an origin `delta` earlier.
        void shift(double delta)
        {
            xx += 2 * delta * x + n * delta * delta;
            xy += delta * y;
            x += n * delta;
        }
    };
    std::vector<Sums> m_prefix;
    std::vector<double> m_origin;
};

QZCallFinder::~QZCallFinder() = default;
QZCallFinder::QZCallFinder(QZCallFinder&&) noexcept = default;
QZCallFinder& QZCallFinder::operator=(QZCallFinder&&) noexcept = default;

QZCallFinder::QZCallFinder(const CallFinderParameters& parameters)
    : m_windowSums(std::make_unique<WindowSums>())
{
    setDefaultsWithForce(parameters, false);
}

void QZCallFinder::setDefaultsWithForce(const CallFinderParameters& p, bool force)
{
    // The conversions use the samples per ms of this moment (500 for a new finder) and are not
    // redone when the rate changes later: stored measurements were all made that way.
    const double sF = m_sampleFactor;
    m_zcmse = p.zcmse.value_or(2.0);
    m_zcwindowsize = !force && p.zcwindowsize ? sF * (*p.zcwindowsize / 1000) : 0.3 * sF;
    m_srwindowsize = !force && p.srwindowsize ? sF * (*p.srwindowsize / 1000) : 0.2 * sF;
    m_smooth = p.smooth.value_or(2.0);
    m_samplehi = p.samplehi.value_or(200);
    m_zfthreshold = p.zfthreshold.value_or(0.015625);
    m_mincalldist = checkedInt<int64_t>(double(p.mincalldist.value_or(50)) * sF);
    m_mincalllength = p.mincalllength.value_or(0.75);
    m_backmse = p.backmse.value_or(0.16);
    m_formse = p.formse.value_or(0.06);
    m_mincallint = p.mincallint ? *p.mincallint * sF : 1.1 * sF;
    m_srahead = p.srahead.value_or(8);
    m_hystThres = p.hystThres ? *p.hystThres / 100 : 0.4;
    m_useHyst = p.useHyst.value_or(true);
    m_ampThres = p.ampThres ? *p.ampThres / 100 : 0.003;
    m_useAdaptiveMSE = p.useAdaptiveMSE;
    m_useAdaptiveHysterese = p.useAdaptiveHysterese;
    m_adaptiveHystereseFactor = p.adaptiveHystereseFactor;
}

namespace {

// Bit i set when events[i] is not 0, for the first `count` (at most 64) bytes.
uint64_t eventMask(const uint8_t* events, int64_t count)
{
    uint64_t mask = 0;
#if defined(__SSE2__)
    if (count == 64) {
        const __m128i zero = _mm_setzero_si128();
        for (int q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(events + 16 * q));
            const auto isZero = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
            mask |= uint64_t(~isZero & 0xFFFFu) << (16 * q);
        }
        return mask;
    }
#endif
    for (int64_t i = 0; i < count; ++i)
        mask |= uint64_t(events[i] != 0) << i;
    return mask;
}

// samplerate × delayFactor / 1000, or no value when it is not a usable rate: below one sample per
// ms every step of 0.1 ms would be 0 samples long and the curve sampling could not advance.
std::optional<int> samplesPerMs(int samplerate, int delayFactor)
{
    const int64_t f = int64_t(samplerate) * delayFactor / 1000;
    if (f < 1 || f > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(f);
}

} // namespace

void QZCallFinder::setSamplerate(int samplerate)
{
    m_samplerate = samplerate;
    if (samplerate <= 0)
        return;
    if (const auto f = samplesPerMs(m_samplerate, m_delayFactor)) {
        m_sampleFactor = *f;
        m_time_correct = 1.0 / *f;
    }
}

void QZCallFinder::setDelayFactor(int delayFactor)
{
    m_delayFactor = delayFactor;
    if (delayFactor <= 0)
        return;
    if (const auto f = samplesPerMs(m_samplerate, m_delayFactor)) {
        m_sampleFactor = *f;
        m_time_correct = 1.0 / *f;
    }
}

bool QZCallFinder::takeSnapshot()
{
    m_samples.reset();
    if (!m_delegate)
        return false;
    const std::optional<SoundContainer> sound = m_delegate->mySoundContainer();
    if (!sound)
        return false;
    m_samples = sound->soundData();
    return m_samples != nullptr;
}

bool QZCallFinder::ensureSamples()
{
    if (!m_samples && !takeSnapshot())
        return false;
    // The range never reaches beyond the samples there are, whatever the header claimed.
    const auto size = int64_t(m_samples->size());
    m_sampleStart = std::clamp<int64_t>(m_sampleStart, 0, size);
    m_sampleCount = std::clamp<int64_t>(m_sampleCount, 0, size - m_sampleStart);
    return true;
}

bool QZCallFinder::cancelled()
{
    if (m_cancel && m_cancel->load(std::memory_order_relaxed))
        m_cancelled = true;
    return m_cancelled;
}

// --- Run
// -------------------------------------------------------------------------------------------

std::vector<CallMeasurements> QZCallFinder::runCallFinder(int64_t start, int64_t count, bool debug)
{
    m_sampleCount = count;
    m_sampleStart = start;
    m_dataArray.clear();
    searchPreparedRange(debug);
    return m_dataArray;
}

void QZCallFinder::searchPreparedRange(bool debug)
{
    m_cancelled = false;
    if (!ensureSamples()) {
        m_dataArray.clear();
        return;
    }
    computeOffset();
    computeZeroThreshold();
    clampZeroThreshold();
    scanForCalls(debug);
    if (m_cancelled) {
        m_dataArray.clear();
        return;
    }
    measureNoiseBetweenCalls();
    postProcessCalls();
    if (m_progress)
        m_progress(1.0);
}

void QZCallFinder::computeOffset()
{
    const int64_t c = std::min<int64_t>(m_sampleCount, 500000);
    if (c <= 0 || !ensureSamples()) {
        m_offset = 0;
        return;
    }
    const float* data = m_samples->data() + m_sampleStart;
    double sum = 0;
    for (int64_t i = 0; i < c; ++i)
        sum += data[i];
    m_offset = float(sum / double(c));
}

namespace {
// The level that nine in ten windows reach: that of the quiet ones, not of those that hold a call.
double quietLevel(std::vector<float> levels)
{
    if (levels.empty())
        return 0;
    const auto tenth = levels.begin() + ptrdiff_t(levels.size() / 10);
    std::nth_element(levels.begin(), tenth, levels.end());
    return *tenth;
}
} // namespace

void QZCallFinder::measureNoiseWindows()
{
    m_windowRms.clear();
    m_windowNoise.clear();
    m_windowStep = 1;
    m_noiseLevel = 0;
    if (!ensureSamples())
        return;
    const int64_t n = std::min<int64_t>(m_sampleCount, 250000);
    const int64_t step = std::max<int64_t>(n / 10, 1);
    m_windowStep = step;
    const float* data = m_samples->data() + m_sampleStart;
    const double off = m_offset;
    for (int64_t p = 0; p < m_sampleCount - 1001; p += step) {
        double sum = 0, sumSquares = 0;
        for (int64_t i = p; i < p + 1000; ++i) {
            sum += double(data[i]);
            sumSquares += double(data[i]) * double(data[i]);
        }
        m_windowRms.push_back(float(std::sqrt(sumSquares / 1000)));
        const double centredSquares = sumSquares - 2 * off * sum + 1000 * off * off;
        m_windowNoise.push_back(float(std::sqrt(std::max(centredSquares, 0.0) / 1000)));
    }
    // Before the scan every window counts: a recording of long or dense calls (a call in most
    // windows) still has some quiet ones between them.
    m_noiseLevel = quietLevel(m_windowNoise);
}

void QZCallFinder::measureNoiseBetweenCalls()
{
    if (m_windowNoise.empty())
        return;
    // Every piece the scan measured, before length and distance rules drop any: a window that
    // overlaps one holds sound of a call.
    std::vector<std::pair<double, double>> pieces;
    pieces.reserve(m_dataArray.size());
    for (const CallMeasurements& c : m_dataArray) {
        const double begin = double(c.value(CallValue::Startsample)) - double(m_sampleStart);
        pieces.emplace_back(begin, begin + std::max(0.0, double(c.value(CallValue::Sizesample))));
    }
    std::sort(pieces.begin(), pieces.end());
    std::vector<float> quiet;
    size_t next = 0;
    double reach = -std::numeric_limits<double>::infinity(); // end of the pieces begun so far
    for (size_t w = 0; w < m_windowNoise.size(); ++w) {
        const double begin = double(int64_t(w) * m_windowStep);
        const double end = begin + 1000;
        while (next < pieces.size() && pieces[next].first < end)
            reach = std::max(reach, pieces[next++].second);
        if (!(reach > begin))
            quiet.push_back(m_windowNoise[w]);
    }
    // With calls (or noise taken for calls) in every window, the estimate of all windows stays.
    if (!quiet.empty())
        m_noiseLevel = quietLevel(std::move(quiet));
}

double QZCallFinder::thresholdBelowNoiseDb() const
{
    if (!(m_noiseLevel > 0) || !(m_zfthreshold > 0) || m_zfthreshold >= m_noiseLevel)
        return 0;
    return 20 * std::log10(m_noiseLevel / m_zfthreshold);
}

void QZCallFinder::computeZeroThreshold()
{
    measureNoiseWindows();
    const int64_t n = std::min<int64_t>(m_sampleCount, 250000);
    bool estimated = false;
    // Sampling rates below 4 kHz can pass the length test without a single window: those keep
    // the fixed threshold.
    if (m_useHyst && 300 * int64_t(m_sampleFactor) < n && !m_windowRms.empty()) {
        std::vector<float> rms = m_windowRms;
        std::sort(rms.begin(), rms.end());
        float sum = 0;
        for (size_t i = 0; i + 1 < rms.size(); ++i)
            sum += rms[i];
        m_zeroThres = m_hystThres * 1.5 * (double(sum) / double(rms.size()));
        estimated = true;
    }
    if (!estimated)
        m_zeroThres = m_ampThres;
    if (m_zeroThres > m_zfthreshold)
        m_zeroThres = 0.0003;
}

void QZCallFinder::clampZeroThreshold()
{
    if (m_zeroThres < 0.001)
        m_zeroThres = 0;
}

// --- Block scan
// ------------------------------------------------------------------------------------

int QZCallFinder::scanForCalls(bool debug)
{
    if (!ensureSamples())
        return int(m_dataArray.size());
    const int64_t end
        = std::min<int64_t>(m_sampleStart + m_sampleCount, int64_t(m_samples->size()));
    const float level = float(std::trunc(m_zfthreshold * 32768) / 32768);
    // Bounded far beyond any recording, so that the arithmetic on it cannot overflow.
    const int64_t minDist
        = std::clamp<int64_t>(m_mincalldist, -(int64_t(1) << 40), int64_t(1) << 40);
    int64_t L = 30 * int64_t(m_sampleFactor);
    if (m_sampleFactor > 0 && L >= minDist)
        L = minDist - 500;
    const float smoothLimit = float(m_smooth);
    const float off = m_offset;
    const float* data = m_samples->data();

    bool open = false;
    int fail = 0;
    int64_t openPos = 0;
    int64_t lastEnd = 0;
    int64_t blocksSinceProgress = 0;
    double reported = 0;
    std::array<int, 250> iv {};

    int64_t b = m_sampleStart;
    for (;;) {
        if (cancelled())
            break;
        if (b >= end - 251) {
            // A candidate still open at the end of the range (a call running up to the last
            // samples, or noise above the detection level that never lets a block fail) is
            // measured like any other. When that measurement stopped at a call before the end
            // (at most 199 segments are measured at once), the scan goes on after that call.
            if (!open)
                break;
            const int64_t r = measureCall(openPos, end - 1, debug);
            lastEnd = r;
            open = false;
            fail = 0;
            if (r == 0)
                break;
            b = r + 250;
            continue;
        }
        if (m_progress && ++blocksSinceProgress >= 2048) {
            // The scan may step back to just after a measured call; progress never does.
            blocksSinceProgress = 0;
            const double done
                = double(b - m_sampleStart) / double(std::max<int64_t>(m_sampleCount, 1));
            if (done > reported)
                m_progress(reported = done);
        }

        // Upward crossings of the detection level and the intervals between them, in this block.
        // Counting them first needs no branch; only a block with enough of them to be judged
        // (7 intervals) is walked again for the intervals.
        const float* p = data + b;
        int crossings = 0;
        for (int j = 0; j < 250; ++j)
            crossings += int(p[j] - off <= level) & int(level < p[j + 1] - off);
        int m = 0;
        int64_t S = 0;
        if (crossings >= 8) {
            int prev = -1;
            for (int j = 0; j < 250; ++j) {
                if (p[j] - off <= level && level < p[j + 1] - off) {
                    if (prev >= 0) {
                        iv[size_t(m++)] = j - prev;
                        S += j - prev;
                    }
                    prev = j;
                }
            }
        } else {
            m = std::max(crossings - 1, 0);
        }

        bool closeNow = false;
        const auto countFailure = [&] {
            if (!open)
                return;
            if (fail < 2)
                ++fail;
            else
                closeNow = true;
        };
        if (m < 7) {
            countFailure();
        } else {
            float sum = 0;
            for (int k = 0; k <= m - 4; ++k)
                sum += float(std::abs(iv[size_t(k)] - 2 * iv[size_t(k) + 1] + iv[size_t(k) + 2]));
            const float w = sum / float(m - 3);
            const bool good = smoothLimit >= w && S >= m_samplehi;
            const bool failing = w > smoothLimit && S < m_samplehi;
            if (good && !open) {
                openPos = std::max({b - 15000, m_sampleStart, int64_t(1)});
                if (!m_dataArray.empty()) {
                    const CallMeasurements& last = m_dataArray.back();
                    openPos = std::max(openPos,
                        checkedInt<int64_t>(last.value(CallValue::Startsample)
                            + last.value(CallValue::Sizesample)));
                }
                fail = 0;
                if (lastEnd != 0 && openPos < lastEnd)
                    openPos = lastEnd + 1;
                open = true;
            }
            if (failing)
                countFailure();
        }

        if (!closeNow) {
            b += 250;
            continue;
        }
        const int64_t e = b + L >= end ? end - 1 : b + L;
        const int64_t r = measureCall(openPos, e, debug);
        lastEnd = r;
        open = false;
        fail = 0;
        // Without a call the scan goes on after the measured range, and never back before this
        // block: a minimum call interval under 1 ms makes that range end before the block.
        b = (r != 0 ? r : std::max(e, b)) + 250;
    }
    return int(m_dataArray.size());
}

// --- Period track
// ----------------------------------------------------------------------------------

int64_t QZCallFinder::measureCall(int64_t first, int64_t last, bool debug)
{
    m_zcTimeData.clear();
    m_zcFreqData.clear();
    if (!ensureSamples() || m_samples->empty())
        return 0;
    const auto size = int64_t(m_samples->size());
    first = std::clamp<int64_t>(first, 0, size - 1);
    last = std::clamp<int64_t>(last, 0, size - 1);

    // Crossing times are 32-bit: kept relative to the candidate's first sample they stay exact to a
    // fraction of a sample anywhere in a long recording (absolute positions lose the fraction past
    // 2^23 samples, about 17 s at 500 kHz, and the calls there came out wrong).
    m_trackOrigin = first;
    const int64_t crossings = first < last ? detectCrossings(first, last) : 0;
    if (crossings < 2)
        return 0;
    trackPeriods(m_crossTimes.get(), m_crossPeriods.get(), crossings);

    const size_t before = m_dataArray.size();
    for (const Segment& segment : segmentTrack())
        if (segment.duration >= 250)
            measureSegment(segment, debug);
    m_zcTimeData.clear();
    m_zcFreqData.clear();
    if (m_dataArray.size() == before)
        return 0;
    const CallMeasurements& lastCall = m_dataArray.back();
    return checkedInt<int64_t>(
        lastCall.value(CallValue::Startsample) + lastCall.value(CallValue::Sizesample));
}

int64_t QZCallFinder::detectCrossings(int64_t first, int64_t last)
{
    // At most one record per sample: the buffers are reused from one candidate to the next.
    const auto needed = size_t(last - first) + 1;
    if (m_crossCapacity < needed) {
        m_crossCapacity = std::max(needed, m_crossCapacity * 2);
        m_crossTimes = std::make_unique_for_overwrite<float[]>(m_crossCapacity);
        m_crossPeriods = std::make_unique_for_overwrite<float[]>(m_crossCapacity);
    }
    float* outA = m_crossTimes.get();
    float* outB = m_crossPeriods.get();

    // States of the detector: Start 0, After-up 1, After-down 2, Armed 3. An event in Armed records
    // a period (from the last crossing of the same band edge, with one of the other edge between).
    // Transitions packed two bits per (state × 4 + event), event 0 none, 1 up, 2 down.
    constexpr unsigned Start = 0, AfterUp = 1, AfterDown = 2, Armed = 3;
    constexpr auto entry = [](unsigned state, unsigned event, unsigned next) {
        return next << ((state * 4 + event) * 2);
    };
    constexpr uint32_t transitions = entry(Start, 0, Start) | entry(Start, 1, AfterUp)
        | entry(Start, 2, AfterDown) | entry(AfterUp, 0, AfterUp) | entry(AfterUp, 1, AfterUp)
        | entry(AfterUp, 2, Armed) | entry(AfterDown, 0, AfterDown) | entry(AfterDown, 1, Armed)
        | entry(AfterDown, 2, AfterDown) | entry(Armed, 0, Armed) | entry(Armed, 1, AfterUp)
        | entry(Armed, 2, AfterDown);

    double other = m_zeroThres * m_adaptiveHystereseFactor;
    const int64_t origin = m_trackOrigin;
    const float* data = m_samples->data();
    const float off = m_offset;
    unsigned state = Start;
    size_t n = 0;

    if (!m_useAdaptiveHysterese) {
        // The band never changes here, so the detector runs without branches: in noise the events
        // come at random and a branch per sample would be mispredicted half of the time. Every
        // step writes its candidate record and keeps it only when it is one.
        // T, the position of the last marked crossing, is kept as its whole sample and fraction,
        // selected through masks, and rebuilt as k + f exactly as it was computed.
        // The events and fractions of a chunk are computed first, in a loop the compiler
        // vectorises; the detector then runs over them.
        const float th = float(m_zeroThres);
        int64_t markK = origin;
        uint32_t markF = 0;
        constexpr int64_t chunk = 1024;
        alignas(64) float fraction[chunk];
        alignas(64) uint8_t events[chunk];
        for (int64_t c0 = first; c0 < last; c0 += chunk) {
            const int64_t len = std::min(chunk, last - c0);
            const float* x = data + c0;
            for (int64_t j = 0; j < len; ++j) {
                const float x0 = x[j] - off, x1 = x[j + 1] - off;
                const unsigned up = unsigned(x0 <= th) & unsigned(th < x1);
                const unsigned down = (up ^ 1u) & unsigned(x0 > -th) & unsigned(-th >= x1);
                events[j] = uint8_t(up | (down << 1));
                fraction[j] = std::fabs(x0) / (std::fabs(x0) + std::fabs(x1));
            }
            // Only samples with an event change the detector: visit those through bit masks.
            for (int64_t j0 = 0; j0 < len; j0 += 64) {
                uint64_t mask = eventMask(events + j0, std::min<int64_t>(64, len - j0));
                while (mask != 0) {
                    const int64_t j = j0 + std::countr_zero(mask);
                    mask &= mask - 1;
                    const int64_t k = c0 + j;
                    const unsigned event = events[j];
                    const float f = fraction[j];
                    const float T = float(markK - origin) + std::bit_cast<float>(markF);
                    const float P = (float(k - origin) - T) + f;
                    outA[n] = T + P * 0.5f;
                    outB[n] = P;
                    const unsigned record = unsigned(state == Armed);
                    const unsigned mark = unsigned(state == Start) | record;
                    n += record;
                    const int64_t markMask = -int64_t(mark);
                    markK = (k & markMask) | (markK & ~markMask);
                    markF = (std::bit_cast<uint32_t>(f) & uint32_t(markMask))
                        | (markF & ~uint32_t(markMask));
                    state = (transitions >> ((state * 4 + event) * 2)) & 3u;
                }
            }
        }
    } else {
        float th = float(m_zeroThres);
        float T = 0;
        int64_t previousK = 0;
        std::vector<float> recent;
        float x0 = data[first] - off;
        for (int64_t k = first; k < last; ++k) {
            const float x1 = data[k + 1] - off;
            const bool up = x0 <= th && th < x1;
            const bool down = !up && x0 > -th && -th >= x1;
            if (up || down) {
                const float f = std::fabs(x0) / (std::fabs(x0) + std::fabs(x1));
                if (state == Start) {
                    T = float(k - origin) + f;
                } else if (state == Armed) {
                    const float P = (float(k - origin) - T) + f;
                    outA[n] = T + P * 0.5f;
                    outB[n] = P;
                    ++n;
                    T = float(k - origin) + f;
                    if (k - previousK > 59)
                        recent.clear();
                    else
                        recent.push_back(P);
                    switchHysteresisBand(recent, other);
                    previousK = k;
                    th = float(m_zeroThres);
                }
                state = (transitions >> ((state * 4 + (up ? 1u : 2u)) * 2)) & 3u;
            }
            x0 = x1;
        }
    }
    if (m_zeroThres > other)
        std::swap(m_zeroThres, other);
    return int64_t(n);
}

void QZCallFinder::switchHysteresisBand(std::vector<float>& recent, double& other)
{
    if (recent.size() > 3)
        recent.erase(recent.begin());
    bool larger = false;
    if (recent.size() == 3)
        larger = (recent[0] + recent[1] + recent[2]) / 3 >= 12;
    const double lo = std::min(m_zeroThres, other), hi = std::max(m_zeroThres, other);
    m_zeroThres = larger ? hi : lo;
    other = larger ? lo : hi;
}

double QZCallFinder::fitWindowLine(const float* times, const float* periods, int64_t count) const
{
    // One or no pair has no line (the formula would divide 0 by 0).
    if (count < 2)
        return -1;
    const float t0 = times[0];
    const float base = t0 - 1.0f;
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (int64_t j = 0; j < count; ++j) {
        const double x = times[j] - base;
        const double y = periods[j];
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
    }
    const double R = double(count);
    const double b = (sxy - sy * sx / R) / (sxx - sx * sx / R);
    const double a = (sy - sx * b) / R;
    double se = 0;
    for (int64_t j = 0; j < count; ++j) {
        const double x = times[j] - base;
        const double r = periods[j] - (a + b * x);
        se += r * r;
    }
    if (m_zcmse >= se / R)
        return a + b * (m_zcwindowsize * 0.5 + double(t0) - double(base));
    return -1;
}

void QZCallFinder::trackPeriods(const float* A, const float* B, int64_t c)
{
    const double ws = m_zcwindowsize;
    const float wsF = float(ws);
    const float u = std::trunc(A[0]);
    int64_t w2 = c - 1;
    for (int64_t e = 0; e < c; ++e) {
        if (A[size_t(e)] - u >= wsF) {
            w2 = e;
            break;
        }
    }
    if (A[size_t(w2)] - u > wsF)
        w2 = std::max<int64_t>(w2 - 1, 0);

    m_zcTimeData.assign(1, 0.0f);
    m_zcFreqData.assign(1, 0.0);
    std::vector<int64_t>& whole = m_wholeTimes;
    whole.resize(size_t(c));
    for (size_t i = 0; i < size_t(c); ++i)
        whole[i] = checkedInt<int64_t>(A[i]);
    const int64_t wsWhole = checkedInt<int64_t>(ws);
    const float halfWindow = float(ws * 0.5);
    const float tailLength = float(0.75 * ws);
    const float tc = float(m_time_correct);

    // Windows whose estimated error lies this far above the limit fail the exact test as well.
    const double rejectAbove = m_zcmse + 1e-4 * (1 + std::fabs(m_zcmse));
    m_windowSums->build(A, B, c);

    int64_t s = 0, end = w2;
    for (;;) {
        if (s >= 1 && end - s + 1 >= 2) {
            if (m_windowSums->errorAbove(s, end, rejectAbove))
                goto nextWindow;
        }
        if (s >= 1) {
            const float U = float(fitWindowLine(&A[size_t(s)], &B[size_t(s)], end - s + 1));
            if (U > 0 && U < 60) {
                m_zcTimeData.push_back(A[size_t(s)] + halfWindow);
                m_zcFreqData.push_back(1.0 / double(U * tc));
            }
        }
    nextWindow:
        if (end == c - 1 && A[size_t(c - 1)] - A[size_t(s)] < tailLength)
            break;
        if (++s == c)
            break;
        while (whole[size_t(end)] - whole[size_t(s)] < wsWhole && end < c - 1)
            ++end;
        while ((whole[size_t(end)] - whole[size_t(s)] > wsWhole || end > c - 1) && end > s)
            --end;
    }
    m_zcTimeData[0] = float(m_zcTimeData.size() - 1);
}

// --- Segmentation and frequency curve
// ----------------------------------------------------------------

double QZCallFinder::regressRange(
    int64_t first, int64_t last, double& intercept, double& slope) const
{
    const float base = m_zcTimeData[size_t(first)] - 1.0f;
    const double n = double(last - first + 1);
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (int64_t k = first; k <= last; ++k) {
        const double x = m_zcTimeData[size_t(k)] - base;
        const double y = m_zcFreqData[size_t(k)];
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
    }
    slope = (sxy - sx * sy / n) / (sxx - sx * sx / n);
    intercept = (sy - sx * slope) / n;
    double se = 0;
    for (int64_t k = first; k <= last; ++k) {
        const double x = m_zcTimeData[size_t(k)] - base;
        const double r = m_zcFreqData[size_t(k)] - (x * slope + intercept);
        se += r * r;
    }
    return se / n;
}

double QZCallFinder::segmentMSE(int64_t first, int64_t last) const
{
    double a = 0, b = 0;
    double mse = regressRange(first, last, a, b);
    // High calls are measured with a looser limit under the adaptive rule.
    if (m_useAdaptiveMSE) {
        if (m_zcFreqData[size_t(first)] > 70)
            mse *= 0.5;
        if (m_zcFreqData[size_t(first)] > 100)
            mse *= 0.5;
    }
    return mse;
}

QZCallFinder::Line QZCallFinder::fitFrom(int64_t first, int64_t last) const
{
    Line line {};
    regressRange(first, last, line.a, line.b);
    line.base = double(m_zcTimeData[size_t(first)] - 1.0f);
    return line;
}

std::vector<QZCallFinder::Segment> QZCallFinder::segmentTrack() const
{
    std::vector<Segment> segments;
    if (m_zcTimeData.size() < 2)
        return segments;
    const auto N = int64_t(m_zcTimeData.size()) - 1;
    const int64_t W = m_srahead;
    if (W < 1 || N < W)
        return segments;
    const auto& T = m_zcTimeData;
    const float mi = float(m_mincallint);
    const double formse = m_formse;

    bool open = false;
    int64_t openFirst = 0;
    double startTime = 0;
    const auto close = [&](int64_t e, bool durationToPrevious) {
        const float endTime = durationToPrevious ? T[size_t(e - 1)] : T[size_t(e)];
        const float duration = endTime - float(startTime);
        segments.push_back({openFirst, e, checkedInt<int64_t>(duration)});
        open = false;
    };
    // The point before the first gap larger than mi at or after point k + 1.
    const auto pointBeforeGap = [&](int64_t k) {
        while (k + 2 <= N && !(T[size_t(k + 2)] - T[size_t(k + 1)] > mi))
            ++k;
        return std::min(k + 1, N);
    };

    int64_t h = 1;
    while (h + W - 1 <= N && segments.size() < 199) {
        const int64_t Q = h + W - 1;
        const double mse = segmentMSE(h, Q);
        float maxGap = 0;
        for (int64_t k = h + 1; k <= Q; ++k)
            maxGap = std::max(maxGap, T[size_t(k)] - T[size_t(k - 1)]);
        if (maxGap <= mi && mse <= formse && !open) {
            open = true;
            openFirst = h;
            startTime = T[size_t(h)];
        }
        if (maxGap <= mi && mse > formse && open)
            close(Q - 1, false);
        if (maxGap > mi && open)
            close(pointBeforeGap(h - 1), false);
        ++h;
    }
    if (open && h == N) {
        close(N, false);
    } else if (open && h < N) {
        const double mse = segmentMSE(h, N);
        float maxGap = 0;
        for (int64_t k = h + 2; k <= N; ++k)
            maxGap = std::max(maxGap, T[size_t(k)] - T[size_t(k - 1)]);
        if (maxGap <= mi && mse <= formse)
            close(N, false);
        else if (maxGap <= mi && mse > formse)
            close(std::min(h + W - 2, N), true);
        else if (maxGap > mi)
            close(pointBeforeGap(h), false);
    }
    return segments;
}

void QZCallFinder::measureSegment(const Segment& segment, bool debug)
{
    const auto& T = m_zcTimeData;
    const auto N = int64_t(T.size()) - 1;
    const int64_t b = segment.first, e = segment.last;
    const double ws = m_zcwindowsize;
    const int sF = m_sampleFactor;
    const double tc = m_time_correct;
    const double t0 = T[size_t(b)];
    const double S = t0 - ws * 0.5;
    const double Sms = tc * S;
    const int d = sF / 10;

    // With short look-ahead settings a segment can end before point 5; its end fits then start
    // at point 1.
    const auto endFit = [&] { return fitFrom(std::max<int64_t>(e - 4, 1), e); };
    const auto fitAt = [&](int64_t o) { return e < o + 4 ? endFit() : fitFrom(o, o + 4); };

    int64_t r = b + 1;
    while (r < N && !(T[size_t(r)] - T[size_t(b)] > float(d)))
        ++r;
    Line line = fitFrom(b, std::min(r, N));

    CallMeasurements::Values callData;
    // The track is relative to the candidate's first sample; the call's position is absolute.
    const double origin = double(m_trackOrigin);
    callData.insert(callValueKey(CallValue::Startsample), float(S + origin));
    callData.insert(callValueKey(CallValue::Start), float(tc * (S + origin)));
    callData.insert(callValueKey(CallValue::SFreq), float(line.at(S)));
    callData.insert(CallMeasurements::freqKey(1), float(line.at(S + d)));
    callData.insert(CallMeasurements::timeKey(1), float((S + d) * tc - Sms));
    callData.insert(CallMeasurements::freqKey(2), float(line.at(S + 2 * d)));
    callData.insert(CallMeasurements::timeKey(2), float((S + 2 * d) * tc - Sms));

    int i = 2;
    int64_t o = b;
    double ts = t0;
    double tPrev = S + 2 * d;
    double tNext = sF * (Sms + 0.2) + d;
    const double lim = double(T[size_t(e)]) + sF / 20;
    int64_t lastEmitted = b;
    while (T[size_t(o)] < T[size_t(e)] && tNext <= lim) {
        if (tNext > ts) {
            if (o >= N)
                break;
            ++o;
            ts = T[size_t(o)];
        }
        if (ts >= tPrev) {
            ++i;
            const double t = sF * (0.1 * i + Sms);
            if (ts > t) {
                // Back to the last point at or before t; point 1 when the window is so wide that
                // t lies before the track.
                while (o > 1 && T[size_t(o)] > t)
                    --o;
                ts = T[size_t(o)];
            }
            const Line fit = fitAt(o);
            const float freq = float(fit.at(t));
            callData.insert(CallMeasurements::freqKey(i), freq);
            callData.insert(CallMeasurements::timeKey(i), float(tc * t - Sms));
            if (debug)
                qInfo().noquote() << QString::number(i) + QStringLiteral(" :: ")
                        + floattext::shortest(freq);
            tPrev = t;
            tNext = t + d;
            lastEmitted = o;
        }
    }

    const int64_t oEnd = T[size_t(o)] >= T[size_t(e)] ? o : lastEmitted;
    ++i;
    line = fitAt(oEnd);
    double E = tNext;
    const auto setEnd = [&] {
        callData.insert(callValueKey(CallValue::EFreq), float(line.at(E)));
        callData.insert(callValueKey(CallValue::Size), float(tc * (E - S)));
        callData.insert(callValueKey(CallValue::Sizesample), float(E - S));
    };
    setEnd();
    if (double(T[size_t(e)]) + ws * 0.5 - d > E) {
        const float freq = float(line.at(E));
        callData.insert(CallMeasurements::freqKey(i), freq);
        callData.insert(CallMeasurements::timeKey(i), float(tc * E - Sms));
        if (debug)
            qInfo().noquote() << QString::number(i) + QStringLiteral(" :: :: ")
                    + floattext::shortest(freq);
        E += d;
        line = endFit();
        setEnd();
    }
    m_dataArray.emplace_back(std::move(callData), 0, QString(), 0.0f, 0.0f, std::nullopt);
}

// --- Post-processing
// -----------------------------------------------------------------------------------

// Two segments of one sound can be measured with overlapping ranges (a short fragment of a faint
// onset, then the call whose range reaches back over it). The distance rule below would keep the
// first and drop the call, so among pieces that overlap only the longest stays (the earlier one
// of two equally long). Pieces that do not overlap are left to the distance rule.
static void dropOverlappedPieces(std::vector<CallMeasurements>& calls)
{
    const size_t n = calls.size();
    if (n < 2)
        return;
    std::vector<double> begin(n), end(n);
    for (size_t i = 0; i < n; ++i) {
        begin[i] = calls[i].value(CallValue::Startsample);
        end[i] = begin[i] + std::max(0.0f, calls[i].value(CallValue::Sizesample));
    }
    // Pairs are found from the piece that begins first, scanning on while the next ones begin
    // before its end: linear for calls in time order.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return begin[a] < begin[b]; });
    std::vector<bool> dropped(n, false);
    for (size_t x = 0; x < n; ++x) {
        const size_t i = order[x];
        for (size_t y = x + 1; y < n && begin[order[y]] < end[i]; ++y) {
            const size_t j = order[y];
            if (!(begin[j] < end[i] && begin[i] < end[j]))
                continue;
            const double li = end[i] - begin[i], lj = end[j] - begin[j];
            const bool iWins = li > lj || (li == lj && i < j);
            dropped[iWins ? j : i] = true;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (dropped[i])
            continue;
        if (kept != i)
            calls[kept] = std::move(calls[i]);
        ++kept;
    }
    calls.erase(calls.begin() + ptrdiff_t(kept), calls.end());
}

void QZCallFinder::postProcessCalls()
{
    using enum CallValue;
    auto& calls = m_dataArray;

    const float minLength = float(m_mincalllength);
    std::erase_if(calls, [&](const CallMeasurements& c) { return c.value(Size) < minLength; });

    dropOverlappedPieces(calls);

    if (calls.size() >= 2) {
        const float minDist = float(m_mincalldist);
        std::vector<CallMeasurements> kept;
        kept.push_back(calls.front());
        float prevEnd = calls.front().value(Startsample) + calls.front().value(Sizesample);
        for (size_t i = 1; i < calls.size(); ++i) {
            const float s = calls[i].value(Startsample);
            if (minDist > s - prevEnd)
                continue;
            prevEnd = s + calls[i].value(Sizesample);
            kept.push_back(std::move(calls[i]));
        }
        calls = std::move(kept);
    }

    const float startShift = float(m_sampleStart);
    const float startShiftMs = float(double(m_sampleStart) * m_time_correct);
    for (size_t p = 0; p < calls.size(); ++p) {
        CallMeasurements& call = calls[p];
        const float relative = call.value(Startsample) - startShift;
        if (relative >= 0) {
            call.set(Startsample, relative);
            call.set(Start, call.value(Start) - startShiftMs);
        }
        call.callNumber = int(p + 1);
        call.set(IPI, p == 0 ? 0.0f : call.value(Start) - calls[p - 1].value(Start));
    }
}
