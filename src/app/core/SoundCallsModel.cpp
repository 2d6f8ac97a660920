/*
 * Holds a sound's calls together with what is derived from them: a range index, marker points and
 * the marks for drawing. Calls arrive either directly, with the index rebuilt on the spot, or as a
 * bundle derived beforehand and then installed. Both ways go through replaceCalls, which matches
 * identities, swaps the shared version and raises a generation counter. The index must be up to
 * date before the marks are made, because the marks take their call types from it.
 */
#include "app/core/SoundCallsModel.h"

#include "app/core/CallIdentities.h"
#include "sound/Checked.h"

#include <algorithm>
#include <atomic>
#include <utility>

SoundCallsModel::~SoundCallsModel()
{
    sharedcalls::release(std::move(m_callMeasures));
}

// The marker points stay as they were set before; just their call types are looked up again, which
// is why the index is rebuilt first.
void SoundCallsModel::setCallMeasures(std::optional<std::vector<CallMeasurements>> calls)
{
    replaceCalls(std::move(calls));
    rebuildCallIndex();
    updateCallMarks();
    emit callsChanged();
}

SoundCallsModel::PreparedCalls SoundCallsModel::prepare(
    std::optional<std::vector<CallMeasurements>> calls, int samplerate, int timeExpansion)
{
    // derive reads the calls by reference, so they may be moved into the result only after it
    // returns.
    PreparedCalls prepared = derive(calls, samplerate, timeExpansion);
    prepared.calls = std::move(calls);
    return prepared;
}

SoundCallsModel::PreparedCalls SoundCallsModel::derive(
    const std::optional<std::vector<CallMeasurements>>& calls, int samplerate, int timeExpansion)
{
    PreparedCalls prepared;
    prepared.index = calls ? CallRangeIndex(*calls) : CallRangeIndex();
    // Without calls or a positive rate, marks and markers stay empty, and installing the result
    // then clears the model's points.
    if (calls && !calls->empty() && samplerate > 0) {
        callmarkers::Markers markers = callmarkers::build(*calls, samplerate, timeExpansion);
        auto marks = std::make_shared<OverviewCallMarks>();
        marks->callSamplesArray = markers.samples;
        marks->callFreqsArray = markers.freqs;
        marks->callTypes = prepared.index.callTypesAtSamples(marks->callSamplesArray);
        prepared.marks = std::move(marks);
        prepared.markers = std::move(markers);
    }
    return prepared;
}

// The generation is compared while the arguments are evaluated, before replaceCalls raises it. If
// the calls changed since the job matched them, the numbers differ and matching runs again.
void SoundCallsModel::installPrepared(PreparedCalls prepared)
{
    // Matching identities keeps every call where it lies, so the index and marks still hold.
    // Calls matched in their job with the calls held now are not matched again.
    replaceCalls(std::move(prepared.calls), prepared.identifiedFor == m_callsGeneration);
    m_callIndex = std::move(prepared.index);
    if (prepared.markers) {
        m_callSamplesArray = std::move(prepared.markers->samples);
        m_callFreqsArray = std::move(prepared.markers->freqs);
    } else {
        m_callSamplesArray.reset();
        m_callFreqsArray.reset();
    }
    m_callMarks = std::move(prepared.marks);
    emit callsChanged();
}

void SoundCallsModel::replaceCalls(
    std::optional<std::vector<CallMeasurements>> calls, bool identified)
{
    // Matching needs the old list, so it comes before the exchange below lets that list go.
    if (calls && !identified)
        callidentities::identify(*calls, sharedcalls::list(m_callMeasures));
    sharedcalls::release(std::exchange(m_callMeasures,
        std::make_shared<std::optional<std::vector<CallMeasurements>>>(std::move(calls))));
    ++m_callsGeneration;
    const auto& now = *m_callMeasures;
    // The selection is an index and is kept if it still fits: with 4 new calls, index 3 stays and
    // index 4 is dropped.
    if (m_selectedCall && (!now || *m_selectedCall >= int(now->size())))
        m_selectedCall.reset();
}

const CallMeasurements* SoundCallsModel::call(int index) const
{
    const auto& calls = *m_callMeasures;
    if (!calls || index < 0 || index >= int(calls->size()))
        return nullptr;
    // The pointer leads into the current list, so it must not be kept across a replacement or an
    // erase.
    return &(*calls)[size_t(index)];
}

bool SoundCallsModel::setSelectedCall(std::optional<int> index)
{
    const std::optional<int> previous = m_selectedCall;
    // An index without a call is refused before anything is announced, and the old selection
    // stays.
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
    // The points go first, because the call's start and size are read from the entry that is
    // erased below. No signal is emitted here and the selection is not touched.
    removeCallPoints(size_t(index));
    // A version a job still reads stays as it is: the change makes a new one.
    if (m_callMeasures.use_count() > 1)
        m_callMeasures
            = std::make_shared<std::optional<std::vector<CallMeasurements>>>(*m_callMeasures);
    else // the last job that read it may have let go on another thread: its reads come first
        std::atomic_thread_fence(std::memory_order_acquire);
    std::vector<CallMeasurements>& calls = **m_callMeasures;
    calls.erase(calls.begin() + index);
    ++m_callsGeneration;
    rebuildCallIndex();
    updateCallMarks();
}

void SoundCallsModel::removeCallPoints(size_t index)
{
    const CallMeasurements& c = (**m_callMeasures)[index];
    const double start = c.value(CallValue::Startsample);
    const double end = start + double(c.value(CallValue::Sizesample));
    if (!m_callSamplesArray || !m_callFreqsArray
        || m_callSamplesArray->size() != m_callFreqsArray->size())
        return;
    std::vector<double>& samples = *m_callSamplesArray;
    std::vector<float>& freqs = *m_callFreqsArray;
    // The points ascend, so the last point below the call ends the part that can hold its points.
    size_t from = samples.size();
    // Scans back from the end. With points 10, 20, 30, 40 and a call from 20 to 30, it stops at 10
    // with from = 1; the pass below then drops 20 and 30, as the end is inclusive, and leaves 10,
    // 40.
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
    // Both arrays shrink to the same length, which keeps each frequency paired with its sample.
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
    // A fresh object is built instead of changing the current one, so whoever still shares the old
    // marks keeps them intact.
    auto marks = std::make_shared<OverviewCallMarks>();
    marks->callSamplesArray = *m_callSamplesArray;
    marks->callFreqsArray = *m_callFreqsArray;
    marks->callTypes = m_callIndex.callTypesAtSamples(marks->callSamplesArray);
    m_callMarks = std::move(marks);
}

void SoundCallsModel::rebuildCallIndex()
{
    m_callIndex = *m_callMeasures ? CallRangeIndex(**m_callMeasures) : CallRangeIndex();
}

std::optional<int> SoundCallsModel::callTypeAtSample(int64_t sample) const
{
    return m_callIndex.callTypeAtSample(sample);
}

CallRef SoundCallsModel::callRef(int index) const
{
    const CallMeasurements* c = call(index);
    return c ? CallRef {c->identity} : CallRef {};
}

std::optional<int> SoundCallsModel::indexOf(CallRef ref) const
{
    // An empty reference finds nothing. Otherwise this is a linear search, needed because a call's
    // index shifts when an earlier one is erased while its identity goes with it.
    if (!ref || !*m_callMeasures)
        return std::nullopt;
    const auto& calls = **m_callMeasures;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].identity == ref.identity)
            return int(i);
    return std::nullopt;
}
