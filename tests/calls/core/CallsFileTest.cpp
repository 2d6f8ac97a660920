/*
 * Checks how lists of call measurements are turned into property-list files and back, and what
 * happens when either direction fails. Most tests build calls with threeCalls() or dictionaries
 * passed through plistOf(), write them into a temporary folder of their own, read them back and
 * compare floats exactly. Two ways of reading are told apart: one returns the call numbers as
 * stored, the other renumbers the calls and joins in parameters from a table beside the file.
 * Tests that change state of the whole process, such as the locale or the file-size limit, put it
 * back before their checks of the result, since a failed ASSERT leaves the test at once.
 */
#include "calls/CallsFile.h"

#include "calls/MeasurementTable.h"
#include "sound/PlistCodec.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using testsupport::readBytes;
using testsupport::writeBytes;

QByteArray plistOf(const QVariantList& entries)
{
    return plistcodec::encode(entries, plistcodec::Format::Xml);
}

// Three calls with awkward floats: values that need all 17 digits of a double to read back.
std::vector<CallMeasurements> threeCalls()
{
    std::vector<CallMeasurements> calls;
    // Seven values, picked by index below: the calls use c, c + 1 and c + 2 directly, so index 4
    // is the highest reached that way, and the curve points wrap round with % 7.
    const float awkward[] = {0.1f, 1.0f / 3.0f, 123.456f, 1e-30f, 3.4e38f, -0.0f, 7.0f};
    for (int c = 0; c < 3; ++c) {
        CallMeasurements::Values v;
        // The third call gets 12345 + 2 * 50000 = 112345. EverySpellingOfTheSameCallsReadsAsThem
        // searches the written text for exactly that number, so the two must change together.
        v[QStringLiteral("Startsample")] = 12345.0f + float(c) * 50000.0f;
        v[QStringLiteral("Start")] = 24.69f + float(c) * 100.0f + awkward[c];
        v[QStringLiteral("SFreq")] = 80.123456f - awkward[c + 1];
        // For the third call this adds 3.4e38, which is still below the largest float, so the
        // value stays finite.
        v[QStringLiteral("EFreq")] = 40.98765f + awkward[c + 2];
        v[QStringLiteral("Size")] = 5.3f;
        v[QStringLiteral("Sizesample")] = 2650.0f;
        v[QStringLiteral("IPI")] = c == 0 ? 0.0f : 100.0f;
        for (int n = 1; n <= 6; ++n) {
            v[QStringLiteral("Time%1").arg(n)] = 0.1f * float(n);
            // Shifting the index by c gives the same point another value in each call: point 6
            // takes index 6, 0 and 1 in turn. Calls swapped on reading would therefore show.
            v[QStringLiteral("Freq%1").arg(n)] = 80.0f - float(n) * 3.3f + awkward[(n + c) % 7];
        }
        // Only the second call carries a species and a probability, so the same list covers both
        // the presence and the absence of those two keys in the file.
        calls.emplace_back(v, c + 1, c == 1 ? QStringLiteral("Myotis daubentonii") : QString(),
            c == 1 ? 0.8f : 0.0f, 0.0f, std::nullopt);
    }
    return calls;
}

} // namespace

