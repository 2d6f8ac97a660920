#include "calls/SharedCallValues.h"

#include <bit>
#include <cstdint>

namespace {

size_t digestOf(const CallMeasurements::Values& values)
{
    // The values' bits in key order: equal maps give equal digests, and the calls of a file
    // rarely share one otherwise. Equality decides; the digest only finds the candidate.
    uint64_t h = 1469598103934665603ull ^ uint64_t(values.size());
    for (const float v : values)
        h = (h ^ std::bit_cast<uint32_t>(v)) * 1099511628211ull;
    return size_t(h);
}

// Equal to the bit: a 0 where the other holds −0 would be written otherwise.
bool same(const CallMeasurements::Values& a, const CallMeasurements::Values& b)
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.cbegin(), y = b.cbegin(); x != a.cend(); ++x, ++y)
        if (x.key() != y.key() || std::bit_cast<uint32_t>(*x) != std::bit_cast<uint32_t>(*y))
            return false;
    return true;
}

} // namespace

SharedCallValues::SharedCallValues(std::shared_ptr<const std::vector<CallMeasurements>> held)
    : m_held(held ? std::move(held) : std::make_shared<const std::vector<CallMeasurements>>())
{
    m_byDigest.reserve(m_held->size());
    for (size_t i = 0; i < m_held->size(); ++i)
        m_byDigest.emplace(digestOf((*m_held)[i].callData), i);
}

const CallMeasurements* SharedCallValues::shareCallData(CallMeasurements& call) const
{
    if (m_byDigest.empty())
        return nullptr;
    const auto found = m_byDigest.find(digestOf(call.callData));
    if (found == m_byDigest.end())
        return nullptr;
    const CallMeasurements& held = (*m_held)[found->second];
    if (!same(held.callData, call.callData))
        return nullptr;
    call.callData = held.callData;
    return &held;
}

void SharedCallValues::shareIdentData(CallMeasurements& call, const CallMeasurements& held)
{
    if (call.identData && held.identData && same(*call.identData, *held.identData))
        call.identData = held.identData;
}
