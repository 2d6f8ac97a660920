// Calls and tables that are not what they claim are left out and named instead of being taken in
// part: a call whose place in the recording is no number or a place no recording has, and a
// measurement table whose rows do not all name calls of the calls file beside it.
#include "CallsDocumentTestSupport.h"

#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"
#include "sound/PlistCodec.h"
#include "support/CallsFixtures.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace callsfixtures;

namespace {

// The start is a QVariant so that a test can store a string, a date or a Boolean where a number
// belongs. Number and size stay valid, which leaves the start as the one reason an entry can be
// refused.
QVariantMap entry(int number, const QVariant& start)
{
    return {{QStringLiteral("Call"), double(number)}, {QStringLiteral("Startsample"), start},
        {QStringLiteral("Sizesample"), 500.0}};
}

// A call no recording can have: its "Startsample" and "Sizesample" as a file spells them, and
// the reason the reader gives.
struct ImpossiblePlace {
    const char* name;
    // Start and size are text, not numbers, so that a spelling such as 1e30 goes into the XML as
    // it stands.
    const char* start;
    const char* size;
    // The text leaves out the leading "entry N: ", which the tests add or check themselves because
    // N depends on where the entry stands in the file. It holds curly quotes and so has to be read
    // as UTF-8.
    const char* why;
};

// Each row pairs one impossible value with an ordinary one, so the reason can only concern the
// former. A call before the recording is judged by its end: -600 + 500 = -100, so no sample of it
// is inside. The table also feeds the test of the calls window, which expects a closing "…" line;
// it therefore needs more rows than callsfile::kSkippedReasonsKept.
const ImpossiblePlace kImpossiblePlaces[] = {
    {"a start of 1e30", "1e30", "500", "its “Startsample” 1e+30 lies outside any recording"},
    {"a start near the float limit", "3.4e38", "500",
        "its “Startsample” 3.4e+38 lies outside any recording"},
    {"a start just past 2^36 samples", "6.9e10", "500",
        "its “Startsample” 6.9e+10 lies outside any recording"},
    {"a start millions of samples before the recording", "-5e6", "500",
        "its “Startsample” -5e+06 lies outside any recording"},
    {"a call that ends before the recording begins", "-600", "500",
        "its “Startsample” -600.0 lies outside any recording"},
    {"a size of 1e12", "1000", "1e12",
        "its “Sizesample” 1e+12 is more samples than any recording has"},
    {"a negative size", "1000", "-5", "its “Sizesample” -5.0 is no positive number of samples"},
    {"a size of 0", "1000", "0", "its “Sizesample” 0.0 is no positive number of samples"},
};

// The call under test is entry 2, between two good calls at 1000 and 9000. The numbers 1 and 3 in
// the result then show that this call alone was dropped, and neither the whole file nor the calls
// after it.
QString callsFileAround(const char* start, const char* size)
{
    return QString::fromUtf8(callsFileXml({entryXml(1, realXml("1000")),
        entryXml(2, realXml(start), realXml(size)), entryXml(3, realXml("9000"))}));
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
        // Stops here if nothing was encoded, so that a failure further down can be put down to
        // decode().
        ASSERT_FALSE(bytes.isEmpty());
        const auto contents = callsfile::decode(bytes);
        ASSERT_TRUE(contents.has_value());
        ASSERT_EQ(contents->calls.size(), 2u);
        EXPECT_EQ(contents->calls[0].callNumber, 1);
        // The calls that stay keep their own numbers: the one after the gap is still 3, not 2.
        EXPECT_EQ(contents->calls[1].callNumber, 3);
        EXPECT_EQ(contents->skippedEntries, 1);
        // value(0) gives an empty string when no reason was recorded, so the check then fails
        // instead of reading past the list.
        EXPECT_EQ(contents->skippedReasons.value(0),
            QStringLiteral("entry 2: its “Startsample” is no finite number of samples"));
    }
    // An absent place is no wrong one: the call stays.
    QVariantMap noStart = entry(1, 0.0);
    // Taking the key out makes the place absent; the 0.0 given above only fills the parameter and
    // never reaches the file.
    noStart.remove(QStringLiteral("Startsample"));
    const auto contents = callsfile::decode(plistcodec::encode(QVariantList {noStart}, plistcodec::Format::Xml));
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->calls.size(), 1u);
    EXPECT_EQ(contents->skippedEntries, 0);
}

TEST(NothingLostCallsLeftOut, APlaceNoRecordingHasLeavesTheCallOutWithItsReason)
{
    for (const ImpossiblePlace& c : kImpossiblePlaces) {
        SCOPED_TRACE(c.name);
        const auto contents = callsfile::decode(callsFileAround(c.start, c.size).toUtf8());
        ASSERT_TRUE(contents.has_value());
        ASSERT_EQ(contents->calls.size(), 2u);
        EXPECT_EQ(contents->calls[0].callNumber, 1);
        EXPECT_EQ(contents->calls[1].callNumber, 3);
        EXPECT_EQ(contents->skippedEntries, 1);
        const QString reason = contents->skippedReasons.value(0);
        // Tests the beginning that the reasons share, which also covers a row that gives no full
        // text in why.
        EXPECT_TRUE(reason.startsWith(QStringLiteral("entry 2: its “"))) << reason.toStdString();
        if (c.why)
            EXPECT_EQ(reason, QStringLiteral("entry 2: ") + QString::fromUtf8(c.why));
    }
}

