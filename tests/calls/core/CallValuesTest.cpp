// A call's named values read by field agree with the same values looked up by name in its map,
// after every kind of change that writers make: made from a map, insert, remove, operator[],
// assignment, and a calls file or a clipboard list read back.

#include "calls/CallMeasurements.h"
#include "calls/CallsFile.h"
#include "calls/QZPastedCalls.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {

// Every named value of `values` by field and by a look-up of its key in the map agree: both
// missing, or the same bits (a NaN stays a NaN).
void expectFieldsFollowTheMap(const CallValues& values)
{
    // Going through the table rather than a fixed list means that a newly added named value is
    // checked too.
    for (const CallValueInfo& info : callValueTable()) {
        SCOPED_TRACE(info.key);
        const QString key = QString::fromLatin1(info.key);
        const auto byField = values.named(info.value);
        // Presence comes first: value() on the map gives 0 for a missing key, which would look
        // like a stored 0. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(byField.has_value(), values.map().contains(key));
        // Bits are compared because a NaN is not equal to itself; this also keeps 0 and -0 apart.
        if (byField)
            EXPECT_EQ(std::bit_cast<uint32_t>(*byField),
                std::bit_cast<uint32_t>(values.map().value(key)));
    }
}

// IPI is left out on purpose: the cases below use it as the missing key. Freq1 and Time1 stand for
// the entries that have no field of their own.
CallValues::Map sample()
{
    return {{QStringLiteral("Startsample"), 2500.0f}, {QStringLiteral("Sizesample"), 100.0f},
        {QStringLiteral("Start"), 5.0f}, {QStringLiteral("Size"), 0.2f},
        {QStringLiteral("SFreq"), 80.0f}, {QStringLiteral("EFreq"), 40.0f},
        {QStringLiteral("Freq1"), 70.0f}, {QStringLiteral("Time1"), 0.1f}};
}

} // namespace