// Looks at the file in two steps: first the raw property list, to pin down the format on disk,
// then the calls read from it. A mistake made alike in writing and reading would pass the second
// step alone.
TEST(CallsFile, ThreeCallsRoundTripBitExact)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
    const auto calls = threeCalls();
    ASSERT_TRUE(callsfile::write(path, calls));

    // On disk: an XML property list, an array of one dictionary per call with every key.
    const QByteArray bytes = readBytes(path);
    EXPECT_TRUE(bytes.startsWith("<?xml"));
    const auto root = plistcodec::decode(bytes);
    ASSERT_TRUE(root);
    const QVariantList entries = root->toList();
    ASSERT_EQ(entries.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QVariantMap dict = entries.at(i).toMap();
        QStringList expected = calls[size_t(i)].callData.keys();
        expected << QStringLiteral("Call") << QStringLiteral("callClass");
        if (i == 1)
            expected << QStringLiteral("DiscrProb") << QStringLiteral("DiscrSpecies");
        // QVariantMap returns its keys in ascending order, so the names appended above have to be
        // sorted in before the two lists can be equal.
        expected.sort();
        EXPECT_EQ(dict.keys(), expected) << i;
        // Every number is a real, "callClass" 0 included.
        for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
            if (it.key() != QStringLiteral("DiscrSpecies")) {
                EXPECT_EQ(it.value().typeId(), QMetaType::Double) << it.key().toStdString();
            }
        }
        EXPECT_EQ(dict.value(QStringLiteral("callClass")).toDouble(), 0.0);
    }

    const auto back = callsfile::read(path);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->calls.size(), 3u);
    EXPECT_EQ(back->skippedEntries, 0);
    for (size_t i = 0; i < 3; ++i) {
        const CallMeasurements& a = calls[i];
        const CallMeasurements& b = back->calls[i];
        EXPECT_EQ(b.callNumber, a.callNumber);
        EXPECT_EQ(b.species, a.species);
        // Compared as bits because == would accept 0.0 for -0.0 and would hide nothing less than a
        // real difference otherwise.
        EXPECT_EQ(std::bit_cast<uint32_t>(b.speciesProb), std::bit_cast<uint32_t>(a.speciesProb));
        EXPECT_FALSE(b.identData.has_value());
        // "IPI" is written but never read back; every other key returns bit for bit.
        CallMeasurements::Values expected = a.callData;
        expected.remove(QStringLiteral("IPI"));
        ASSERT_EQ(b.callData.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(
                std::bit_cast<uint32_t>(b.callData.value(it.key())), std::bit_cast<uint32_t>(*it))
                << it.key().toStdString();
    }

    // Read, save, read again: the species result survives.
    ASSERT_TRUE(callsfile::write(path, back->calls));
    const auto again = callsfile::read(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->calls[1].species, QStringLiteral("Myotis daubentonii"));
    EXPECT_FLOAT_EQ(again->calls[1].speciesProb, 0.8f);
    EXPECT_TRUE(again->calls[0].species.isEmpty());
}

