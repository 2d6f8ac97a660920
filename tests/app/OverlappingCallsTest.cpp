// Calls that overlap, however much: the type under each call mark and the points a Delete takes
// are those of a plain scan of every call and every point, for random shapes (fixed seed) and for
// the shapes of a hostile file (many calls at a few places, one call of a huge length).

#include "app/core/CallMarkers.h"
#include "app/core/SoundCallsModel.h"
#include "sound/Checked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

namespace {

CallMeasurements overlappingCall(
    int number, float startSample, float sizeSample, std::optional<int> type, int points)
{
    CallMeasurements::Values v;
    v[QStringLiteral("Startsample")] = startSample;
    v[QStringLiteral("Sizesample")] = sizeSample;
    v[QStringLiteral("SFreq")] = 80;
    v[QStringLiteral("EFreq")] = 40;
    for (int i = 1; i <= points; ++i) {
        v[CallMeasurements::timeKey(i)] = 0.01f * float(i);
        v[CallMeasurements::freqKey(i)] = 80.0f - float(i);
    }
    CallMeasurements c(v, number, QString(), 0, 0, std::nullopt);
    c.callType = type;
    return c;
}

// The answer of a scan: the calls in number order (equal numbers as listed), the first whose
// whole samples from the start up to, not including, start + size hold a sample. Values that are
// not finite, negative sizes and empty calls hold nothing.
class Scan {
public:
    explicit Scan(const std::vector<CallMeasurements>& calls)
    {
        std::vector<size_t> order(calls.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::stable_sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return calls[a].callNumber < calls[b].callNumber; });
        for (size_t i : order) {
            const double start = calls[i].value(CallValue::Startsample);
            const double size = calls[i].value(CallValue::Sizesample);
            if (std::isfinite(start) && std::isfinite(size) && size >= 1)
                m_held.push_back(
                    {std::trunc(start), std::trunc(start) + std::trunc(size), calls[i].callType});
        }
    }

    std::optional<int> typeAt(double sample) const
    {
        const double at = std::trunc(sample);
        for (const Held& h : m_held)
            if (h.first <= at && at < h.end)
                return h.type;
        return std::nullopt;
    }

    // A curve point lies on the whole sample its position converts to.
    int typeAtPoint(double position) const
    {
        return typeAt(double(sonvexa::checkedInt<int64_t>(position))).value_or(0);
    }

private:
    struct Held {
        double first;
        double end; // excluded
        std::optional<int> type;
    };
    std::vector<Held> m_held;
};

// The points a Delete takes, as a reader of the code would pick them by hand: from the last point
// back to the first point below the call, every point up to the call's end.
void eraseWalkingBack(
    std::vector<double>& samples, std::vector<float>& freqs, double start, double end)
{
    std::vector<bool> taken(samples.size(), false);
    for (size_t i = samples.size(); i-- > 0;) {
        if (samples[i] < start)
            break;
        taken[i] = samples[i] <= end;
    }
    std::vector<double> keptSamples;
    std::vector<float> keptFreqs;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!taken[i]) {
            keptSamples.push_back(samples[i]);
            keptFreqs.push_back(freqs[i]);
        }
    }
    samples = keptSamples;
    freqs = keptFreqs;
}

// Equal point by point, a point that is no number matching one that is none.
bool samePoints(const std::vector<double>& a, const std::vector<double>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); });
}

struct Shape {
    const char* name;
    int calls;
    int places; // distinct starts; 0: anywhere in the span
    float span; // samples over which starts spread
    float longest; // the longest size drawn
    bool oneHugeCall; // one call of 2^36 samples among them
    bool sharedNumbers; // call numbers repeat
};

const Shape kShapes[] = {
    {"apart", 40, 0, 200000, 500, false, false},
    {"overlapping", 60, 0, 3000, 800, false, false},
    {"at ten places", 80, 10, 5000, 3000, false, false},
    {"nested in one long call", 50, 0, 4000, 300, true, false},
    {"numbers repeat", 60, 0, 2000, 900, false, true},
    {"at one place", 30, 1, 1, 2000, false, true},
};

