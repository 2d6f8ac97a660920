// Calls that come without identities (a search, a read of the calls file) take the identities of
// the calls held at their places, and calls that carry one keep it, as they did when each call was
// looked up by its place in a map of every held call: the one-pass matching gives the same
// identities as that lookup on every table case and on many random sets of calls.
#include "app/core/CallIdentities.h"

#include "sound/Checked.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Held identities lie far above the new ones the matching gives.
constexpr uint64_t kHeld = uint64_t(1) << 40;

// A call at `start` of `size` samples carrying `identity`.
CallMeasurements callAt(float start, float size, uint64_t identity = 0)
{
    CallMeasurements call(
        {{QStringLiteral("Startsample"), start}, {QStringLiteral("Sizesample"), size}}, 1,
        QString(), 0.0f, 0.0f, std::nullopt);
    call.identity = identity;
    return call;
}

// The lookup the matching replaces, written out plainly: a map from each held call's place to its
// identity, looked up call by call in their order. Per call: the held identity it gets, or none
// for a new one.
std::vector<std::optional<uint64_t>> lookedUp(
    std::vector<CallMeasurements> calls, const std::vector<CallMeasurements>& held)
{
    const auto placeOf = [](const CallMeasurements& c) {
        return std::make_pair(sonvexa::checkedInt<int64_t>(c.value(CallValue::Startsample)),
            sonvexa::checkedInt<int64_t>(c.value(CallValue::Sizesample)));
    };
    std::unordered_set<uint64_t> heldIds;
    for (const auto& c : held)
        heldIds.insert(c.identity);
    bool anyNotHeld = false;
    for (const auto& c : calls)
        anyNotHeld = anyNotHeld || c.identity == 0 || !heldIds.contains(c.identity);
    std::multimap<std::pair<int64_t, int64_t>, uint64_t> places;
    if (anyNotHeld)
        for (const auto& c : held)
            places.emplace(placeOf(c), c.identity);
    std::unordered_set<uint64_t> given;
    for (auto& c : calls)
        if (c.identity == 0 || !heldIds.contains(c.identity) || !given.insert(c.identity).second)
            c.identity = 0;
    std::vector<std::optional<uint64_t>> result;
    for (auto& c : calls) {
        if (c.identity == 0) {
            const auto [first, last] = places.equal_range(placeOf(c));
            for (auto it = first; it != last; ++it)
                if (given.insert(it->second).second) {
                    c.identity = it->second;
                    break;
                }
        }
        result.push_back(c.identity ? std::optional<uint64_t>(c.identity) : std::nullopt);
    }
    return result;
}

// Matches `calls` with `held` and checks the outcome against the plain lookup: the same held
// identities in the same calls, and new identities (unique, held by no call, ascending in the
// calls' order) in the others.
void expectSameAsLookup(
    std::vector<CallMeasurements> calls, const std::vector<CallMeasurements>& held)
{
    const std::vector<std::optional<uint64_t>> expected = lookedUp(calls, held);
    callidentities::identify(calls, held);
    std::set<uint64_t> heldIds;
    for (const auto& c : held)
        heldIds.insert(c.identity);
    uint64_t lastNew = 0;
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        if (expected[i]) {
            EXPECT_EQ(calls[i].identity, *expected[i]) << "call " << i;
            continue;
        }
        EXPECT_FALSE(heldIds.contains(calls[i].identity)) << "call " << i << " took a held one";
        EXPECT_GT(calls[i].identity, lastNew) << "call " << i << ": new identities ascend";
        lastNew = calls[i].identity;
    }
}

std::vector<CallMeasurements> heldCalls(const std::vector<std::pair<float, uint64_t>>& startAndId)
{
    std::vector<CallMeasurements> held;
    for (const auto& [start, id] : startAndId)
        held.push_back(callAt(start, 100, id));
    return held;
}

} // namespace