TEST(CallsFile, ReadingRule)
{
    // Takes the dictionary by value, so `base` stays unchanged for the cases that follow. Point n
    // gets the time 0.1 * n and the frequency 50 + n.
    const auto curve = [](QVariantMap d, std::initializer_list<int> points) {
        for (int n : points) {
            d.insert(QStringLiteral("Time%1").arg(n), 0.1 * n);
            d.insert(QStringLiteral("Freq%1").arg(n), 50.0 + n);
        }
        return d;
    };
    const QVariantMap base {{QStringLiteral("Call"), 1.0}, {QStringLiteral("Start"), 12.5},
        {QStringLiteral("SFreq"), 60.0}, {QStringLiteral("EFreq"), 40.0}};

    // A gap ends the curve: points 1 … 5 and 7 give five points.
    auto gap = callsfile::fromFileDictionary(curve(base, {1, 2, 3, 4, 5, 7}));
    ASSERT_TRUE(gap);
    EXPECT_TRUE(gap->callData.contains(QStringLiteral("Freq5")));
    EXPECT_FALSE(gap->callData.contains(QStringLiteral("Time7")));
    // Start, SFreq and EFreq, then a time and a frequency for each of the points 1 to 5, make 13
    // values. "Call" is not among them, as it becomes callNumber.
    EXPECT_EQ(gap->callData.size(), 3 + 10);

    // A string where a number belongs is left out; the call is still read.
    QVariantMap stringStart = base;
    stringStart.insert(QStringLiteral("Start"), QStringLiteral("12.5"));
    // QVariant would convert both the text "12.5" and `true` to a number on request. The two cases
    // show that the stored type decides, not whether a conversion works.
    stringStart.insert(QStringLiteral("Size"), true);
    auto s = callsfile::fromFileDictionary(stringStart);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->callData.contains(QStringLiteral("Start")));
    EXPECT_FALSE(s->callData.contains(QStringLiteral("Size")));
    EXPECT_EQ(s->callData.value(QStringLiteral("SFreq")), 60.0f);

    // "Call" as a real or an integer; species results; integers accepted for values.
    QVariantMap species = base;
    species.insert(QStringLiteral("Call"), 4.0);
    species.insert(QStringLiteral("DiscrSpecies"), QStringLiteral("Myotis"));
    species.insert(QStringLiteral("DiscrProb"), 0.8);
    species.insert(QStringLiteral("Sizesample"), qlonglong(2650));
    // These two keys belong to the format and appear in written files, yet a read drops them,
    // whatever their value.
    species.insert(QStringLiteral("IPI"), 99.0);
    species.insert(QStringLiteral("callClass"), 3.0);
    auto sp = callsfile::fromFileDictionary(species);
    ASSERT_TRUE(sp);
    EXPECT_EQ(sp->callNumber, 4);
    EXPECT_EQ(sp->species, QStringLiteral("Myotis"));
    EXPECT_FLOAT_EQ(sp->speciesProb, 0.8f);
    EXPECT_EQ(sp->callData.value(QStringLiteral("Sizesample")), 2650.0f);
    EXPECT_FALSE(sp->callData.contains(QStringLiteral("IPI")));
    EXPECT_FALSE(sp->callData.contains(QStringLiteral("callClass")));
    EXPECT_FALSE(sp->identData.has_value());

    QVariantMap wrongSpecies = base;
    // Species results of the wrong type do not cost the call: they fall back to an empty name and
    // a probability of 0.
    wrongSpecies.insert(QStringLiteral("DiscrSpecies"), 5.0);
    wrongSpecies.insert(QStringLiteral("DiscrProb"), QStringLiteral("high"));
    auto ws = callsfile::fromFileDictionary(wrongSpecies);
    ASSERT_TRUE(ws);
    EXPECT_TRUE(ws->species.isEmpty());
    EXPECT_EQ(ws->speciesProb, 0.0f);

    // Entries that cannot be a call are skipped.
    QVariantMap noCall = base;
    noCall.remove(QStringLiteral("Call"));
    QVariantMap fractionalCall = base;
    fractionalCall.insert(QStringLiteral("Call"), 4.5);
    QVariantMap stringCall = base;
    stringCall.insert(QStringLiteral("Call"), QStringLiteral("4"));
    QVariantMap hugeCall = base;
    // A whole number, but far past 2147483647, the largest value of a 32-bit int.
    hugeCall.insert(QStringLiteral("Call"), 1e12);
    // Half a point rejects the whole call, whereas a point missing altogether merely ends the
    // curve, as in the gap case above. The same holds for a frequency given as text, although text
    // under "Start" is only left out.
    QVariantMap timeWithoutFreq = curve(base, {1, 2, 3});
    timeWithoutFreq.remove(QStringLiteral("Freq3"));
    QVariantMap stringFreq = curve(base, {1, 2});
    stringFreq.insert(QStringLiteral("Freq2"), QStringLiteral("51"));
    // The last two entries are not dictionaries at all: a plain string and a list.
    const QVariant rejected[] = {QVariant(noCall), QVariant(fractionalCall), QVariant(stringCall),
        QVariant(hugeCall), QVariant(timeWithoutFreq), QVariant(stringFreq),
        QVariant(QStringLiteral("call")), QVariant(QVariantList {1.0})};
    for (const QVariant& entry : rejected)
        EXPECT_FALSE(callsfile::fromFileDictionary(entry).has_value())
            << entry.toString().toStdString();

    // In a file, such entries are skipped and counted; the good calls are read.
    const auto contents
        = callsfile::decode(plistOf({base, QVariant(noCall), QVariant(stringCall), species}));
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->calls.size(), 2u);
    EXPECT_EQ(contents->skippedEntries, 2);
}

