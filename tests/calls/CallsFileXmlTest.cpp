// The calls file written straight from the records: the same bytes as the general property-list
// writer, calls of another shape left to the general writer, and bytes that would not read back as
// the calls refused by the quick reader.

#include "calls/CallsFileXml.h"
#include "calls/CallsFile.h"
#include "sound/PlistCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Besides the start, each call carries the same awkward floats, among them a negative zero, a NaN
// and the largest float, which both writers must spell alike. The fixed 1234.5 is also the text
// the tampering test below searches for, so the two belong together.
CallMeasurements call(int number, float start, QString species = QString(), float prob = 0.0f)
{
    CallMeasurements::Values v {{QStringLiteral("Startsample"), start},
        {QStringLiteral("Sizesample"), 1234.5f}, {QStringLiteral("SFreq"), 81.25f},
        {QStringLiteral("EFreq"), -0.0f}, {QStringLiteral("Time1"), 1e-7f},
        {QStringLiteral("Freq1"), std::numeric_limits<float>::quiet_NaN()},
        {QStringLiteral("Time2"), 3.4028235e38f}, {QStringLiteral("Freq2"), 0.1f}};
    return CallMeasurements(v, number, std::move(species), prob, 0.0f, std::nullopt);
}

// A call with the given measurements only.
CallMeasurements callWith(int number, const CallMeasurements::Values& values)
{
    return CallMeasurements(values, number, QString(), 0.0f, 0.0f, std::nullopt);
}

QVariantList entriesOf(const std::vector<CallMeasurements>& calls)
{
    QVariantList entries;
    for (const CallMeasurements& c : calls)
        entries.append(callsfile::fileDictionary(c));
    return entries;
}

// The bytes of the general writer.
QByteArray generalBytes(const std::vector<CallMeasurements>& calls)
{
    return plistcodec::encode(entriesOf(calls), plistcodec::Format::Xml);
}

// Measurements of a long call: Time1 … Time25 sort as text ("Time10" before "Time2").
CallMeasurements::Values longCurve()
{
    CallMeasurements::Values v;
    for (int n = 1; n <= 25; ++n) {
        v.insert(QStringLiteral("Time%1").arg(n), 0.1f * float(n));
        v.insert(QStringLiteral("Freq%1").arg(n), 90.0f - 1.7f * float(n));
    }
    v.insert(QStringLiteral("Start"), 1.0f / 3.0f);
    return v;
}

} // namespace