TEST(CallIdentitiesMatch, GivesTheIdentitiesTheLookupOfEachPlaceGave)
{
    const float nan = std::nanf("");
    const std::vector<CallMeasurements> held = heldCalls({{1000, kHeld + 11}, {2000, kHeld + 12},
        {3000, kHeld + 13}, {3000, kHeld + 14}, {3000, kHeld + 15}, {5000, kHeld + 16}});
    const struct {
        const char* name;
        std::vector<CallMeasurements> calls;
        std::vector<CallMeasurements> held;
    } cases[] = {
        {"found again where they lie",
            {callAt(1000, 100), callAt(2000, 100), callAt(3000, 100), callAt(3000, 100),
                callAt(3000, 100), callAt(5000, 100)},
            held},
        {"moved, carrying their identities",
            {callAt(1500, 100, kHeld + 11), callAt(2500, 100, kHeld + 12),
                callAt(3500, 100, kHeld + 13)},
            held},
        {"the second removed, the others found again",
            {callAt(1000, 100), callAt(3000, 100), callAt(5000, 100)}, held},
        {"two of three calls at one place, and one of a new length",
            {callAt(3000, 100), callAt(3000, 100), callAt(3000, 90)}, held},
        {"a call that carries the identity of one at a shared place comes first",
            {callAt(3000, 100), callAt(3000, 100, kHeld + 13), callAt(3000, 100),
                callAt(3000, 100)},
            held},
        {"a carried identity twice, with a call without one",
            {callAt(1000, 100, kHeld + 11), callAt(3000, 100, kHeld + 11), callAt(2000, 100)},
            held},
        {"a carried identity twice, all held",
            {callAt(3000, 100, kHeld + 13), callAt(3000, 100, kHeld + 13)}, held},
        {"identities of another document's calls",
            {callAt(2000, 100, kHeld + 99), callAt(1000, 100, kHeld + 98)}, held},
        {"in another order than the held calls",
            {callAt(5000, 100), callAt(3000, 100), callAt(1000, 100), callAt(3000, 100)},
            heldCalls(
                {{3000, kHeld + 21}, {5000, kHeld + 22}, {3000, kHeld + 23}, {1000, kHeld + 24}})},
        {"places that are no number of samples",
            {callAt(nan, 100), callAt(nan, 100), callAt(-1e30f, 100)},
            {callAt(nan, 100, kHeld + 31), callAt(-1e30f, 100, kHeld + 32)}},
        {"nothing held", {callAt(1000, 100), callAt(1000, 100, kHeld + 11)}, {}},
        {"no calls", {}, held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameAsLookup(c.calls, c.held);
    }
}

TEST(CallIdentitiesMatch, GivesTheIdentitiesTheLookupGaveOnRandomCalls)
{
    // Few places, so that many calls share one; identities carried, foreign, repeated or none.
    std::mt19937 random(20261217);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::uniform_int_distribution<int> place(0, 7);
        std::uniform_int_distribution<int> count(0, 12);
        std::vector<CallMeasurements> held;
        const int heldCount = count(random);
        for (int i = 0; i < heldCount; ++i)
            held.push_back(callAt(float(1000 * place(random)),
                float(100 + 10 * (place(random) % 2)), kHeld + uint64_t(i)));
        std::vector<CallMeasurements> calls;
        const int callCount = count(random);
        std::uniform_int_distribution<int> kind(0, 3);
        for (int i = 0; i < callCount; ++i) {
            uint64_t id = 0;
            switch (kind(random)) {
            case 1:
                id = heldCount ? kHeld + random() % uint32_t(heldCount) : 0;
                break;
            case 2:
                id = 2 * kHeld + random() % 3;
                break;
            default:
                break;
            }
            calls.push_back(
                callAt(float(1000 * place(random)), float(100 + 10 * (place(random) % 2)), id));
        }
        expectSameAsLookup(calls, held);
    }
}
