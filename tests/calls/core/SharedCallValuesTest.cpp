// Calls read anew share the values of equal calls already held, and nothing else changes.

#include "calls/SharedCallValues.h"

#include "calls/CallCSVExporter.h"
#include "calls/CallsFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <span>

namespace {

// Start and eFreq determine all the values that matter for a match; the number is kept outside
// them, so two calls may have equal values under different numbers.
CallMeasurements call(float start, float eFreq, int number)
{
    CallMeasurements::Values v;
    v.insert(QStringLiteral("Startsample"), start * 500.0f);
    v.insert(QStringLiteral("Start"), start);
    v.insert(QStringLiteral("Size"), 3.0f);
    v.insert(QStringLiteral("SFreq"), 80.0f);
    v.insert(QStringLiteral("EFreq"), eFreq);
    for (int i = 1; i <= 30; ++i) {
        v.insert(CallMeasurements::timeKey(i), 0.1f * float(i));
        // Frequencies fall evenly from 80 and stop one step short of eFreq: with eFreq 40 the step
        // is 40 / 31, about 1.29, and the thirtieth value is about 41.29. For eFreq 0 and -0 the
        // curve is identical, so those two calls differ only in the sign bit of EFreq.
        v.insert(CallMeasurements::freqKey(i), 80.0f - float(i) * (80.0f - eFreq) / 31.0f);
    }
    return CallMeasurements(v, number, QString(), 0, 0, std::nullopt);
}

} // namespace

TEST(SharedCallValues, OnlyValuesEqualToTheBitAreShared)
{
    // The expected results below are addresses of elements in this list, so it must not grow or
    // shrink during the test.
    auto held = std::make_shared<std::vector<CallMeasurements>>(
        std::vector<CallMeasurements> {call(10, 40, 1), call(20, 41, 2), call(30, 0.0f, 3)});
    // Fills in the derived parameters that the second half of the test compares and dereferences.
    CallCSVExporter().computeParameters(*held, false);
    const SharedCallValues shared(held);
    struct Case {
        const char* what;
        CallMeasurements made;
        const CallMeasurements* expected;
    };
    // The same values in the same order under another key.
    CallMeasurements otherKey = call(20, 41, 2);
    // Sorted by key, "Time300" takes the place that "Time30" leaves, so only a comparison of the
    // keys can tell this call from the held one.
    otherKey.callData.insert(
        QStringLiteral("Time300"), otherKey.callData.value(CallMeasurements::timeKey(30)));
    otherKey.callData.remove(CallMeasurements::timeKey(30));
    // The first case carries number 7 against the held number 2 and still matches. In the third, 0
    // and -0 compare equal as floats, so only a comparison of bits refuses it.
    const Case cases[] = {
        {"an equal call", call(20, 41, 7), &(*held)[1]},
        {"one value differs", call(20, 41.5f, 2), nullptr},
        {"−0 where 0 is held", call(30, -0.0f, 3), nullptr},
        {"a key differs", otherKey, nullptr},
        {"a call not held", call(50, 40, 1), nullptr},
    };
    for (const Case& c : cases) {
        CallMeasurements made = c.made;
        // This copy shares its data with the call until one of them changes; without a match, the
        // call must still share with it afterwards.
        const CallMeasurements::Values before = made.callData;
        const CallMeasurements* found = shared.shareCallData(made);
        EXPECT_EQ(found, c.expected) << c.what;
        EXPECT_EQ(made.callData.isSharedWith(c.expected ? c.expected->callData : before), true)
            << c.what;
        // The values read stay what they were, to the bit.
        ASSERT_EQ(made.callData.keys(), before.keys()) << c.what;
        for (const QString& key : before.keys())
            EXPECT_EQ(std::bit_cast<uint32_t>(made.callData.value(key)),
                std::bit_cast<uint32_t>(before.value(key)))
                << c.what << " " << key.toStdString();
    }

    // Derived values are shared when they are equal too, and only then.
    CallMeasurements same = call(20, 41, 2);
    // The same flag as for the held calls, so that the derived values can come out equal.
    CallCSVExporter().computeParameters(std::span<CallMeasurements>(&same, 1), false);
    SharedCallValues::shareIdentData(same, (*held)[1]);
    EXPECT_TRUE(same.identData->isSharedWith(*(*held)[1].identData));
    CallMeasurements changed = same;
    // The insert detaches this copy from the shared data, so the held call keeps its own FMod.
    changed.identData->insert(QStringLiteral("FMod"), 12.0f);
    SharedCallValues::shareIdentData(changed, (*held)[1]);
    EXPECT_FALSE(changed.identData->isSharedWith(*(*held)[1].identData));
    EXPECT_EQ(changed.identData->value(QStringLiteral("FMod")), 12.0f);
    // A call without derived values must not be given those of the held call.
    CallMeasurements without = call(20, 41, 2);
    SharedCallValues::shareIdentData(without, (*held)[1]);
    EXPECT_FALSE(without.identData.has_value());
}

TEST(SharedCallValues, AFileReadBesideTheCallsItReplacesGivesTheSameCallsAndBytes)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.qzCalls"));
    const QString second = dir.filePath(QStringLiteral("second.qzCalls"));
    std::vector<CallMeasurements> calls;
    for (int i = 0; i < 40; ++i)
        calls.push_back(call(float(i) * 10.0f, 40.0f + float(i % 7), i + 1));
    ASSERT_TRUE(callsfile::write(first, calls));
    // The second version: one call gone, one changed, one new at the end.
    calls.erase(calls.begin() + 3);
    // After the erase, index 10 is the call made with i = 11; its EFreq goes from 44 to 33 while
    // its curve stays as it was.
    calls[10].callData.insert(QStringLiteral("EFreq"), 33.0f);
    calls.push_back(call(900, 45, 99));
    ASSERT_TRUE(callsfile::write(second, calls));

    const auto held = callsfile::readForCallsDocument(first);
    ASSERT_TRUE(held);
    const SharedCallValues shared(
        std::make_shared<const std::vector<CallMeasurements>>(held->calls));
    int sharedCalls = 0;
    // The callback receives each call as it is read and may exchange its values for the held ones,
    // counting the matches.
    const auto again = callsfile::readForCallsDocument(
        second, [&](CallMeasurements& c) { sharedCalls += shared.shareCallData(c) ? 1 : 0; });
    const auto plain = callsfile::readForCallsDocument(second);
    ASSERT_TRUE(again && plain);
    // Of the 40 calls first written, one is gone and one changed, leaving 38; the call added at
    // 900 has no equal.
    EXPECT_EQ(sharedCalls, 38);
    EXPECT_EQ(callsfile::encode(again->calls), callsfile::encode(plain->calls));
    ASSERT_EQ(again->calls.size(), plain->calls.size());
    for (size_t i = 0; i < plain->calls.size(); ++i)
        EXPECT_EQ(again->calls[i].callNumber, plain->calls[i].callNumber) << i;
}