TEST(CallsFile, CallsDocumentRenumbersInFileOrder)
{
    QTemporaryDir dir;
    QVariantList entries;
    // Neither ascending nor starting at 1, so that stored numbers, file order and sorted order all
    // differ.
    for (double number : {7.0, 3.0, 12.0})
        entries << QVariantMap {
            {QStringLiteral("Call"), number}, {QStringLiteral("Start"), number * 10}};
    const QString path = writeBytes(dir, QStringLiteral("a.qzCalls"), plistOf(entries));

    const auto stored = callsfile::read(path);
    ASSERT_TRUE(stored);
    // A plain read keeps the numbers as stored; only the read for a document replaces them.
    EXPECT_EQ(stored->calls[0].callNumber, 7);
    EXPECT_EQ(stored->calls[2].callNumber, 12);

    const auto doc = callsfile::readForCallsDocument(path);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->calls.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(doc->calls[size_t(i)].callNumber, i + 1);
    // The second entry in the file has number 3 and so Start 30. Had the calls been sorted by
    // number, the one with 70 would stand here.
    EXPECT_EQ(doc->calls[1].callData.value(QStringLiteral("Start")), 30.0f);
    EXPECT_FALSE(doc->calls[0].identData.has_value()); // no table beside it

    // An empty array opens as a document without calls.
    const auto empty = callsfile::decode(plistOf({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->calls.empty());
}

TEST(CallsFile, TableBesideTheFileSuppliesDerivedParameters)
{
    QTemporaryDir dir;
    QVariantList entries;
    for (double number : {5.0, 6.0, 9.0})
        entries << QVariantMap {{QStringLiteral("Call"), number}};
    const QString path = writeBytes(dir, QStringLiteral("rec.qzCalls"), plistOf(entries));
    // Rows carry the stored numbers; call 6 had no parameters when the table was written.
    writeBytes(dir, QStringLiteral("rec.ardilon2"),
        "Datei\tArt\tRuf\tNMod\r\nrec.wav\t\t5\t1.5\r\nrec.wav\t\t9\t3,25\r\n");

    const auto doc = callsfile::readForCallsDocument(path);
    ASSERT_TRUE(doc);
    // Rows are matched by the stored numbers 5, 6 and 9. Matched by the new numbers 1 to 3, no row
    // of this table would fit any call.
    ASSERT_TRUE(doc->calls[0].identData);
    EXPECT_EQ(doc->calls[0].identData->value(QStringLiteral("NMod")), 1.5f);
    EXPECT_FALSE(doc->calls[1].identData.has_value());
    ASSERT_TRUE(doc->calls[2].identData);
    // The table has "3,25" here and "1.5" in the other row: a decimal comma and a decimal point
    // are both understood within one file.
    EXPECT_EQ(doc->calls[2].identData->value(QStringLiteral("NMod")), 3.25f);
    // The call matched through its stored number 9 still ends up as number 3, so the table must be
    // joined by the old numbers, not the new ones.
    EXPECT_EQ(doc->calls[2].callNumber, 3);
}

TEST(CallsFile, BadFilesFailWithTheReadError)
{
    QTemporaryDir dir;
    // The roots that are a dictionary or a string are well-formed property lists, but calls are
    // only read from an array. The length 31 of the garbage case includes the literal's closing
    // zero byte.
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("this is not a property list\n\x01\x02", 31)},
        {"truncated", plistOf({QVariantMap {{QStringLiteral("Call"), 1.0}}}).left(120)},
        {"dict root",
            plistcodec::encode(
                QVariantMap {{QStringLiteral("Call"), 1.0}}, plistcodec::Format::Xml)},
        {"string root", plistcodec::encode(QStringLiteral("calls"), plistcodec::Format::Xml)},
        {"binary dict root", plistcodec::encode(QVariantMap {}, plistcodec::Format::Binary)},
    };
    for (const auto& [name, bytes] : cases) {
        const QString path
            = writeBytes(dir, QString::fromLatin1(name) + QStringLiteral(".qzCalls"), bytes);
        QString error;
        EXPECT_FALSE(callsfile::read(path, &error).has_value()) << name;
        EXPECT_EQ(error, QStringLiteral("Error reading qzCalls file")) << name;
    }
    QString error;
    EXPECT_FALSE(callsfile::read(dir.filePath(QStringLiteral("missing.qzCalls")), &error));
    EXPECT_EQ(error, QStringLiteral("Error reading qzCalls file"));
    EXPECT_FALSE(
        callsfile::readForCallsDocument(dir.filePath(QStringLiteral("missing.qzCalls")), &error));
    // A folder with the right name exists but cannot be read as a file. Only the failure is
    // checked here, not the text of the error.
    QDir(dir.path()).mkdir(QStringLiteral("folder.qzCalls"));
    EXPECT_FALSE(callsfile::read(dir.filePath(QStringLiteral("folder.qzCalls")), &error));
}

