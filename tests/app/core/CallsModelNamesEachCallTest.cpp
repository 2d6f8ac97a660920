// A reference to a call of the calls model names that call through every change of the calls:
// moved, measured again, renumbered or with calls added or removed beside it, and found again by a
// search or a read that places a call where it lay; a call removed, or calls that lie elsewhere,
// leave it naming none. Each call is named by one reference only.
#include "app/core/SoundCallsModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

// A call numbered `number` from `start`, 1000 samples long.
CallMeasurements callAt(int number, float start)
{
    return CallMeasurements(
        {{QStringLiteral("Startsample"), start}, {QStringLiteral("Sizesample"), 1000.0f},
            {QStringLiteral("Start"), start / 500.0f}},
        number, QString(), 0.0f, 0.0f, std::nullopt);
}

// Calls 1, 2 and 3 at samples 10 000, 20 000 and 30 000.
std::vector<CallMeasurements> threeCalls()
{
    return {callAt(1, 10000), callAt(2, 20000), callAt(3, 30000)};
}

} // namespace

TEST(CallsModelNamesEachCall, AReferenceFollowsItsCallThroughEveryChangeOfTheCalls)
{
    using Change = std::function<std::vector<CallMeasurements>(std::vector<CallMeasurements>)>;
    const struct {
        const char* name;
        Change change; // the model's calls in, the calls installed out
        std::vector<std::optional<int>> whereNow; // per call before: where it lies after
    } cases[] = {
        {"moved by a paste before them",
            [](auto calls) {
                for (auto& c : calls)
                    c.callData[QStringLiteral("Startsample")] += 2500;
                return calls;
            },
            {0, 1, 2}},
        {"the second cut out",
            [](auto calls) {
                calls.erase(calls.begin() + 1);
                return calls;
            },
            {0, std::nullopt, 1}},
        {"a call added before them, and the numbers grown",
            [](auto calls) {
                for (auto& c : calls)
                    ++c.callNumber;
                calls.insert(calls.begin(), callAt(1, 1000));
                return calls;
            },
            {1, 2, 3}},
        {"found again where they lie", [](auto) { return threeCalls(); }, {0, 1, 2}},
        {"found again, the second elsewhere",
            [](auto) {
                return std::vector<CallMeasurements> {
                    callAt(1, 10000), callAt(2, 21000), callAt(3, 30000)};
            },
            {0, std::nullopt, 2}},
        {"calls that lie elsewhere",
            [](auto) {
                return std::vector<CallMeasurements> {callAt(1, 5000), callAt(2, 15000)};
            },
            {std::nullopt, std::nullopt, std::nullopt}},
        // A copy of a call is another call: the reference keeps naming the first one.
        {"the first call twice",
            [](auto calls) {
                calls.insert(calls.begin() + 1, calls.front());
                return calls;
            },
            {0, 2, 3}},
        {"none", [](auto) { return std::vector<CallMeasurements> {}; },
            {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundCallsModel model;
        model.setCallMeasures(threeCalls());
        std::vector<CallRef> refs;
        for (int i = 0; i < 3; ++i)
            refs.push_back(model.callRef(i));
        model.setCallMeasures(c.change(*model.callMeasures()));
        for (size_t i = 0; i < refs.size(); ++i)
            EXPECT_EQ(model.indexOf(refs[i]), c.whereNow[i]) << "call " << i + 1;
        // Every call installed has a reference of its own.
        for (int i = 0; i < model.callCount(); ++i)
            EXPECT_EQ(model.indexOf(model.callRef(i)), i) << "installed call " << i;
    }
}

TEST(CallsModelNamesEachCall, CallsOfAnotherModelAreNotTakenForThisModelsCalls)
{
    SoundCallsModel here;
    SoundCallsModel there;
    here.setCallMeasures(threeCalls());
    there.setCallMeasures(
        std::vector<CallMeasurements> {callAt(7, 40000), callAt(8, 50000), callAt(9, 60000)});
    const CallRef first = here.callRef(0);
    // The other model's calls, with what it named them, replace these.
    here.setCallMeasures(*there.callMeasures());
    EXPECT_EQ(here.indexOf(first), std::nullopt);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(here.indexOf(there.callRef(i)), std::nullopt) << "call " << i;
    EXPECT_EQ(here.indexOf(CallRef {}), std::nullopt) << "no reference names a call";
    EXPECT_EQ(here.callRef(3).identity, 0u) << "no call lies beyond the calls";
}
