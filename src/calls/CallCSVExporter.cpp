/*
 * Derives a call's parameters from its stored values. curveValues() rebuilds the curve from the
 * key map, the histogram and minimum slope are computed from it, and computeParameters() gathers
 * the results into a new identData. The histogram passes through the member klassen_avg, so
 * computeFrequencyClasses() must run for a call before its "X" values are read. The call type
 * rests on dqcf and dfm, which must already be set on the call; missing ones count as 0.
 */
#include "calls/CallCSVExporter.h"

#include "sound/Checked.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString key(const char* prefix, int i)
{
    return QLatin1String(prefix) + QString::number(i);
}

// "X<k>" for k = 0 … 150, made once: every call of a batch stores a hundred of them.
const std::array<QString, 151>& xKeys()
{
    static const std::array<QString, 151> keys = [] {
        std::array<QString, 151> made;
        for (size_t k = 0; k < made.size(); ++k)
            made[k] = key("X", int(k));
        return made;
    }();
    return keys;
}

// The n of a key "Freq<n>" as QString::number writes n (no sign, no leading zero, within int);
// 0 for any other key.
int pointNumber(const QString& key)
{
    constexpr qsizetype kPrefix = 4;
    // At most ten digits are let through, so the sum below cannot overflow int64_t; a ten-digit
    // number beyond int is turned away at the end.
    if (key.size() <= kPrefix || key.size() > kPrefix + 10 || key[kPrefix] < u'1'
        || key[kPrefix] > u'9')
        return 0;
    int64_t n = 0;
    for (qsizetype k = kPrefix; k < key.size(); ++k) {
        const char16_t c = key[k].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + (c - u'0');
    }
    return n <= std::numeric_limits<int>::max() ? int(n) : 0;
}

int frequencyClass(double v)
{
    const double f = std::floor(v);
    // 45.7 falls in class 45 and 150.9 in 150, while −0.2, 151 and NaN go to 0. The result is
    // therefore a valid index for the histogram.
    return f >= 0 && f <= 150 ? int(f) : 0;
}

} // namespace

std::vector<float> CallCSVExporter::curveValues(const CallMeasurements::Values& callData)
{
    const float size = callData.value(callValueKey(CallValue::Size));
    // Highest point number that belongs to the call, at ten points per ms: a size of 3.25 gives
    // 33.
    const int64_t from = sonvexa::checkedInt<int64_t>(std::ceil(size * 10.0f));
    // The points at or below `from`, in one walk over the "Freq" keys (the map keeps them
    // together); the curve runs to the highest, the same as counting down key by key, without the
    // walk from a huge "Size" of a damaged file. A point missing below it counts as 0.
    std::vector<std::pair<int, float>> points;
    int n = 0;
    const QString prefix = QStringLiteral("Freq");
    for (auto it = callData.lowerBound(prefix);
         it != callData.cend() && it.key().startsWith(prefix); ++it) {
        const int i = pointNumber(it.key());
        if (i >= 1 && i <= from) {
            points.emplace_back(i, it.value());
            n = std::max(n, i);
        }
    }
    if (n == 0)
        return {};
    // One element for each end and n for the points, all starting at 0. With only points 1 and 3
    // stored, c[2] stays 0, whereas CallMeasurements::measurements() would end its curve at that
    // gap.
    std::vector<float> c(size_t(n) + 2);
    c[0] = callData.value(callValueKey(CallValue::SFreq));
    for (const auto& [i, value] : points)
        c[size_t(i)] = value;
    c[size_t(n) + 1] = callData.value(callValueKey(CallValue::EFreq));
    return c;
}

CallCSVExporter::FrequencyClasses CallCSVExporter::computeFrequencyClasses(
    const CallMeasurements::Values& callData)
{
    const std::vector<float> c = curveValues(callData);
    // Returns before klassen_avg is cleared, so the histogram of an earlier call remains;
    // computeParameters() skips a call without a curve before reading it.
    if (c.empty())
        return {};
    const int n = int(c.size()) - 2;
    std::array<int, 152> h {};
    klassen_avg.fill(0);
    ++h[size_t(frequencyClass(c[0]))];
    const auto countInterval = [&h](double from, double to) {
        // Counts the nine inner tenths between two neighbouring values, so steep stretches leave
        // no holes: 60 to 50 adds 59, 58 and so on to 51. The ends are left out because curve
        // values are counted on their own; EFreq itself is not counted.
        for (int j = 1; j <= 9; ++j)
            ++h[size_t(frequencyClass(from - j * (from - to) / 10))];
    };
    for (int i = n; i >= 1; --i) {
        ++h[size_t(frequencyClass(c[size_t(i)]))];
        countInterval(c[size_t(i)], c[size_t(i) + 1]);
    }
    countInterval(c[0], c[1]);

    // Smooths with weights 1, 2, 1 over 4: counts 4, 8, 4 give 6. Classes below 10 and class 150
    // stay 0 in klassen_avg.
    for (size_t k = 10; k <= 149; ++k)
        klassen_avg[k] = (h[k - 1] + 2 * h[k] + h[k + 1]) * 0.25;
    FrequencyClasses result;
    double best = 0;
    for (size_t k = 10; k <= 150; ++k) {
        // Strictly greater, so the lowest of equally full classes becomes FMod; an all-zero
        // histogram leaves it 0.
        if (klassen_avg[k] > best) {
            best = klassen_avg[k];
            result.FMod = int(k);
        }
    }
    result.NMod = float(best);
    return result;
}