TEST(CallsFile, SavingNoCallsWritesAnEmptyFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.qzCalls"));
    // Calls are written first, so that the empty result below can only come from the second write
    // having replaced the file.
    ASSERT_TRUE(callsfile::write(path, threeCalls()));
    ASSERT_TRUE(callsfile::write(path, {}));
    const auto back = callsfile::read(path);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->calls.empty());
}

TEST(CallsFile, FailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.qzCalls"));
    ASSERT_TRUE(callsfile::write(path, threeCalls()));
    const QByteArray before = readBytes(path);

    // The target's folder is a file, or does not exist.
    QString error, detail;
    // A plain file used as if it were a folder: nothing can be created below it, whoever runs the
    // test.
    const QString blocker = writeBytes(dir, QStringLiteral("plain"), "x");
    EXPECT_FALSE(
        callsfile::write(blocker + QStringLiteral("/a.qzCalls"), threeCalls(), &error, &detail));
    EXPECT_EQ(error, QStringLiteral("Unkown error saving file"));
    EXPECT_FALSE(detail.isEmpty());
    EXPECT_FALSE(
        callsfile::write(dir.filePath(QStringLiteral("none/a.qzCalls")), threeCalls(), &error));

    // A write that breaks off half-way (the file-size limit binds root too) leaves the old file.
    const auto big = [] {
        // Gives 3 + 200 = 203 calls, whose text is far longer than the 4096 bytes allowed below,
        // so the write starts and then hits the limit.
        auto calls = threeCalls();
        for (int i = 0; i < 200; ++i)
            calls.push_back(calls[size_t(i % 3)]);
        return calls;
    }();
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
    // write fail with an error that the code under test can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary user may
    // raise the soft one again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = callsfile::write(path, big, &error);
    // The limit binds the whole process, so it is lifted right after the write and before anything
    // is checked.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(readBytes(path), before);

    // A folder without write permission; root ignores permissions, so the case means nothing there.
    if (geteuid() != 0) {
        // Without write permission on the folder no entry can be added or replaced in it, even
        // though the file itself stays writable. An empty list is written, so a write that did get
        // through would change the bytes compared below.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(callsfile::write(path, {}, &error));
        // Given back so that the temporary folder can delete its contents when the test ends.
        QFile::setPermissions(
            dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_EQ(readBytes(path), before);
    }
    // The two files are keep.qzCalls and the blocker "plain".
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary files left behind
}

TEST(CallsFile, InfiniteAndNaNValuesRoundTrip)
{
    // One infinite value once cost every call of the file on reopening.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("inf.qzCalls"));
    auto calls = threeCalls();
    const float inf = std::numeric_limits<float>::infinity();
    calls[0].callData[QStringLiteral("SFreq")] = inf;
    calls[1].callData[QStringLiteral("EFreq")] = -inf;
    calls[2].callData[QStringLiteral("Freq3")] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(callsfile::write(path, calls));
    const auto back = callsfile::read(path);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->calls.size(), 3u);
    EXPECT_EQ(back->skippedEntries, 0);
    EXPECT_EQ(back->calls[0].callData.value(QStringLiteral("SFreq")), inf);
    EXPECT_EQ(back->calls[1].callData.value(QStringLiteral("EFreq")), -inf);
    // NaN is unequal to itself, so it needs isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(back->calls[2].callData.value(QStringLiteral("Freq3"))));
    // The time of the same point is still there, so a NaN frequency counts as a number and does
    // not break the curve.
    EXPECT_EQ(back->calls[2].callData.value(QStringLiteral("Time3")),
        calls[2].callData.value(QStringLiteral("Time3")));

    // The spellings of other writers, in any case, read too.
    for (const char* spelling : {"+infinity", "INFINITY", "-Infinity", "NaN"}) {
        const QByteArray xml
            = QByteArray(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><dict>"
                  "<key>Call</key><real>1</real><key>SFreq</key><real>")
            + spelling + "</real></dict></array></plist>";
        const auto read = callsfile::decode(xml);
        ASSERT_TRUE(read) << spelling;
        ASSERT_EQ(read->calls.size(), 1u) << spelling;
        // A key left out on reading would give the default 0, which is finite, so this also shows
        // that the value was read. Sign and kind are not told apart here.
        EXPECT_FALSE(std::isfinite(read->calls[0].callData.value(QStringLiteral("SFreq"))))
            << spelling;
    }
}

