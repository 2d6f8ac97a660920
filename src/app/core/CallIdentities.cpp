#include "app/core/CallIdentities.h"

#include "sound/Checked.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <utility>

namespace callidentities {

namespace {

// Identities are unique in the program, so that a call copied from another document's calls is
// never taken for one of these.
std::atomic<uint64_t> lastIdentity {0};

using Place = std::pair<int64_t, int64_t>;

Place placeOf(const CallMeasurements& call)
{
    return {sonvexa::checkedInt<int64_t>(call.value(CallValue::Startsample)),
        sonvexa::checkedInt<int64_t>(call.value(CallValue::Sizesample))};
}

// A call at its place; the position orders calls of one place.
struct Placed {
    Place place;
    size_t index = 0;
    bool operator<(const Placed& o) const
    {
        return place != o.place ? place < o.place : index < o.index;
    }
};

} // namespace

uint64_t newIdentity()
{
    return ++lastIdentity;
}

void identify(std::vector<CallMeasurements>& calls, const std::vector<CallMeasurements>& held)
{
    std::unordered_set<uint64_t> heldIdentities;
    heldIdentities.reserve(held.size());
    for (const CallMeasurements& call : held)
        heldIdentities.insert(call.identity);
    // Each identity names one call: a second call carrying it is a call of its own, and a call
    // that carries one keeps it before another takes it by its place.
    std::unordered_set<uint64_t> given;
    given.reserve(calls.size());
    std::vector<size_t> unnamed;
    bool anyNotHeld = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        CallMeasurements& call = calls[i];
        const bool isHeld = call.identity != 0 && heldIdentities.contains(call.identity);
        anyNotHeld = anyNotHeld || !isHeld;
        if (!isHeld || !given.insert(call.identity).second) {
            call.identity = 0;
            unnamed.push_back(i);
        }
    }
    // Calls that all carry identities held now are the held calls, moved or measured again: only
    // calls that came without one are looked for at their places.
    if (anyNotHeld && !unnamed.empty() && !held.empty()) {
        std::vector<Placed> wanted;
        wanted.reserve(unnamed.size());
        for (const size_t i : unnamed)
            wanted.push_back({placeOf(calls[i]), i});
        std::vector<Placed> offered;
        offered.reserve(held.size());
        for (size_t j = 0; j < held.size(); ++j)
            if (!given.contains(held[j].identity))
                offered.push_back({placeOf(held[j]), j});
        std::sort(wanted.begin(), wanted.end());
        std::sort(offered.begin(), offered.end());
        // Both in the order of their places: the calls of one place take the held calls of that
        // place in their order, one each.
        size_t o = 0;
        for (const Placed& w : wanted) {
            while (o < offered.size() && offered[o].place < w.place)
                ++o;
            while (o < offered.size() && offered[o].place == w.place
                && !given.insert(held[offered[o].index].identity).second)
                ++o;
            if (o < offered.size() && offered[o].place == w.place) {
                calls[w.index].identity = held[offered[o].index].identity;
                ++o;
            }
        }
    }
    for (const size_t i : unnamed)
        if (calls[i].identity == 0)
            calls[i].identity = newIdentity();
}

} // namespace callidentities