std::vector<CallMeasurements> randomCalls(const Shape& shape, std::mt19937& rng)
{
    std::uniform_int_distribution<int> typeOf(-1, 3);
    std::uniform_real_distribution<float> size(0, shape.longest);
    std::uniform_int_distribution<int> place(0, std::max(shape.places - 1, 0));
    std::uniform_real_distribution<float> anywhere(0, shape.span);
    std::uniform_int_distribution<int> points(0, 6);
    std::vector<int> numbers(size_t(shape.calls));
    std::iota(numbers.begin(), numbers.end(), 1);
    std::shuffle(numbers.begin(), numbers.end(), rng);
    std::vector<CallMeasurements> calls;
    for (int k = 0; k < shape.calls; ++k) {
        const float start = shape.places > 0
            ? std::floor(float(place(rng)) * shape.span / float(shape.places))
            : std::floor(anywhere(rng));
        const int type = typeOf(rng);
        const int number = shape.sharedNumbers ? numbers[size_t(k)] / 3 : numbers[size_t(k)];
        calls.push_back(overlappingCall(number, start, std::floor(size(rng)),
            type < 0 ? std::nullopt : std::optional<int>(type), points(rng)));
    }
    if (shape.oneHugeCall)
        calls[calls.size() / 2] = overlappingCall(calls.size() / 2 + 1, 100, 68719476736.0f, 2, 3);
    return calls;
}

// Every sample where an answer can change, and its neighbours.
std::vector<int64_t> telling(const std::vector<CallMeasurements>& calls)
{
    std::vector<int64_t> samples {
        std::numeric_limits<int64_t>::min(), -1, 0, std::numeric_limits<int64_t>::max()};
    for (const CallMeasurements& c : calls) {
        const double first = c.value(CallValue::Startsample);
        const double size = c.value(CallValue::Sizesample);
        if (!std::isfinite(first) || !std::isfinite(size))
            continue;
        const auto start = int64_t(first);
        const auto end = start + int64_t(size);
        for (int64_t d : {-1, 0, 1}) {
            samples.push_back(start + d);
            samples.push_back(end + d);
        }
        samples.push_back((start + end) / 2);
    }
    return samples;
}

} // namespace

TEST(OverlappingCallMarks, CallUnderEachSampleIsTheFirstByNumberThatHoldsIt)
{
    std::mt19937 rng(8201);
    for (const Shape& shape : kShapes) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(testing::Message() << shape.name << ", round " << round);
            std::vector<CallMeasurements> calls = randomCalls(shape, rng);
            // A few calls that hold nothing.
            calls[0].callData.insert(QStringLiteral("Sizesample"), -5.0f);
            calls[1].callData.insert(
                QStringLiteral("Startsample"), std::numeric_limits<float>::quiet_NaN());
            SoundCallsModel model;
            model.setCallMeasures(calls);
            const Scan scan(calls);
            for (int64_t sample : telling(calls))
                ASSERT_EQ(model.callTypeAtSample(sample), scan.typeAt(double(sample)))
                    << "sample " << sample;

            const callmarkers::Markers markers = callmarkers::build(calls, 500000, 10);
            model.setMarks(markers.samples, markers.freqs);
            ASSERT_TRUE(model.callMarks());
            const auto& marks = *model.callMarks();
            ASSERT_TRUE(samePoints(marks.callSamplesArray, markers.samples));
            ASSERT_EQ(marks.callTypes.size(), markers.samples.size());
            for (size_t i = 0; i < markers.samples.size(); ++i)
                ASSERT_EQ(marks.callTypes[i], scan.typeAtPoint(markers.samples[i]))
                    << "point " << i << " at " << markers.samples[i];
        }
    }
}