TEST(CallsFile, TextThatWouldNotReadBackIsRefusedAndTheOldFileStays)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.qzCalls"));
    ASSERT_TRUE(callsfile::write(path, threeCalls()));
    const QByteArray before = readBytes(path);
    struct Case {
        const char* name;
        QString species;
    };
    // XML 1.0 has no way to hold any of these characters, not even as a character reference, so a
    // file containing one would be lost as a whole on reopening.
    const Case cases[] = {
        {"U+0001", QStringLiteral("Myotis\u0001daubentonii")},
        {"U+001F", QStringLiteral("Pip\u001F")},
        {"NUL",
            QString(QStringLiteral("Nyctalus")).append(QChar(0)).append(QStringLiteral("noctula"))},
        {"U+FFFE", QString(QChar(0xFFFE))},
    };
    for (const Case& c : cases) {
        auto calls = threeCalls();
        // The bad text sits in the last call alone, with two good calls before it: one such
        // character refuses the whole list instead of dropping a call.
        calls[2].species = c.species;
        QString error, detail;
        EXPECT_FALSE(callsfile::write(path, calls, &error, &detail)) << c.name;
        EXPECT_EQ(error, QStringLiteral("Unkown error saving file")) << c.name;
        EXPECT_TRUE(detail.contains(QStringLiteral("read back")))
            << c.name << " " << detail.toStdString();
        EXPECT_EQ(readBytes(path), before) << c.name;
        // An empty result is how encode() reports the refusal. It cannot be confused with a list
        // of no calls, which is written as a file that reads back.
        EXPECT_TRUE(callsfile::encode(calls).isEmpty()) << c.name;
    }
    // Tabs, line feeds and characters beyond the basic plane are fine.
    auto calls = threeCalls();
    // Tab and line feed are control characters that XML does allow. U+1F987 is held as two UTF-16
    // surrogates, which are valid only as a pair, so a check of single units must not refuse it.
    calls[1].species = QStringLiteral("Myotis\tmyotis\n\U0001F987");
    ASSERT_TRUE(callsfile::write(path, calls));
    const auto back = callsfile::read(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->calls[1].species, calls[1].species);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary files left behind
}

