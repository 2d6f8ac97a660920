#include "app/core/SoundCallsModel.h"

#include "sound/Checked.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <unordered_set>
#include <utility>

namespace {

// Identities are unique in the program, so that a call copied from another document's calls is
// never taken for one of these.
std::atomic<uint64_t> lastIdentity {0};

std::pair<int64_t, int64_t> placeOf(const CallMeasurements& call)
{
    return {sonvexa::checkedInt<int64_t>(call.value(CallValue::Startsample)),
        sonvexa::checkedInt<int64_t>(call.value(CallValue::Sizesample))};
}

} // namespace

void SoundCallsModel::setCallMeasures(std::optional<std::vector<CallMeasurements>> calls)
{
    if (calls)
        identifyCalls(*calls);
    m_callMeasures = std::move(calls);
    ++m_callsGeneration;
    if (m_selectedCall && (!m_callMeasures || *m_selectedCall >= int(m_callMeasures->size())))
        m_selectedCall.reset();
    rebuildCallIndex();
    updateCallMarks();
    emit callsChanged();
}

const CallMeasurements* SoundCallsModel::call(int index) const
{
    if (!m_callMeasures || index < 0 || index >= int(m_callMeasures->size()))
        return nullptr;
    return &(*m_callMeasures)[size_t(index)];
}

bool SoundCallsModel::setSelectedCall(std::optional<int> index)
{
    const std::optional<int> previous = m_selectedCall;
    if (!storeSelectedCall(index))
        return false;
    announceSelectedCall(previous);
    return true;
}

bool SoundCallsModel::storeSelectedCall(std::optional<int> index)
{
    if (index && !call(*index))
        return false;
    m_selectedCall = index;
    return true;
}

void SoundCallsModel::eraseCall(int index)
{
    if (!call(index))
        return;
    removeCallPoints(size_t(index));
    m_callMeasures->erase(m_callMeasures->begin() + index);
    ++m_callsGeneration;
    rebuildCallIndex();
    updateCallMarks();
}

void SoundCallsModel::removeCallPoints(size_t index)
{
    const CallMeasurements& c = (*m_callMeasures)[index];
    const double start = c.value(CallValue::Startsample);
    const double end = start + double(c.value(CallValue::Sizesample));
    if (!m_callSamplesArray || !m_callFreqsArray
        || m_callSamplesArray->size() != m_callFreqsArray->size())
        return;
    std::vector<double>& samples = *m_callSamplesArray;
    std::vector<float>& freqs = *m_callFreqsArray;
    // The points ascend, so the last point below the call ends the part that can hold its points.
    size_t from = samples.size();
    while (from > 0 && !(samples[from - 1] < start))
        --from;
    // The points of the call and of every call overlapping it go in one pass, so that a call that
    // spans many others costs no more than its own points.
    size_t kept = from;
    for (size_t i = from; i < samples.size(); ++i) {
        if (samples[i] <= end)
            continue;
        samples[kept] = samples[i];
        freqs[kept] = freqs[i];
        ++kept;
    }
    samples.resize(kept);
    freqs.resize(kept);
}

void SoundCallsModel::setMarks(
    std::optional<std::vector<double>> samples, std::optional<std::vector<float>> freqs)
{
    m_callSamplesArray = std::move(samples);
    m_callFreqsArray = std::move(freqs);
    updateCallMarks();
    emit callsChanged();
}

void SoundCallsModel::updateCallMarks()
{
    if (!m_callSamplesArray || !m_callFreqsArray) {
        m_callMarks.reset();
        return;
    }
    auto marks = std::make_shared<OverviewCallMarks>();
    marks->callSamplesArray = *m_callSamplesArray;
    marks->callFreqsArray = *m_callFreqsArray;
    marks->callTypes.reserve(marks->callSamplesArray.size());
    for (double position : marks->callSamplesArray)
        marks->callTypes.push_back(
            callTypeAtSample(sonvexa::checkedInt<int64_t>(position)).value_or(0));
    m_callMarks = std::move(marks);
}

void SoundCallsModel::rebuildCallIndex()
{
    m_callIndex = m_callMeasures ? CallRangeIndex(*m_callMeasures) : CallRangeIndex();
}

std::optional<int> SoundCallsModel::callTypeAtSample(int64_t sample) const
{
    return m_callIndex.callTypeAtSample(sample);
}

void SoundCallsModel::identifyCalls(std::vector<CallMeasurements>& calls) const
{
    std::unordered_set<uint64_t> held;
    std::multimap<std::pair<int64_t, int64_t>, uint64_t> places;
    if (m_callMeasures) {
        held.reserve(m_callMeasures->size());
        for (const CallMeasurements& call : *m_callMeasures)
            if (call.identity != 0)
                held.insert(call.identity);
    }
    const bool anyUnnamed = std::any_of(calls.begin(), calls.end(),
        [&held](const CallMeasurements& call) { return !held.contains(call.identity); });
    if (anyUnnamed && m_callMeasures)
        for (const CallMeasurements& call : *m_callMeasures)
            places.emplace(placeOf(call), call.identity);
    // Each identity names one call: a second call carrying it is a call of its own, and a call
    // that carries one keeps it before another takes it by its place.
    std::unordered_set<uint64_t> given;
    given.reserve(calls.size());
    for (CallMeasurements& call : calls)
        if (!held.contains(call.identity) || !given.insert(call.identity).second)
            call.identity = 0;
    for (CallMeasurements& call : calls) {
        if (call.identity != 0)
            continue;
        const auto [first, last] = places.equal_range(placeOf(call));
        for (auto it = first; it != last; ++it)
            if (given.insert(it->second).second) {
                call.identity = it->second;
                break;
            }
        if (call.identity == 0)
            call.identity = ++lastIdentity;
    }
}

CallRef SoundCallsModel::callRef(int index) const
{
    const CallMeasurements* c = call(index);
    return c ? CallRef {c->identity} : CallRef {};
}

std::optional<int> SoundCallsModel::indexOf(CallRef ref) const
{
    if (!ref || !m_callMeasures)
        return std::nullopt;
    const auto& calls = *m_callMeasures;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].identity == ref.identity)
            return int(i);
    return std::nullopt;
}