TEST(OverlappingCallMarks, DeleteTakesThePointsTakenOneByOne)
{
    std::mt19937 rng(8202);
    for (const Shape& shape : kShapes) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(testing::Message() << shape.name << ", round " << round);
            std::vector<CallMeasurements> calls = randomCalls(shape, rng);
            // A call at no number of a place: its points stand among the others and stay.
            calls[1].callData.insert(
                QStringLiteral("Startsample"), std::numeric_limits<float>::quiet_NaN());
            callmarkers::Markers markers = callmarkers::build(calls, 500000, 10);
            // The program's marks as built, and sorted as the strips keep them.
            if (round % 2 == 1) {
                std::vector<size_t> order(markers.samples.size());
                std::iota(order.begin(), order.end(), size_t(0));
                std::stable_sort(order.begin(), order.end(),
                    [&](size_t a, size_t b) { return markers.samples[a] < markers.samples[b]; });
                callmarkers::Markers sorted;
                for (size_t i : order) {
                    sorted.samples.push_back(markers.samples[i]);
                    sorted.freqs.push_back(markers.freqs[i]);
                }
                markers = sorted;
            }
            SoundCallsModel model;
            model.setCallMeasures(calls);
            model.setMarks(markers.samples, markers.freqs);
            std::vector<double> samples = markers.samples;
            std::vector<float> freqs = markers.freqs;
            while (!calls.empty()) {
                const size_t index
                    = std::uniform_int_distribution<size_t>(0, calls.size() - 1)(rng);
                const double start = calls[index].value(CallValue::Startsample);
                eraseWalkingBack(samples, freqs, start,
                    start + double(calls[index].value(CallValue::Sizesample)));
                calls.erase(calls.begin() + ptrdiff_t(index));
                model.eraseCall(int(index));
                const Scan scan(calls);

                ASSERT_EQ(model.callCount(), int(calls.size()));
                ASSERT_TRUE(samePoints(*model.callSamplesArray(), samples));
                ASSERT_EQ(*model.callFreqsArray(), freqs);
                ASSERT_TRUE(model.callMarks());
                ASSERT_EQ(model.callMarks()->callTypes.size(), samples.size());
                for (size_t i = 0; i < samples.size(); ++i)
                    ASSERT_EQ(model.callMarks()->callTypes[i], scan.typeAtPoint(samples[i]))
                        << "point " << i;
            }
        }
    }
}

TEST(OverlappingCallMarks, ManyCallsAtFewPlacesOpenAndDelete)
{
    // A hostile file: 20 000 calls at 10 places, or apart with one of them 2^36 samples long,
    // each with curve points; their marks and a Delete of a call in the middle. (The benchmark
    // takes them to 80 000.)
    struct Case {
        const char* name;
        int calls;
        int places;
        bool oneHugeCall;
    };
    const Case cases[] = {
        {"20 000 at 10 places", 20000, 10, false},
        {"20 000 apart, one of a huge length", 20000, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CallMeasurements> calls;
        calls.reserve(size_t(c.calls));
        for (int k = 0; k < c.calls; ++k) {
            const float start = c.places > 0 ? float(k % c.places) * 100000.0f : float(k) * 1000.0f;
            calls.push_back(overlappingCall(k + 1, start, 50000.0f, k % 4, 5));
        }
        if (c.oneHugeCall)
            calls[10] = overlappingCall(11, 5000, 68719476736.0f, 1, 5);
        const callmarkers::Markers markers = callmarkers::build(calls, 500000, 10);
        SoundCallsModel model;
        model.setCallMeasures(calls);
        model.setMarks(markers.samples, markers.freqs);
        ASSERT_TRUE(model.callMarks());
        ASSERT_EQ(model.callMarks()->callTypes.size(), markers.samples.size());
        const Scan scan(calls);
        // A scan of every call is slow: points at a stride are enough to show the answers right.
        for (size_t i = 0; i < markers.samples.size(); i += 997)
            ASSERT_EQ(model.callMarks()->callTypes[i], scan.typeAtPoint(markers.samples[i]))
                << "point " << i;

        std::vector<double> samples = markers.samples;
        std::vector<float> freqs = markers.freqs;
        const size_t index = calls.size() / 2;
        const double start = calls[index].value(CallValue::Startsample);
        eraseWalkingBack(
            samples, freqs, start, start + double(calls[index].value(CallValue::Sizesample)));
        calls.erase(calls.begin() + ptrdiff_t(index));
        model.eraseCall(int(index));
        ASSERT_TRUE(samePoints(*model.callSamplesArray(), samples));
        ASSERT_EQ(*model.callFreqsArray(), freqs);
        const Scan scanAfter(calls);
        for (size_t i = 0; i < samples.size(); i += 997)
            ASSERT_EQ(model.callMarks()->callTypes[i], scanAfter.typeAtPoint(samples[i]))
                << "point " << i;
    }
}