TEST(CallsFile, ReadsUnderACommaLocale)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.qzCalls"));
    ASSERT_TRUE(callsfile::write(path, threeCalls()));
    writeBytes(dir, QStringLiteral("c.ardilon2"),
        "Datei\tRuf\tNMod\tFMod\nc.wav\t1\t45,5\t0.25\nc.wav\t2\t1.125\t2,0");

    // With a null argument setlocale only reports the current locale. The text is copied because a
    // later call may overwrite the buffer it points to.
    const std::string oldLocale = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale on this system";
    // A default-constructed QLocale takes on the current default, which makes this the value to
    // restore.
    const QLocale oldDefault;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const auto doc = callsfile::readForCallsDocument(path);

    // Both locales are restored before the first ASSERT: leaving early with German number rules
    // still set would disturb later tests in the same process.
    QLocale::setDefault(oldDefault);
    std::setlocale(LC_NUMERIC, oldLocale.c_str());

    ASSERT_TRUE(doc);
    const auto expected = threeCalls();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(doc->calls[i].callData.value(QStringLiteral("SFreq")),
            expected[i].callData.value(QStringLiteral("SFreq")));
    // This table has its columns in another arrangement than the one in
    // TableBesideTheFileSuppliesDerivedParameters, so they have to be found by their headings.
    ASSERT_TRUE(doc->calls[0].identData && doc->calls[1].identData);
    EXPECT_EQ(doc->calls[0].identData->value(QStringLiteral("NMod")), 45.5f);
    EXPECT_EQ(doc->calls[0].identData->value(QStringLiteral("FMod")), 0.25f);
    // In German the point groups thousands, so a reading that followed the locale could take
    // "1.125" for 1125.
    EXPECT_EQ(doc->calls[1].identData->value(QStringLiteral("NMod")), 1.125f);
    EXPECT_EQ(doc->calls[1].identData->value(QStringLiteral("FMod")), 2.0f);
    EXPECT_FALSE(doc->calls[2].identData.has_value());
}

namespace {

// What a read keeps of a call, every bit of it: its number, species and values.
std::string described(const std::vector<CallMeasurements>& calls)
{
    std::string out;
    for (const CallMeasurements& c : calls) {
        // Floats are put in as the integer of their bits, since printing them as decimals could
        // make two different values look alike.
        out += std::to_string(c.callNumber) + " " + c.species.toStdString() + " "
            + std::to_string(std::bit_cast<uint32_t>(c.speciesProb)) + ":";
        for (auto it = c.callData.cbegin(); it != c.callData.cend(); ++it)
            out += " " + it.key().toStdString() + "="
                + std::to_string(std::bit_cast<uint32_t>(*it));
        out += "\n";
    }
    return out;
}

// `bytes` with the last occurrence of `from` replaced by `to`.
QByteArray replacedLast(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    // A failed EXPECT does not stop the test, so the bytes are returned unchanged if the text is
    // not found. The failure then tells that the writer's spelling has changed and the case no
    // longer tests what its name says.
    const qsizetype at = bytes.lastIndexOf(from);
    EXPECT_GE(at, 0) << from.toStdString();
    return at < 0 ? bytes : bytes.replace(at, from.size(), to);
}

// `bytes` with the entry of `key` in the last dictionary moved to the start (`first`) or the end
// of that dictionary.
QByteArray lastEntryMoved(QByteArray bytes, const QByteArray& key, bool first)
{
    // The two tabs are part of the search, so the entry is moved together with its indentation.
    const qsizetype at = bytes.lastIndexOf("\t\t<key>" + key + "</key>");
    // The entry is taken to end at the next closing real tag, so this works only for keys whose
    // value is a real, not for the species name.
    const qsizetype end = bytes.indexOf("</real>\n", at);
    EXPECT_TRUE(at >= 0 && end > at) << key.toStdString();
    if (at < 0 || end < 0)
        return bytes;
    // sizeof counts the literal's closing zero byte, hence the - 1: the tag and its line feed are
    // 8 bytes, so the size is end + 8 - at.
    const qsizetype size = end + qsizetype(sizeof("</real>\n")) - 1 - at;
    const QByteArray entry = bytes.mid(at, size);
    bytes.remove(at, size);
    // Looked up only after the removal, which shifts everything behind the entry. The 8 is the
    // length of "\t<dict>\n", so that the entry lands just behind the opening line.
    const qsizetype to
        = first ? bytes.lastIndexOf("\t<dict>\n") + 8 : bytes.lastIndexOf("\t</dict>");
    return bytes.insert(to, entry);
}

} // namespace

