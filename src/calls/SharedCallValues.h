#pragma once
// SharedCallValues: the values of calls already held, handed to calls made anew that hold equal
// ones, so that both share one copy of them. A calls file read again beside the calls it replaces
// mostly holds the same calls; without sharing, the window would hold every value twice until the
// calls read were installed. The held list does not change (it is shared, read only); any thread.

#include "calls/CallMeasurements.h"
#include "calls/CallsFile.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class SharedCallValues {
public:
    explicit SharedCallValues(std::shared_ptr<const std::vector<CallMeasurements>> held);

    // Gives `call` the callData of a held call whose callData equals it, and that call; null
    // (and `call` unchanged) when there is none.
    const CallMeasurements* shareCallData(CallMeasurements& call) const;
    // Gives `call` the identData of `held` when both have equal ones.
    static void shareIdentData(CallMeasurements& call, const CallMeasurements& held);

private:
    std::shared_ptr<const std::vector<CallMeasurements>> m_held;
    // The held calls by a digest of their callData (the first of equal ones).
    std::unordered_map<size_t, size_t> m_byDigest;
};

namespace callsfile {

// readForCallsDocument, with `each` run on every call as soon as it is read, in file order,
// before the next one is read (before the table beside the file and the renumbering).
std::optional<Contents> readForCallsDocument(const QString& path,
    const std::function<void(CallMeasurements&)>& each, QString* error = nullptr,
    QString* detail = nullptr);

} // namespace callsfile
