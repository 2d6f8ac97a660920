// Calls and tables that are not what they claim are left out and named instead of being taken in
// part: a call whose place in the recording is no number, and a measurement table whose rows do not
// all name calls of the calls file beside it.
#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"
#include "sound/PlistCodec.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QVariantMap entry(int number, const QVariant& start)
{
    return {{QStringLiteral("Call"), double(number)}, {QStringLiteral("Startsample"), start},
        {QStringLiteral("Sizesample"), 500.0}};
}

CallMeasurements numberedCall(int number)
{
    return CallMeasurements(
        {{QStringLiteral("Startsample"), 1000.0f * float(number)}, {QStringLiteral("Sizesample"), 500.0f}},
        number, QString(), 0.0f, 0.0f, std::nullopt);
}

} // namespace

TEST(NothingLostCallsLeftOut, AStartThatIsNoNumberLeavesTheCallOutWithItsReason)
{
    const struct {
        const char* name;
        QVariant start;
    } cases[] = {
        {"a string", QStringLiteral("1200")},
        {"a dictionary", QVariantMap {{QStringLiteral("x"), 1.0}}},
        {"an array", QVariantList {1.0}},
        {"a date", QDateTime(QDate(2024, 5, 1), QTime(22, 0), Qt::UTC)},
        {"data", QByteArray("\x01\x02", 2)},
        {"a Boolean", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = plistcodec::encode(
            QVariantList {entry(1, 100.0), entry(2, c.start), entry(3, 300.0)}, plistcodec::Format::Xml);
        ASSERT_FALSE(bytes.isEmpty());
        const auto contents = callsfile::decode(bytes);
        ASSERT_TRUE(contents.has_value());
        ASSERT_EQ(contents->calls.size(), 2u);
        EXPECT_EQ(contents->calls[0].callNumber, 1);
        EXPECT_EQ(contents->calls[1].callNumber, 3);
        EXPECT_EQ(contents->skippedEntries, 1);
        EXPECT_EQ(contents->skippedReasons.value(0),
            QStringLiteral("entry 2: its “Startsample” is no finite number of samples"));
    }
    // An absent place is no wrong one: the call stays.
    QVariantMap noStart = entry(1, 0.0);
    noStart.remove(QStringLiteral("Startsample"));
    const auto contents = callsfile::decode(plistcodec::encode(QVariantList {noStart}, plistcodec::Format::Xml));
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->calls.size(), 1u);
    EXPECT_EQ(contents->skippedEntries, 0);
}

TEST(NothingLostCallsLeftOut, ATableWhoseRowsDoNotAllNameCallsIsLeftOutAndNamed)
{
    // The calls file after call 3 of 8 was deleted in the sound window: numbers 1, 2, 4 … 8.
    const std::vector<int> afterDelete {1, 2, 4, 5, 6, 7, 8};
    const struct {
        const char* name;
        std::vector<int> numbers;
        std::vector<int> rufs; // the table's rows
        bool used;
    } cases[] = {
        {"the table of all eight calls beside seven", afterDelete, {1, 2, 3, 4, 5, 6, 7, 8}, false},
        {"a table written after the delete", afterDelete, {1, 2, 3, 4, 5, 6, 7}, true},
        {"older tables with the calls' own numbers", afterDelete, {1, 2, 4, 5, 6, 7, 8}, true},
        {"fewer rows than calls, each naming one", afterDelete, {2, 5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        std::vector<CallMeasurements> calls;
        for (int n : c.numbers)
            calls.push_back(numberedCall(n));
        const QString callsPath = dir.filePath(QStringLiteral("night.qzCalls"));
        ASSERT_TRUE(callsfile::write(callsPath, calls));
        QByteArray table = "Ruf\tNMod";
        for (int ruf : c.rufs)
            table += "\n" + QByteArray::number(ruf) + "\t" + QByteArray::number(ruf * 10);
        testsupport::writeBytes(dir, QStringLiteral("night.ardilon2"), table);

        const auto contents = callsfile::readForCallsDocument(callsPath);
        ASSERT_TRUE(contents.has_value());
        int withValues = 0;
        for (const CallMeasurements& call : contents->calls)
            withValues += call.identData.has_value();
        EXPECT_EQ(withValues, c.used ? int(c.rufs.size()) : 0);
        if (c.used) {
            EXPECT_TRUE(contents->tableLeftOut.isEmpty());
        } else {
            EXPECT_EQ(contents->tableLeftOut,
                QStringLiteral("The rows of the measurement table “night.ardilon2” do not all name "
                               "calls of this file, so its values were left out."));
        }
    }
}