TEST(NothingLostCallsLeftOut, EveryPlaceARecordingCanHaveIsKept)
{
    // These rows mark the inner side of the limits. 68719476736 is 2^36 and is still allowed both
    // as start and as size, while 6.9e10 in kImpossiblePlaces is refused. A start of -40 with 500
    // samples ends at 460, inside the recording. Hour 10 at 250 kHz is 10 × 3600 × 250000 = 9e9,
    // more than 32 bits hold.
    const struct {
        const char* name;
        const char* start;
        const char* size;
    } cases[] = {
        {"a call at the first sample", "0", "1"},
        {"a call the finder starts half its window before the recording", "-40", "500"},
        {"a call at hour 10 of a 250 kHz recording", "9e9", "1250"},
        {"a call at the last place a recording may have", "68719476736", "1"},
        {"a call as long as a recording may be", "0", "68719476736"},
        {"a call hours long", "1000", "4e9"},
        {"a fraction of a sample", "1000.25", "0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto contents = callsfile::decode(callsFileAround(c.start, c.size).toUtf8());
        ASSERT_TRUE(contents.has_value());
        EXPECT_EQ(contents->calls.size(), 3u);
        EXPECT_EQ(contents->skippedEntries, 0)
            << contents->skippedReasons.join(u'\n').toStdString();
    }
}

TEST(NothingLostCallsLeftOut, OnASoundOfKnownLengthACallPastItsEndIsLeftOut)
{
    // The length has to stay above 9000, the start of the last good call in callsFileAround(), or
    // that call would be left out as well.
    const int64_t sound = 20000; // samples
    const struct {
        const char* name;
        const char* start;
        // Samples count from 0, so 19999 is the last one and 20000 the first past the end. Only
        // the start is held against the length: the call at 19999 reaches to 20499 and is kept.
        const char* why; // none: kept
    } cases[] = {
        {"at the sample after the last", "20000",
            "its “Startsample” 20000.0 lies past the end of the sound (20000 samples)"},
        {"far past the end", "1e6",
            "its “Startsample” 1e+06 lies past the end of the sound (20000 samples)"},
        {"starting at the last sample and reaching past it", "19999", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = callsFileAround(c.start, "500").toUtf8();
        const auto onSound = callsfile::decode(bytes, nullptr, nullptr, sound);
        ASSERT_TRUE(onSound.has_value());
        EXPECT_EQ(onSound->calls.size(), c.why ? 2u : 3u);
        // For a kept call the reason list is empty and value(0) equals QString(), so one
        // comparison serves both kinds of row.
        EXPECT_EQ(onSound->skippedReasons.value(0),
            c.why ? QStringLiteral("entry 2: ") + QString::fromUtf8(c.why) : QString());
        // Without the sound nothing tells where it ends: the call stays.
        EXPECT_EQ(callsfile::decode(bytes)->calls.size(), 3u);
    }
}

TEST(NothingLostCallsLeftOut,
    PlacesNoRecordingHasAreNamedWhenTheCallsWindowOpensAndNotSavedAwayUnasked)
{
    // One file with every impossible place, between two ordinary calls.
    QStringList entries {entryXml(1, realXml("1000"))};
    // The number is taken from the list's length before the append, so "Call" equals the place in
    // the file: the eight impossible calls become entries 2 to 9 and the last good one entry 10.
    for (const ImpossiblePlace& c : kImpossiblePlaces)
        entries << entryXml(int(entries.size()) + 1, realXml(c.start), realXml(c.size));
    entries << entryXml(int(entries.size()) + 1, realXml("9000"));
    const int impossible = int(std::size(kImpossiblePlaces));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
    const QByteArray bytes = callsFileXml(entries);
    testsupport::writeBytes(path, bytes);

    // A QPointer turns null if the document is deleted, and it is declared outside the block
    // because the document is still needed after the first message has been answered.
    QPointer<QZCallsDocument> doc;
    {
        // The answer has to be in place before the document opens, since opening is what brings up
        // the message.
        testsupport::MessageBoxAnswers told({QMessageBox::Ok});
        doc = callsdoctest::openShown(path);
        ASSERT_TRUE(doc);
        // The message may come only after openShown() has returned, so the event loop runs until
        // it has been asked, for 5 seconds at the longest.
        ASSERT_TRUE(QTest::qWaitFor([&told] { return !told.asked.isEmpty(); }, 5000));
        EXPECT_EQ(told.asked.value(0), leftOutText(impossible));
        // The first few are named with their reasons.
        const QStringList lines = told.details.value(0).split(u'\n');
        // One line for each reason kept, plus the "…" that stands for the rest.
        ASSERT_EQ(lines.size(), callsfile::kSkippedReasonsKept + 1)
            << told.details.value(0).toStdString();
        for (qsizetype i = 0; i < callsfile::kSkippedReasonsKept; ++i)
            EXPECT_TRUE(lines[i].startsWith(QStringLiteral("entry %1: its “").arg(i + 2)))
                << lines[i].toStdString();
        EXPECT_EQ(lines.back(), QStringLiteral("…"));
    }
    ASSERT_EQ(doc->callMeasures().size(), 2u);
    EXPECT_EQ(doc->callMeasures()[0].value(CallValue::Startsample), 1000.0f);
    EXPECT_EQ(doc->callMeasures()[1].value(CallValue::Startsample), 9000.0f);

    // Only the mark is set and no value changes, so a difference in the file's bytes below could
    // come from nothing but the save.
    doc->setEdited(true);
    {
        testsupport::MessageBoxAnswers cancel({QMessageBox::Cancel});
        callsdoctest::menuAction(doc->window(), QStringLiteral("Save"))->trigger();
        // Comparing the whole list also proves that Save asked just this one question.
        EXPECT_EQ(cancel.asked, QStringList {replaceQuestion(impossible)});
    }
    EXPECT_EQ(testsupport::readBytes(path), bytes) << "Cancel keeps the file";
    // No prepared answer is alive at this point, so the mark is cleared to leave close() no
    // unsaved change to ask about.
    doc->setEdited(false);
    doc->close();
}

TEST(NothingLostCallsLeftOut, ATableWhoseRowsDoNotAllNameCallsIsLeftOutAndNamed)
{
    // The calls file after call 3 of 8 was deleted in the sound window: numbers 1, 2, 4 … 8.
    const std::vector<int> afterDelete {1, 2, 4, 5, 6, 7, 8};
    const QString leftOut = QStringLiteral(
        "The rows of the measurement table “night.ardilon2” do not all name calls of this file, so "
        "its values were left out.");
    // Rows count as positions in the list if they fit, otherwise as the calls' own numbers. {2, 5}
    // fits both ways and goes by position: row 5 fills the fifth call, whose number is 6. {1, 2, 4
    // … 8} has an 8 beyond the seven positions and goes by number. {1 … 8} fails both ways,
    // because 8 is no position and 3 is no call's number.
    const struct {
        const char* name;
        QByteArray table;
        std::vector<int> filled; // positions (from 1) of the calls that get a row; none: left out
    } cases[] = {
        {"the table of all eight calls beside seven", measurementTableOf({1, 2, 3, 4, 5, 6, 7, 8}),
            {}},
        {"a table written after the delete", measurementTableOf({1, 2, 3, 4, 5, 6, 7}),
            {1, 2, 3, 4, 5, 6, 7}},
        {"older tables with the calls' own numbers", measurementTableOf({1, 2, 4, 5, 6, 7, 8}),
            {1, 2, 3, 4, 5, 6, 7}},
        {"fewer rows than calls, each naming one", measurementTableOf({2, 5}), {2, 5}},
        {"rows in another order, each naming one", measurementTableOf({6, 1, 3}), {1, 3, 6}},
        // Rows that name no call, or the same call twice, would go to calls by row order.
        {"the same call named twice", measurementTableOf({1, 2, 2}), {}},
        {"a row naming call 0", measurementTableOf({0, 1, 2}), {}},
        {"a row naming a negative call", measurementTableOf({1, -2, 3}), {}},
        {"a row naming no call", "Ruf\tNMod\n1\t10\n\t20\n3\t30", {}},
        {"a row naming a call by a text", "Ruf\tNMod\n1\t10\ntwo\t20\n3\t30", {}},
        {"a row naming half a call", "Ruf\tNMod\n1\t10\n2.5\t20\n3\t30", {}},
        {"no column naming the calls", "NMod\tFMod\n10\t40\n20\t50", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        std::vector<CallMeasurements> calls;
        for (int n : afterDelete)
            calls.push_back(numberedCall(n));
        const QString callsPath = dir.filePath(QStringLiteral("night.qzCalls"));
        ASSERT_TRUE(callsfile::write(callsPath, calls));
        // The table lies beside the calls file under the same base name; readForCallsDocument() is
        // given only the path of the calls file and finds it from there.
        testsupport::writeBytes(dir, QStringLiteral("night.ardilon2"), c.table);

        const auto contents = callsfile::readForCallsDocument(callsPath);
        ASSERT_TRUE(contents.has_value());
        std::vector<int> filled;
        for (size_t i = 0; i < contents->calls.size(); ++i) {
            // Collects positions counted from 1, not call numbers, to match the filled column of
            // the cases.
            if (contents->calls[i].identData)
                filled.push_back(int(i) + 1);
        }
        EXPECT_EQ(filled, c.filled);
        // An empty filled list doubles as the mark for a refused table, so a refused table must
        // fill no call at all, not even from its good rows.
        EXPECT_EQ(contents->tableLeftOut, c.filled.empty() ? leftOut : QString());
    }
}