CallCSVExporter::MinimumSlope CallCSVExporter::computeMinimumSlope(
    const CallMeasurements::Values& callData)
{
    const std::vector<float> c = curveValues(callData);
    const int n = c.empty() ? 0 : int(c.size()) - 2;
    // The flattest three slopes need four points; shorter curves give zeros like an empty one.
    if (n < 4)
        return {};
    const float size = callData.value(callValueKey(CallValue::Size));
    const float eFreq = c[size_t(n) + 1];
    // Entry D describes the step from c[D] to c[D + 1]: its slope in kHz per ms, positive when
    // falling, its middle frequency, and its time in ms, counted negative back from the end.
    std::vector<float> sl(size_t(n) + 1), fr(size_t(n) + 1), tm(size_t(n) + 1);
    sl[0] = (c[0] - c[1]) / 0.1f;
    fr[0] = (c[0] + c[1]) * 0.5f;
    tm[0] = -(size - 0.1f);
    sl[size_t(n)] = (c[size_t(n)] - eFreq) / 0.1f;
    fr[size_t(n)] = (c[size_t(n)] + eFreq) * 0.5f;
    tm[size_t(n)] = 0;
    for (int D = 1; D <= n - 2; ++D) {
        sl[size_t(D)] = (c[size_t(D)] - c[size_t(D) + 1]) / 0.1f;
        fr[size_t(D)] = (c[size_t(D)] + c[size_t(D) + 1]) * 0.5f;
        // Apart from rounding this is −0.1 · (n − D + 1): with n = 30, step 10 lies at −2.1.
        tm[size_t(D)] = -(size - (size - 0.1f * float(n - D + 1)));
    }
    size_t a = 0;
    float flattest = 0;
    // The window ends at j + 2, at most n − 2. Entry n − 1 is not filled above and holds 0, so a
    // wider search would wrongly take it for the flattest step.
    for (size_t j = 0; j + 4 <= size_t(n); ++j) {
        // The absolute value is taken after averaging, so slopes of opposite sign cancel and a
        // small peak can count as flat.
        const float mean = std::fabs((sl[j] + sl[j + 1] + sl[j + 2]) / 3);
        if (j == 0 || mean < flattest) {
            flattest = mean;
            a = j;
        }
    }
    // Within the flattest window the single flattest step supplies all three results; the earliest
    // wins a tie.
    size_t pick = a;
    for (size_t j = a + 1; j <= a + 2; ++j)
        if (std::fabs(sl[j]) < std::fabs(sl[pick]))
            pick = j;
    return {std::fabs(sl[pick]), fr[pick], tm[pick]};
}

float CallCSVExporter::selectRank(std::span<float> values, int count)
{
    count = std::clamp(count, 0, int(values.size()));
    if (count == 0)
        return 0;
    // Lower median, counted from 0: ten values give index 4, eleven give index 5.
    const auto rank = values.begin() + (count - 1) / 2;
    std::nth_element(values.begin(), rank, values.begin() + count);
    return *rank;
}

void CallCSVExporter::computeParameters(std::span<CallMeasurements> calls, bool extended)
{
    Q_UNUSED(extended); // the extended set is never asked for
    for (CallMeasurements& call : calls) {
        CallMeasurements::Values ident;
        const FrequencyClasses classes = computeFrequencyClasses(call.callData);
        ident.insert(QStringLiteral("NMod"), classes.NMod);
        ident.insert(QStringLiteral("FMod"), float(classes.FMod));
        const MinimumSlope slope = computeMinimumSlope(call.callData);
        ident.insert(QStringLiteral("FRmin"), slope.FRmin);
        ident.insert(QStringLiteral("Rmin"), slope.Rmin);
        ident.insert(QStringLiteral("tRmin"), slope.tRmin);

        const float dqcf = call.dqcf.value_or(0), dfm = call.dfm.value_or(0);
        // Type 1 has only a long flat part, 3 only a long steep part, 2 both. When both durations
        // are below 1 the call keeps the type it had.
        if (dqcf >= 1 && dfm >= 1)
            call.callType = 2;
        else if (dqcf < 1 && dfm >= 1)
            call.callType = 3;
        else if (dqcf >= 1 && dfm < 1)
            call.callType = 1;

        const std::vector<float> c = curveValues(call.callData);
        if (c.empty())
            continue;
        const int n = int(c.size()) - 2;
        const float eFreq = c[size_t(n) + 1];
        // Zeros fill the places a short curve cannot supply, and they are ranked with the rest:
        // with n = 5, six of the eleven entries of L are 0 and so is "Flastms" for positive
        // frequencies.
        std::array<float, 11> L {};
        std::array<float, 10> R {};
        L[10] = eFreq;
        R[9] = (c[size_t(n)] - eFreq) / 0.1f;
        size_t li = 0, ri = 0;
        // With n = 30, L receives c[20] to c[29] beside EFreq, and R the steps starting at 20 to
        // 28 beside the final step. The test k > 0 keeps the index off SFreq and below-zero
        // positions.
        for (int k = n - 10; k <= n - 1; ++k)
            if (k > 0)
                L[li++] = c[size_t(k)];
        for (int k = n - 10; k <= n - 2; ++k)
            if (k > 0)
                R[ri++] = (c[size_t(k)] - c[size_t(k) + 1]) / 0.1f;
        ident.insert(QStringLiteral("Rlastms"), selectRank(R, 10));
        ident.insert(QStringLiteral("Flastms"), selectRank(L, 11));

        const std::array<QString, 151>& xs = xKeys();
        for (int k = 10; k <= 60; ++k)
            ident.insert(xs[size_t(k)], float(klassen_avg[size_t(k)]));
        // Above 60 two classes share one key, named after the upper one: "X62" is class 61 plus
        // class 62.
        for (int k = 62; k <= 150; k += 2)
            ident.insert(
                xs[size_t(k)], float(klassen_avg[size_t(k) - 1]) + float(klassen_avg[size_t(k)]));
        call.identData = std::move(ident);
    }
}
