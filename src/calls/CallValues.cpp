/*
 * Ties a fixed table of named call values to the string-keyed map that holds a call's
 * measurements. The constructor scans a whole map for the table's keys, while insert and remove
 * look up just the key they change. Both paths write the same two things, a number in m_named and
 * its bit in m_present, and the table row serves as index for both.
 */
#include "calls/CallValues.h"

#include <array>

namespace {
using Kind = CallValueInfo::Kind;
// A new row needs its CallValue at the same position and a longer m_named, which the loops below
// index by row.
constexpr std::array<CallValueInfo, 7> kCallValues {{
    {CallValue::Startsample, "Startsample", Kind::SampleCount, "samples"},
    {CallValue::Sizesample, "Sizesample", Kind::SampleCount, "samples"},
    {CallValue::Start, "Start", Kind::Real, "ms"},
    {CallValue::Size, "Size", Kind::Real, "ms"},
    {CallValue::SFreq, "SFreq", Kind::Real, "kHz"},
    {CallValue::EFreq, "EFreq", Kind::Real, "kHz"},
    {CallValue::IPI, "IPI", Kind::Real, "ms"},
}};

constexpr bool inEnumerationOrder()
{
    for (size_t i = 0; i < kCallValues.size(); ++i)
        if (size_t(kCallValues[i].value) != i)
            return false;
    return true;
}
static_assert(inEnumerationOrder(), "callValueKey indexes the table by the enumeration");
static_assert(kCallValues.size() <= 8, "CallValues marks the named values present in 8 bits");

const std::array<QString, kCallValues.size()>& namedKeys()
{
    // Built once, on first use, so callValueKey can hand out references without making a string
    // per call.
    static const std::array<QString, kCallValues.size()> table = [] {
        std::array<QString, kCallValues.size()> k;
        for (size_t i = 0; i < kCallValues.size(); ++i)
            k[i] = QString::fromLatin1(kCallValues[i].key);
        return k;
    }();
    return table;
}
} // namespace

std::span<const CallValueInfo> callValueTable()
{
    return kCallValues;
}

const QString& callValueKey(CallValue value)
{
    return namedKeys()[size_t(value)];
}

std::optional<CallValue> callValueForKey(const QString& key)
{
    // Most keys are curve points ("Freq12", "Time3"): a differing length or first letter ends the
    // comparison at once.
    for (size_t i = 0; i < kCallValues.size(); ++i)
        if (key == namedKeys()[i])
            return kCallValues[i].value;
    return std::nullopt;
}

CallValues::CallValues(Map values)
    : m_values(std::move(values))
{
    for (size_t i = 0; i < kCallValues.size(); ++i)
        if (const auto it = m_values.constFind(namedKeys()[i]); it != m_values.cend()) {
            m_named[i] = *it;
            // A map holding just "Start" (row 2) and "Size" (row 3) gives 4 + 8 = 12.
            m_present |= uint8_t(1u << i);
        }
}

void CallValues::insert(const QString& key, float v)
{
    m_values.insert(key, v);
    if (const auto named = callValueForKey(key)) {
        m_named[size_t(*named)] = v;
        m_present |= uint8_t(1u << size_t(*named));
    }
}

qsizetype CallValues::remove(const QString& key)
{
    const qsizetype removed = m_values.remove(key);
    if (const auto named = callValueForKey(key)) {
        m_named[size_t(*named)] = 0;
        // The bit alone decides whether named() answers, since 0 is also a possible measurement;
        // for an absent key this changes nothing.
        m_present &= uint8_t(~(1u << size_t(*named)));
    }
    return removed;
}
