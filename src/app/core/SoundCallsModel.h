#pragma once
// SoundCallsModel: the calls of one sound: their measurements (`callMeasures`), the selected call
// and the call marks (every curve point as sample position and frequency in kHz, ascending) that
// the strips draw. Views and child windows register for its signals; the document changes it.
// Owned by its SoundDocument; main thread only.

#include "app/core/CallMarkers.h"
#include "app/core/CallRangeIndex.h"
#include "app/core/SharedCalls.h"
#include "calls/CallMeasurements.h"
#include "framework/core/OverviewTypes.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Names one call of a sound's calls by its identity (CallMeasurements::identity), which the edits
// that move the call carry along; a call gone with its samples or replaced by calls that lie
// elsewhere is named by no call. A default reference names none.
struct CallRef {
    uint64_t identity = 0;
    explicit operator bool() const { return identity != 0; }
};

class SoundCallsModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The calls go on the thread pool, as when they are replaced.
    ~SoundCallsModel() override;

    // Calls with what the model derives from them (the range index and the call marks), made on
    // any thread: installing tens of thousands of calls then measures nothing on the window's.
    struct PreparedCalls {
        std::optional<std::vector<CallMeasurements>> calls;
        CallRangeIndex index;
        // None for no calls or none at all.
        std::optional<callmarkers::Markers> markers;
        std::shared_ptr<const OverviewCallMarks> marks;
        // The calls generation (callsGeneration) whose calls these were matched with
        // (callidentities::identify) where they were made; none: they are matched as they are
        // installed, as they are when the calls changed since.
        std::optional<uint64_t> identifiedFor;
    };
    // The calls of a sound of `samplerate` and `timeExpansion` made ready to install; without a
    // sound (a rate of 0) they have no marks. Any thread.
    static PreparedCalls prepare(
        std::optional<std::vector<CallMeasurements>> calls, int samplerate, int timeExpansion);
    // As prepare, leaving the calls none: what a job derives from calls that travel apart.
    static PreparedCalls derive(const std::optional<std::vector<CallMeasurements>>& calls,
        int samplerate, int timeExpansion);

    const std::optional<std::vector<CallMeasurements>>& callMeasures() const
    {
        return *m_callMeasures;
    }
    // The calls as a version that never changes (never null): what a job reads or a document
    // keeps instead of a copy. A change of the calls makes a new version.
    SharedCalls sharedCallMeasures() const { return m_callMeasures; }
    // Replaces the calls; a selected call that no longer exists becomes none (without its own
    // signal). Emits callsChanged. Each new call is the call it carries the identity of (one of
    // these calls, moved, measured again or put back), else the call that lay at its place (start
    // and size in samples; a search or a read finds it again), else a call of its own. The calls
    // replaced are freed off this thread.
    void setCallMeasures(std::optional<std::vector<CallMeasurements>> calls);
    // As setCallMeasures, with the marks made with the calls; emits callsChanged once.
    void installPrepared(PreparedCalls prepared);
    // The call at `index` as a reference that follows it through the edits; none outside the calls.
    CallRef callRef(int index) const;
    // Where the call `ref` names lies now; none when it is gone.
    std::optional<int> indexOf(CallRef ref) const;
    bool hasCalls() const { return *m_callMeasures && !(*m_callMeasures)->empty(); }
    // Changes with every change of the calls' values (not with the selection): calls of one
    // generation are the same calls, so what is known of them (that they match the calls file)
    // holds as long as the generation does.
    uint64_t callsGeneration() const { return m_callsGeneration; }
    int callCount() const { return *m_callMeasures ? int((*m_callMeasures)->size()) : 0; }
    // The call at `index`; null outside the calls.
    const CallMeasurements* call(int index) const;

    std::optional<int> selectedCall() const { return m_selectedCall; }
    // Stores the selected call (an index of an existing call, or none) and emits
    // selectedCallChanged; false (and nothing changes) for an index outside the calls.
    bool setSelectedCall(std::optional<int> index);
    // For a caller that must change more before the views look: stores the selected call without
    // a signal; announceSelectedCall(previous) then emits selectedCallChanged.
    bool storeSelectedCall(std::optional<int> index);
    void announceSelectedCall(std::optional<int> previous)
    {
        emit selectedCallChanged(m_selectedCall, previous);
    }

    // Removes call `index` with its curve points; emits nothing: the caller selects a call anew.
    void eraseCall(int index);

    // --- Call marks ------------------------------------------------------------------------------
    const std::optional<std::vector<double>>& callSamplesArray() const
    {
        return m_callSamplesArray;
    }
    const std::optional<std::vector<float>>& callFreqsArray() const { return m_callFreqsArray; }
    // Installs new curve points (both none: no marks); emits callsChanged.
    void setMarks(
        std::optional<std::vector<double>> samples, std::optional<std::vector<float>> freqs);
    // The marks with the call type under each point.
    std::shared_ptr<const OverviewCallMarks> callMarks() const { return m_callMarks; }
    // The callType of the first call (by number) whose range holds `sample`.
    std::optional<int> callTypeAtSample(int64_t sample) const;

    // Tells the views the calls changed in a way they cannot see from the values (a redraw).
    void notifyCallsChanged() { emit callsChanged(); }

signals:
    // The calls, their marks or their values changed.
    void callsChanged();
    // The selected call changed; `previous` is the one selected before.
    void selectedCallChanged(std::optional<int> index, std::optional<int> previous);

private:
    // Replaces the calls (identities matched unless `identified` says they were, with these
    // calls; the old ones freed off this thread) and drops a selection past their end; derives
    // nothing and emits nothing.
    void replaceCalls(std::optional<std::vector<CallMeasurements>> calls, bool identified = false);
    // Takes the curve points in the sample range of call `index` out of the mark arrays.
    void removeCallPoints(size_t index);
    void updateCallMarks();
    // The calls' sample ranges sorted by start, for the call-type lookup.
    void rebuildCallIndex();

    CallRangeIndex m_callIndex;
    // Changed in place only while no one else holds this version.
    std::shared_ptr<std::optional<std::vector<CallMeasurements>>> m_callMeasures
        = std::make_shared<std::optional<std::vector<CallMeasurements>>>();
    uint64_t m_callsGeneration = 0;
    std::optional<int> m_selectedCall;
    std::optional<std::vector<double>> m_callSamplesArray;
    std::optional<std::vector<float>> m_callFreqsArray;
    std::shared_ptr<const OverviewCallMarks> m_callMarks;
};
