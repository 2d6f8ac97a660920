// The curve analysis of a call record: curve values, slopes, their statistics and the knee and
// myotis bends. The arithmetic is 32-bit where the stored measurements were made in 32-bit, so that
// stored tables and the classifiers trained on them see the same numbers.

#include "calls/CallMeasurements.h"
#include "calls/FloatText.h"

#include <algorithm>
#include <cmath>

// Builds the curve as SFreq, the points from 1 up to the first missing one, then EFreq. SFreq 80,
// points 60 and 45 and EFreq 40 give {80, 60, 45, 40}. Fewer than two points give no curve, so a
// curve that exists has at least four values.
const std::optional<std::vector<float>>& CallMeasurements::measurements()
{
    if (m_measurements.computed)
        return m_measurements.value;
    // Set before the work, so that "no curve" is remembered too and the early returns below are
    // not tried again on the next call.
    m_measurements.computed = true;
    // A record without its end frequencies has no curve (files can hold such records).
    const auto sFreq = get(CallValue::SFreq);
    const auto eFreq = get(CallValue::EFreq);
    if (!sFreq || !eFreq)
        return m_measurements.value;
    std::vector<float> m {*sFreq};
    for (int i = 1;; ++i) {
        const auto f = freq(i);
        if (!f)
            break;
        m.push_back(*f);
    }
    if (m.size() <= 2)
        return m_measurements.value;
    m.push_back(*eFreq);
    m_measurements.value = std::move(m);
    return m_measurements.value;
}

// Differences of neighbouring curve values, one fewer than the values; a falling call gives
// negative numbers.
const std::optional<std::vector<float>>& CallMeasurements::steigungen()
{
    if (m_steigungen.computed)
        return m_steigungen.value;
    m_steigungen.computed = true;
    const auto& m = measurements();
    if (!m)
        return m_steigungen.value;
    std::vector<float> d(m->size() - 1);
    for (size_t j = 0; j + 1 < m->size(); ++j)
        d[j] = (*m)[j + 1] - (*m)[j];
    m_steigungen.value = std::move(d);
    return m_steigungen.value;
}

// Running mean over stepSize neighbouring differences, so N curve values give N − stepSize means.
// With fewer differences than stepSize the result is an empty list, not a missing one; callers
// have to tell the two apart.
const std::optional<std::vector<float>>& CallMeasurements::steigungsMittel()
{
    if (m_steigungsMittel.computed)
        return m_steigungsMittel.value;
    m_steigungsMittel.computed = true;
    const auto& d = steigungen();
    if (!d)
        return m_steigungsMittel.value;
    std::vector<float> s;
    const size_t w = stepSize;
    for (size_t j = 0; j + w <= d->size(); ++j) {
        float sum = 0;
        for (size_t k = 0; k < w; ++k)
            sum += (*d)[j + k];
        s.push_back(sum / float(w));
    }
    m_steigungsMittel.value = std::move(s);
    return m_steigungsMittel.value;
}

// The differences telescope, so apart from rounding this is (last value − first value) / number of
// steps. The sum is still taken step by step in float, because a shortcut could change the last
// digits.
float CallMeasurements::avgSteig()
{
    if (m_avgSteig.computed)
        return m_avgSteig.value;
    m_avgSteig.computed = true;
    const auto& d = steigungen();
    if (d && !d->empty()) {
        float sum = 0;
        for (float v : *d)
            sum += v;
        m_avgSteig.value = sum / float(d->size());
    }
    return m_avgSteig.value;
}