TEST(CallValuesFollowTheirNames, AfterEveryKindOfChange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case makes one change and names the field to read afterwards. The operator[] cases
    // matter most: a write through it, plain or +=, has to reach the field as well as the map,
    // while a mere read must not add the key, unlike operator[] of a non-const QMap. A += on a
    // missing key starts from 0, so IPI becomes 2.
    struct Case {
        const char* what;
        std::function<void(CallValues&)> change;
        // The value read by field afterwards (the map's look-up gives the same, checked for all).
        CallValue value;
        std::optional<float> expected;
    } cases[] = {
        {"made from a map", [](CallValues&) {}, CallValue::SFreq, 80.0f},
        {"a key the map lacks", [](CallValues&) {}, CallValue::IPI, std::nullopt},
        {"insert of a named key", [](CallValues& v) { v.insert(QStringLiteral("Size"), 0.5f); },
            CallValue::Size, 0.5f},
        {"insert of a new named key", [](CallValues& v) { v.insert(QStringLiteral("IPI"), 12.0f); },
            CallValue::IPI, 12.0f},
        {"insert of a NaN", [nan](CallValues& v) { v.insert(QStringLiteral("EFreq"), nan); },
            CallValue::EFreq, nan},
        {"insert of a curve point leaves the named values",
            [](CallValues& v) { v.insert(QStringLiteral("Freq2"), 1.0f); }, CallValue::SFreq,
            80.0f},
        {"a key spelled otherwise is no named value",
            [](CallValues& v) { v.insert(QStringLiteral("sfreq"), 1.0f); }, CallValue::SFreq,
            80.0f},
        {"remove", [](CallValues& v) { v.remove(QStringLiteral("Startsample")); },
            CallValue::Startsample, std::nullopt},
        {"remove, then insert again",
            [](CallValues& v) {
                v.remove(QStringLiteral("Start"));
                v.insert(QStringLiteral("Start"), 9.0f);
            },
            CallValue::Start, 9.0f},
        {"operator[] =", [](CallValues& v) { v[QStringLiteral("Sizesample")] = 64.0f; },
            CallValue::Sizesample, 64.0f},
        {"operator[] +=", [](CallValues& v) { v[QStringLiteral("SFreq")] += 1.0f; },
            CallValue::SFreq, 81.0f},
        {"operator[] += on a missing key", [](CallValues& v) { v[QStringLiteral("IPI")] += 2.0f; },
            CallValue::IPI, 2.0f},
        {"a read through operator[] adds nothing",
            [](CallValues& v) { EXPECT_EQ(float(v[QStringLiteral("IPI")]), 0.0f); }, CallValue::IPI,
            std::nullopt},
        {"assigned another map",
            [](CallValues& v) {
                v = CallValues::Map {{QStringLiteral("IPI"), 3.0f}};
            },
            CallValue::SFreq, std::nullopt},
        {"cleared", [](CallValues& v) { v.clear(); }, CallValue::Size, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh sample, so no change carries over into the next.
        CallValues values(sample());
        c.change(values);
        expectFieldsFollowTheMap(values);
        const auto got = values.named(c.value);
        // An empty result and an empty expectation agree and end the case here; otherwise both are
        // dereferenced below.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got)
            EXPECT_EQ(std::bit_cast<uint32_t>(*got), std::bit_cast<uint32_t>(*c.expected));
    }
}

TEST(CallValuesFollowTheirNames, CopiesChangeApart)
{
    CallMeasurements a(sample(), 1, QString(), 0, 0, std::nullopt);
    CallMeasurements b = a;
    // One change goes through the call and the other straight to its callData. Neither may reach
    // `a`, whose map and fields both have to keep the old values.
    b.set(CallValue::SFreq, 20.0f);
    b.callData.remove(QStringLiteral("Size"));
    EXPECT_EQ(a.value(CallValue::SFreq), 80.0f);
    EXPECT_EQ(a.get(CallValue::Size), 0.2f);
    EXPECT_EQ(b.value(CallValue::SFreq), 20.0f);
    EXPECT_FALSE(b.has(CallValue::Size));
    expectFieldsFollowTheMap(a.callData);
    expectFieldsFollowTheMap(b.callData);
}

TEST(CallValuesFollowTheirNames, CallsReadBackByTheFileAndClipboardReaders)
{
    // Calls with every named value present, and with one missing and one changed.
    std::vector<CallMeasurements> calls;
    calls.emplace_back(sample(), 1, QString(), 0, 0, std::nullopt);
    CallValues::Map partial = sample();
    // The second call differs from the first in one missing and one changed value, so a reader
    // that mixed up the calls or filled the gap would be noticed.
    partial.remove(QStringLiteral("Start"));
    partial.insert(QStringLiteral("EFreq"), 33.0f);
    calls.emplace_back(partial, 2, QString(), 0, 0, std::nullopt);

    const auto file = callsfile::decode(callsfile::encode(calls));
    ASSERT_TRUE(file);
    // The list is taken through its encoded form and decoded again, so the values come from the
    // reader and not from the calls put in.
    const auto clipboard = QZPastedCalls::decode(QZPastedCalls::fromCalls(calls).callData);
    ASSERT_TRUE(clipboard);
    // Held in a variable because the loop below takes its address next to that of the calls from
    // the file.
    const std::vector<CallMeasurements> pasted = clipboard->calls();
    for (const auto* read : {&file->calls, &pasted}) {
        // The loop indexes both lists alike, so a differing length has to end the test first.
        ASSERT_EQ(read->size(), calls.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(i);
            expectFieldsFollowTheMap((*read)[i].callData);
            EXPECT_EQ((*read)[i].get(CallValue::EFreq), i == 0 ? 40.0f : 33.0f);
            // A value that was missing when written has to come back missing, not as a 0: only the
            // first call has a Start.
            EXPECT_EQ((*read)[i].get(CallValue::Start).has_value(), i == 0);
        }
    }
}
