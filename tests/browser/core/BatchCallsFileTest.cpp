// The batch's quick check of the calls file it writes: the bytes are those of the general encoder,
// and bytes that would not read back as the calls are refused.

#include "browser/core/BatchCallsFile.h"
#include "calls/CallsFile.h"
#include "sound/PlistCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks the batch encoder for calls files in two ways: its bytes must equal those of
// callsfile::encode, and its test readsBackAs must turn down bytes that differ from the calls.
// Both tests draw on the same made-up calls, whose start and species vary while the other values
// stay fixed.
CallMeasurements call(int number, float start, QString species = QString())
{
    // Values that are easily changed on the way to text and back: negative zero, a very small
    // number, NaN, the largest float, and 0.1, which binary cannot hold exactly.
    CallMeasurements::Values v {{QStringLiteral("Startsample"), start},
        {QStringLiteral("Sizesample"), 1234.5f}, {QStringLiteral("SFreq"), 81.25f},
        {QStringLiteral("EFreq"), -0.0f}, {QStringLiteral("Time1"), 1e-7f},
        {QStringLiteral("Freq1"), std::numeric_limits<float>::quiet_NaN()},
        {QStringLiteral("Time2"), 3.4028235e38f}, {QStringLiteral("Freq2"), 0.1f}};
    return CallMeasurements(v, number, std::move(species), 0.0f, 0.0f, std::nullopt);
}

// Gives the list of dictionaries that readsBackAs compares with, made by the same fileDictionary
// for each call.
QVariantList entriesOf(const std::vector<CallMeasurements>& calls)
{
    QVariantList entries;
    for (const CallMeasurements& c : calls)
        entries.append(callsfile::fileDictionary(c));
    return entries;
}

} // namespace

TEST(BatchCallsFile, SameBytesAsTheGeneralEncoder)
{
    const std::vector<std::vector<CallMeasurements>> lists = {
        {},
        {call(1, 0.0f)},
        {call(1, 10.0f), call(2, 123456.0f), call(3, 2e9f)},
        {call(1, 5.0f, QStringLiteral("Myotis daubentonii"))},
    };
    for (const auto& calls : lists) {
        const QByteArray general = callsfile::encode(calls);
        // Without this, two encoders that both failed would agree on empty bytes.
        ASSERT_FALSE(general.isEmpty());
        EXPECT_EQ(batchcallsfile::encode(calls), general) << calls.size();
    }
    // A text XML cannot hold: refused with a reason, as by the general encoder.
    QString error;
    // The control character \x01 is not allowed in XML 1.0, even escaped.
    EXPECT_TRUE(batchcallsfile::encode({call(1, 5.0f, QStringLiteral("bad\x01name"))}, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(BatchCallsFile, BytesThatDoNotMatchTheCallsAreRefused)
{
    const QVariantList entries = entriesOf({call(1, 10.0f), call(2, 250.0f)});
    const QByteArray good = plistcodec::encode(entries, plistcodec::Format::Xml);
    // The unchanged bytes have to pass first, or the refusals below would prove nothing.
    ASSERT_TRUE(batchcallsfile::readsBackAs(good, entries));
    // Works on a copy, so `good` stays as it is for the next case; each occurrence of `from` is
    // replaced.
    const auto replaced = [&good](const char* from, const char* to) {
        QByteArray b = good;
        return b.replace(from, to);
    };
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"a number changed", replaced("1234.5", "1234.25")},
        {"a key changed", replaced("<key>SFreq</key>", "<key>sFreq</key>")},
        {"a number as an integer", replaced("<real>250</real>", "<integer>250</integer>")},
        {"a cut file", good.left(good.size() - 20)},
        {"something after the list", good + "<array/>"},
        {"no property list", QByteArray("<array></array>")},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        // Catches a case whose search text is not in the file: the replacement would then change
        // nothing.
        ASSERT_NE(c.bytes, good) << c.what;
        EXPECT_FALSE(batchcallsfile::readsBackAs(c.bytes, entries)) << c.what;
    }
    // Here the bytes are intact and the list is shorter: two calls in the file against one
    // expected.
    EXPECT_FALSE(batchcallsfile::readsBackAs(good, entriesOf({call(1, 10.0f)})));
}