float CallMeasurements::medSteig()
{
    if (m_medSteig.computed)
        return m_medSteig.value;
    m_medSteig.computed = true;
    const auto& d = steigungen();
    if (d && !d->empty()) {
        // Sorts a copy: the cached differences must keep their order in time for
        // steigungsMittel().
        std::vector<float> sorted = *d;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        m_medSteig.value = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    return m_medSteig.value;
}

std::optional<float> CallMeasurements::Fmidf()
{
    if (m_Fmidf.computed)
        return m_Fmidf.value;
    m_Fmidf.computed = true;
    const auto& m = measurements();
    if (m) {
        const auto [lo, hi] = std::minmax_element(m->begin(), m->end());
        // Halfway between the lowest and the highest curve value, not a median: {80, 60, 45, 40}
        // gives 60.
        m_Fmidf.value = (*hi - *lo) * 0.5f + *lo;
    }
    return m_Fmidf.value;
}

std::optional<float> CallMeasurements::tmidf()
{
    if (m_tmidf.computed)
        return m_tmidf.value;
    m_tmidf.computed = true;
    const auto mid = Fmidf();
    if (!mid)
        return m_tmidf.value;
    const auto& m = *measurements();
    // The side on which the curve starts decides the direction of the crossing. For {80, 60, 45,
    // 40} and a middle of 60 the curve falls, index 1 is the first value at or below 60, and the
    // result is 0.1. The extremes lie on both sides of the middle, so a finite curve reaches it
    // before the loop runs out.
    const bool falling = m[0] > *mid;
    size_t i = 0;
    while (i < m.size() && !(falling ? m[i] <= *mid : m[i] >= *mid))
        ++i;
    m_tmidf.value = float(i) * 0.1f;
    return m_tmidf.value;
}

float CallMeasurements::kneePosRelative()
{
    const auto& m = measurements();
    if (!kneePos || !m)
        return 0;
    return *kneePos / float(m->size());
}

float CallMeasurements::myoPosRelative()
{
    // When analyzeKneeAndMyo() finds no bend it sets myoPos to the number of values, which gives 1
    // here; without a position or a curve the result is 0.
    const auto& m = measurements();
    if (!myoPos || !m)
        return 0;
    return *myoPos / float(m->size());
}

float CallMeasurements::middleSlope() const
{
    // The getters fill their caches and are not const, so a copy does the work and this object
    // stays unchanged.
    CallMeasurements copy = *this;
    if (!copy.steigungen())
        return 0;
    const auto& s = *copy.steigungsMittel();
    const size_t n = s.size();
    if (n % 2)
        return s[n / 2];
    // The two values after the middle, as the stored tables were computed; lists too short for
    // that give 0.
    if (n / 2 + 1 >= n)
        return 0;
    return (s[n / 2] + s[n / 2 + 1]) / 2;
}

void CallMeasurements::analyzeKneeAndMyo()
{
    if (!measurements())
        return;
    const std::vector<float> m = *measurements();
    const std::vector<float> s = *steigungsMittel();
    const int N = int(m.size());
    // Curves of 4 to 7 values have too few smoothed slopes for a bend angle: left as they are.
    if (N < 8)
        return;

    // Number of bend angles: 20 curve values give 12. The vector has one spare element, so it is
    // not empty when N is 8 and there are no angles.
    const int n = N - 8;
    std::vector<float> a(size_t(n > 0 ? n : 0) + 1);
    for (int k = 0; k <= N - 9; ++k) {
        // Reads smoothed slopes up to index N − 5, which exist only while stepSize is at most 4.
        // With a stepSize of 4, s[k] averages the steps up to point k + 4 and s[k + 4] those after
        // it, so the angle belongs to point k + 4.
        const float s0 = s[size_t(k)], s4 = s[size_t(k + 4)];
        // Angle between two lines from their slopes, in degrees from −90 to 90. It is positive
        // where the slope increases: from −1 to 0 gives 45, a falling call levelling out.
        a[size_t(k)] = std::atan((s4 - s0) / (1 + s4 * s0)) * 180.0f / 3.1415925f;
    }

    bool knee = false;
    int k1 = 0;
    if (n > 0) {
        float best = -100000;
        // The knee is the largest angle in the first half, the earliest among equals. With N = 20,
        // k runs from 0 to 6, so the knee lies at points 4 to 10.
        for (int k = 0; k <= n / 2; ++k) {
            if (a[size_t(k)] > best) {
                best = a[size_t(k)];
                k1 = k;
            }
        }
        if (best > 0 && k1 + 4 <= int(0.75 * N)) {
            knee = true;
            kneeFreq = freq(k1 + 4);
            kneePos = float(k1 + 4);
            kneeAlpha = best;
            kneeR = (s[size_t(k1)] + s[size_t(k1 + 4)]) / 2;
        }
    }
    // Without a knee the start of the curve stands in for it, with angle and slope 0.
    if (!knee) {
        kneeFreq = m[0];
        kneePos = 0;
        kneeAlpha = 0;
        kneeR = 0;
    }

    // The myotis bend is the smallest angle from the knee onwards, or from the middle without a
    // knee. Start equals n only when there are no angles; B then keeps its 10000.
    const int start = knee ? k1 : int(n * 0.5);
    float B = 10000;
    int k2 = 0;
    if (start != n) {
        for (int k = start; k < n; ++k) {
            if (a[size_t(k)] < B) {
                B = a[size_t(k)];
                k2 = k;
            }
        }
    }
    // The bend must be negative and lie in the second half of the curve: with N = 20, at point 10
    // or later.
    if (B < 0 && k2 + 4 >= int(0.5 * N)) {
        myoFreq = freq(k2 + 4);
        myoPos = float(k2 + 4);
        myoAlpha = B;
        myoR = (s[size_t(k2)] + s[size_t(k2 + 4)]) / 2;
    } else {
        // The end of the curve stands in for the bend, but myoAlpha keeps the smallest angle
        // found, or 10000 when N is 8. It can even be negative if the bend came too early, so
        // myoAlpha alone does not tell whether a bend was accepted.
        myoFreq = m[size_t(N - 1)];
        myoPos = float(N);
        myoAlpha = B;
        myoR = s.empty() ? 0.0f : s.back();
    }

    std::vector<float> sorted = m;
    std::sort(sorted.begin(), sorted.end());
    if (N % 2) {
        // middleFreq is the value at the middle in time, medianFreq the middle one by size; they
        // can differ on curves that rise and fall.
        middleFreq = m[size_t(N / 2)];
        medianFreq = sorted[size_t(N / 2)];
    } else {
        middleFreq = (m[size_t(N / 2 - 1)] + m[size_t(N / 2)]) / 2;
        medianFreq = (sorted[size_t(N / 2 - 1)] + sorted[size_t(N / 2)]) / 2;
    }

    // Longest run of smoothed slopes inside (or beyond) 0.1 kHz per step. A differing value ends a
    // run only when the run beats the best so far; a shorter run carries on. Stored durations were
    // measured so.
    const auto longestRun = [&s](auto inRun) {
        // Five slopes inside, one outside, three inside, one outside and four inside give 7: the
        // first break stores 5, the second finds 3 no better than 5 and keeps the count, which
        // then grows to 7.
        int run = 0, best = 0;
        for (float v : s) {
            if (inRun(v)) {
                ++run;
            } else if (run > best) {
                best = run;
                run = 0;
            }
        }
        // A run that reaches the end of the list has met no break, so it is compared here.
        return std::max(best, run);
    };
    // With a stepSize of 4, a run of r means spans r + 3 steps of 0.1 ms: a run of 7 gives 1.0,
    // the limit computeParameters() tests for the call type. No run at all still gives 0.3, and a
    // slope of exactly 0.1 counts for neither duration.
    dqcf = float(longestRun([](float v) { return std::fabs(v) < 0.1f; }) + 3) * 0.1f;
    dfm = float(longestRun([](float v) { return std::fabs(v) > 0.1f; }) + 3) * 0.1f;
}

QString CallMeasurements::description() const
{
    return QStringLiteral("Call Number: ") + QString::number(callNumber)
        + QStringLiteral(" with start and dur: ")
        + floattext::shortest(value(CallValue::Start)) + QLatin1Char(' ')
        + floattext::shortest(value(CallValue::Size)) + QStringLiteral(" \n");
}