// Runs the same three calls through several spellings of the file, both from memory and from disk,
// and expects identical results. Most cases alter only the last call, so the first two are still
// in the writer's own spelling when the difference turns up.
TEST(CallsFile, EverySpellingOfTheSameCallsReadsAsThem)
{
    const std::vector<CallMeasurements> calls = threeCalls();
    const QByteArray written = callsfile::encode(calls);
    ASSERT_FALSE(written.isEmpty());
    QVariantList entries;
    for (const CallMeasurements& c : calls)
        entries.append(callsfile::fileDictionary(c));
    // What a read of the calls keeps: "IPI" is never read back.
    std::vector<CallMeasurements> expected = calls;
    for (CallMeasurements& c : expected)
        c.callData.remove(QStringLiteral("IPI"));

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"as this program writes it", written},
        {"with Windows line ends", QByteArray(written).replace("\n", "\r\n")},
        // The first calls in this program's spelling, the last in another's: read from the start
        // again, each call once.
        {"the last number an integer",
            replacedLast(written, "<key>Call</key>\n\t\t<real>3</real>",
                "<key>Call</key>\n\t\t<integer>3</integer>")},
        {"a comment before the last call",
            replacedLast(written, "\t<dict>", "\t<!-- the third call -->\n\t<dict>")},
        {"the last number spelled with a plus",
            replacedLast(written, "<real>112345</real>", "<real>+112345</real>")},
        {"the last keys out of order",
            replacedLast(written, "<key>callClass</key>\n\t\t<real>0.0</real>\n", "")
                .replace("\t</dict>\n</array>",
                    "\t\t<key>callClass</key>\n\t\t<real>0.0</real>\n\t</dict>\n</array>")},
        // Keys out of order where a search by key order would miss them: the number after every
        // other key, a point of the curve before them.
        {"the last number after the last keys", lastEntryMoved(written, "Call", false)},
        {"a curve point of the last call before its other keys",
            lastEntryMoved(written, "Time3", true)},
        {"binary", plistcodec::encode(entries, plistcodec::Format::Binary)},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString detail;
        const auto decoded = callsfile::decode(c.bytes, nullptr, &detail);
        ASSERT_TRUE(decoded) << detail.toStdString();
        // Checked beside the calls, as going back to the start of the file must not leave entries
        // counted as skipped.
        EXPECT_EQ(decoded->skippedEntries, 0);
        EXPECT_EQ(described(decoded->calls), described(expected));
        const auto read
            = callsfile::read(writeBytes(dir, QStringLiteral("night.qzCalls"), c.bytes));
        ASSERT_TRUE(read);
        EXPECT_EQ(described(read->calls), described(expected));
    }
}

TEST(CallsFile, OnlyFilesLargerThanAnyThisProgramWritesAreRefusedForTheirSize)
{
    // Files of the size named, made sparse: only their first bytes are written.
    const struct {
        const char* name;
        QByteArray start;
        qint64 size;
        // Whether the size is the reason given. The read fails in any case, because what follows
        // the first bytes is zeros and not a list of calls.
        bool tooLarge;
    } cases[] = {
        {"XML beyond what a list read whole may have", plistcodec::xmlPrologue() + "<array>\n",
            plistcodec::kMaxInputBytes + 1, false},
        {"XML beyond what a list read call by call may have",
            plistcodec::xmlPrologue() + "<array>\n", plistcodec::kMaxStreamedBytes + 1, true},
        {"binary beyond what a list read whole may have", QByteArray("bplist00"),
            plistcodec::kMaxInputBytes + 1, true},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeBytes(dir, QStringLiteral("huge.qzCalls"), c.start);
        {
            // ReadWrite keeps the bytes already there, where WriteOnly would cut the file to
            // nothing. The block closes the file before it is read.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(c.size));
        }
        QString error;
        QString detail;
        EXPECT_FALSE(callsfile::read(path, &error, &detail));
        EXPECT_EQ(error, QStringLiteral("Error reading qzCalls file"));
        // Compares two truth values, so it fails both when a file is wrongly refused for its size
        // and when one that is too large fails for another reason.
        EXPECT_EQ(detail == QStringLiteral("The file is too large"), c.tooLarge)
            << detail.toStdString();
        QFile::remove(path);
    }
}