TEST(CallsFileXml, SameBytesAsTheGeneralEncoder)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The call number 16777217 is 2^24 + 1, which a float rounds to 16777216, so it has to reach
    // the file as a whole number. In the last case measurements bear names such as Call and
    // DiscrProb; which value wins there, and where aLower and ZUpper sort, is settled by the
    // general writer's bytes.
    const struct {
        const char* what;
        std::vector<CallMeasurements> calls;
    } cases[] = {
        {"no calls", {}},
        {"one call", {call(1, 0.0f)}},
        {"large positions", {call(1, 10.0f), call(2, 123456.0f), call(3, 2e9f)}},
        {"a species", {call(1, 5.0f, QStringLiteral("Myotis daubentonii"), 0.75f)}},
        {"a species text with quotes and spaces",
            {call(1, 5.0f, QStringLiteral(" \"Eptesicus\" 'sp.' "))}},
        {"a probability without a species", {call(1, 5.0f, QString(), 0.5f)}},
        {"a call number a float cannot hold", {call(16777217, 1.0f), call(-3, 2.0f)}},
        {"infinities, zeros and the smallest floats",
            {callWith(1,
                {{QStringLiteral("Start"), inf}, {QStringLiteral("Size"), -inf},
                    {QStringLiteral("SFreq"), 0.0f}, {QStringLiteral("EFreq"), -0.0f},
                    {QStringLiteral("Startsample"), 1e-45f},
                    {QStringLiteral("Sizesample"), -1.17549435e-38f}})}},
        {"a long curve", {callWith(7, longCurve())}},
        {"measurements named like the stored extras",
            {callWith(2,
                {{QStringLiteral("Call"), 99.0f}, {QStringLiteral("callClass"), 5.0f},
                    {QStringLiteral("DiscrProb"), 0.25f}, {QStringLiteral("aLower"), 1.0f},
                    {QStringLiteral("ZUpper"), 2.0f}})}},
    };
    for (const auto& c : cases) {
        const QByteArray general = generalBytes(c.calls);
        // An empty array is how a failed encode shows, so without this check two failures would
        // pass as equal bytes.
        ASSERT_FALSE(general.isEmpty()) << c.what;
        const auto direct = callsfilexml::encode(c.calls);
        // An empty optional means that the quick writer leaves the calls to the general one; each
        // case here must be written directly, so that counts as a failure.
        ASSERT_TRUE(direct.has_value()) << c.what;
        EXPECT_EQ(*direct, general) << c.what;
        EXPECT_EQ(callsfile::encode(c.calls), general) << c.what;
        // The calls built by call() hold a NaN, which does not equal even itself; the check has to
        // accept nan text for a NaN all the same.
        EXPECT_TRUE(callsfilexml::readsBackAs(general, c.calls)) << c.what;
    }
    // A text XML cannot hold: refused with a reason, as by the general encoder.
    QString error;
    EXPECT_TRUE(
        callsfile::encode({call(1, 5.0f, QStringLiteral("bad\x01name"))}, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(CallsFileXml, OtherShapesTakeTheGeneralWriter)
{
    const struct {
        const char* what;
        CallMeasurements call;
    } cases[] = {
        {"markup in the species", call(1, 5.0f, QStringLiteral("Myotis <sp> & co"))},
        {"a species beyond ASCII", call(1, 5.0f, QStringLiteral("Pipistrellus k\u00fchlii"))},
        {"a key with a space", callWith(1, {{QStringLiteral("Start time"), 1.0f}})},
        {"a key beyond ASCII", callWith(1, {{QStringLiteral("Fr\u00e9q"), 1.0f}})},
        {"an empty key", callWith(1, {{QString(), 1.0f}})},
    };
    for (const auto& c : cases) {
        // An ordinary call stands first, so the quick writer must turn down the whole list for one
        // call it cannot write, and not hand back a part of it.
        const std::vector<CallMeasurements> calls {call(1, 1.0f), c.call};
        EXPECT_FALSE(callsfilexml::encode(calls).has_value()) << c.what;
        const QByteArray bytes = callsfile::encode(calls);
        EXPECT_EQ(bytes, generalBytes(calls)) << c.what;
        const auto back = callsfile::decode(bytes);
        ASSERT_TRUE(back.has_value()) << c.what;
        // The reader may leave out an entry, but it has to count it: kept and skipped entries
        // together make up the two that were written.
        EXPECT_EQ(back->calls.size() + size_t(back->skippedEntries), 2u) << c.what;
    }
}

TEST(CallsFileXml, BytesThatDoNotMatchTheCallsAreRefused)
{
    const std::vector<CallMeasurements> calls {
        call(1, 10.0f), call(2, 250.0f, QStringLiteral("Nyctalus"))};
    const QByteArray good = generalBytes(calls);
    ASSERT_TRUE(callsfilexml::readsBackAs(good, calls));
    // Swaps each occurrence in a copy, so good stays whole: 1234.5 changes in both calls, while
    // Nyctalus stands only in the second.
    const auto replaced = [&good](const char* from, const char* to) {
        QByteArray b = good;
        return b.replace(from, to);
    };
    // The check asks for more than equal values: 250 written as an integer is the same number and
    // still refused, because a measurement is written as a real.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"a number changed", replaced("1234.5", "1234.25")},
        {"a number with a trailing sign", replaced("1234.5", "1234.5+")},
        {"a key changed", replaced("<key>SFreq</key>", "<key>sFreq</key>")},
        {"a number as an integer", replaced("<real>250</real>", "<integer>250</integer>")},
        {"a species changed", replaced("Nyctalus", "Nyctalux")},
        {"a species cut short", replaced("Nyctalus", "Nyctalu")},
        {"NaN as a number", replaced("<real>nan</real>", "<real>0</real>")},
        {"a cut file", good.left(good.size() - 20)},
        {"something after the list", good + "<array/>"},
        {"another prologue", replaced("PLIST 1.0", "PLIST 1.1")},
        {"no property list", QByteArray("<array></array>")},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        // A pattern that is not found leaves the bytes as they were, and the refusal below would
        // then be tried on a good file.
        ASSERT_NE(c.bytes, good) << c.what;
        EXPECT_FALSE(callsfilexml::readsBackAs(c.bytes, calls)) << c.what;
    }
    // Good bytes with the wrong list: the first call matches, but a second entry is left over, so
    // the number of calls has to agree as well.
    EXPECT_FALSE(callsfilexml::readsBackAs(good, {call(1, 10.0f)}));
    EXPECT_FALSE(callsfilexml::readsBackAs(good, {}));
}
