// Property lists nested thousands deep, referring to one value millions of times or to one long
// text thousands of times, or whose offsets point outside their objects, are refused by the codec
// with a reason, and every reader built on it passes that refusal
// on instead of crashing or running out of memory.
#include "sound/MarkerArchive.h"
#include "sound/PlistCodec.h"
#include "sound/SettingsStore.h"

#include "fuzz/tools/HostilePlists.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

struct Hostile {
    const char* name;
    QByteArray bytes;
    const char* reason;
};

QByteArray selfContaining()
{
    // One array whose only element is itself.
    QByteArray out("bplist00");
    out.append(char(0xA1)).append(char(0));
    out.append(char(8)); // offset table: object 0 at 8
    out.append(QByteArray(6, '\0')).append(char(1)).append(char(1));
    out.append(QByteArray(7, '\0')).append(char(1)); // one object
    out.append(QByteArray(8, '\0')); // root 0
    out.append(QByteArray(7, '\0')).append(char(10)); // offset table at 10
    return out;
}

// One string object whose offset-table entry is `offset`: inside the trailer, or past the end of
// the file.
QByteArray offsetOutside(uint8_t offset)
{
    QByteArray out("bplist00");
    out.append(char(0x51)).append('a'); // the string "a" at 8
    out.append(char(offset)); // offset table at 10: object 0 at `offset`
    out.append(QByteArray(6, '\0')).append(char(1)).append(char(1));
    out.append(QByteArray(7, '\0')).append(char(1)); // one object
    out.append(QByteArray(8, '\0')); // root 0
    out.append(QByteArray(7, '\0')).append(char(10)); // offset table at 10
    return out;
}

const std::vector<Hostile>& hostileLists()
{
    static const std::vector<Hostile> lists {
        {"binary, 30 000 deep", hostileplists::nested(30000), "nests too deeply"},
        {"binary, one level too deep", hostileplists::nested(plistcodec::kMaxDepth + 2),
            "nests too deeply"},
        {"XML, 30 000 deep", hostileplists::nestedXml(30000), "nests too deeply"},
        {"2 000 000 references to one call", hostileplists::referenceBomb(2'000'000),
            "expand to more than"},
        {"10 000 references to one call, 810 001 values from 10 KB",
            hostileplists::referenceBomb(10'000), "expand to more than"},
        {"16 references at each of 8 levels", hostileplists::referenceBomb(16, 8),
            "expand to more than"},
        {"an array holding itself", selfContaining(), "contains itself"},
        // Texts read again at every reference: 24 MB from 7 KB, 60 MB from 100 KB, beyond what
        // any list of that size may cost.
        {"3 000 references to one 4 KB text", hostileplists::stringReferences(3000, 4096),
            "expand to more than"},
        {"300 references to one 100 KB text", hostileplists::stringReferences(300, 100 * 1024),
            "expand to more than"},
        {"an object at an offset in the trailer", offsetOutside(20), "not a property list"},
        {"an object at an offset past the end", offsetOutside(200), "not a property list"},
    };
    return lists;
}

} // namespace

TEST(NothingLostHostilePlists, HostileListsAreRefusedWithAReason)
{
    for (const Hostile& h : hostileLists()) {
        QString reason;
        EXPECT_FALSE(plistcodec::decode(h.bytes, &reason)) << h.name;
        EXPECT_TRUE(reason.contains(QLatin1String(h.reason)))
            << h.name << ": " << reason.toStdString();
    }
}

TEST(NothingLostHostilePlists, ListsJustInsideTheBoundsStillRead)
{
    // The deepest nesting taken is the same for binary and XML lists, and for what encode writes.
    for (const QByteArray& bytes : {hostileplists::nested(plistcodec::kMaxDepth + 1),
             hostileplists::nestedXml(plistcodec::kMaxDepth + 1)}) {
        QString reason;
        const auto value = plistcodec::decode(bytes, &reason);
        ASSERT_TRUE(value) << reason.toStdString();
        EXPECT_FALSE(plistcodec::encode(*value, plistcodec::Format::Binary).isEmpty());
    }
    // Shared references are normal: a hundred calls that are one, within the small allowance; and
    // 1 000 calls whose keys and numbers are all shared, as the writer shares them, beyond it.
    const auto shared = plistcodec::decode(hostileplists::referenceBomb(100));
    ASSERT_TRUE(shared);
    ASSERT_EQ(shared->toList().size(), 100);
    EXPECT_EQ(shared->toList().last().toMap().size(), 40);
    QVariantMap call;
    for (int k = 0; k < 40; ++k)
        call.insert(QStringLiteral("Key%1").arg(k), 100.0);
    const QVariantList calls(1000, call);
    QString reason;
    const auto back
        = plistcodec::decode(plistcodec::encode(calls, plistcodec::Format::Binary), &reason);
    ASSERT_TRUE(back) << reason.toStdString();
    EXPECT_EQ(back->toList().size(), 1000);
    // Longer shared keys: 1 000 calls of 40 keys of 27 characters cost more than the file's
    // multiple, within what any list may cost.
    QVariantMap longKeys;
    for (int k = 0; k < 40; ++k)
        longKeys.insert(
            QStringLiteral("FrequencyAtMaximumEnergy%1").arg(k, 3, 10, QLatin1Char('0')), 100.0);
    const QByteArray many
        = plistcodec::encode(QVariantList(1000, longKeys), plistcodec::Format::Binary);
    ASSERT_GT(
        1000 * 40 * plistcodec::kEntryCost, plistcodec::kDecodedBytesPerFileByte * many.size());
    const auto manyBack = plistcodec::decode(many, &reason);
    ASSERT_TRUE(manyBack) << reason.toStdString();
    EXPECT_EQ(manyBack->toList().size(), 1000);
}

TEST(NothingLostHostilePlists, MarkerAndSettingsFilesRefuseHostileLists)
{
    QTemporaryDir dir;
    int caseNumber = 0;
    for (const Hostile& h : hostileLists()) {
        const QString path = testsupport::writeBytes(dir, QStringLiteral("markers.plist"), h.bytes);
        QString reason;
        EXPECT_FALSE(markerarchive::readSonagramMarkers(path, &reason)) << h.name;
        EXPECT_TRUE(reason.contains(QLatin1String(h.reason))) << h.name;
        EXPECT_FALSE(markerarchive::readSpectrumMarkers(path, &reason)) << h.name;

        // A settings file that cannot be read leaves the store empty, and the log names it. Each
        // case has a file of its own: the settings reader keeps what it read of a path and reads it
        // again only when its size or time changed, which two lists of one size written within
        // one tick of the clock do not show.
        const QString settings = testsupport::writeBytes(
            dir, QStringLiteral("Sonvexa-%1.plist").arg(++caseNumber), h.bytes);
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtWarningMsg)
                    warnings << text;
            });
        {
            SettingsStore store(settings);
            EXPECT_FALSE(store.contains(QStringLiteral("0"))) << h.name;
        }
        qInstallMessageHandler(previous);
        const bool named = std::any_of(warnings.cbegin(), warnings.cend(), [&](const QString& w) {
            return w.contains(settings) && w.contains(QLatin1String(h.reason));
        });
        EXPECT_TRUE(named) << h.name << ": " << warnings.join(QLatin1Char('\n')).toStdString();
    }
}

namespace {

// One object whose offset-table entry points at the last byte of the trailer: the low byte of
// the offset table's place, 0xA4, which read as an object is an array of four references that
// would lie past the end of the list.
QByteArray rootInTheTrailer()
{
    constexpr int kOffsetTable = 0xA4;
    QByteArray out("bplist00");
    out.append(char(0x51)).append('a'); // the string "a" at 8
    out.append(QByteArray(kOffsetTable - out.size(), '\0'));
    out.append(char(kOffsetTable + 1 + 32 - 1)); // object 0 at the trailer's last byte
    out.append(QByteArray(6, '\0')).append(char(1)).append(char(1));
    out.append(QByteArray(7, '\0')).append(char(1)); // one object
    out.append(QByteArray(8, '\0')); // root 0
    out.append(QByteArray(7, '\0')).append(char(kOffsetTable));
    return out;
}

} // namespace

TEST(NothingLostHostilePlists, OffsetsOutsideTheObjectsAreRefusedBeforeAByteBeyondTheListIsRead)
{
    const struct {
        const char* name;
        QByteArray bytes;
        // Bytes that, lying right past the list, a read beyond it would take for objects of the
        // list, and then decode it or refuse it for another reason.
        QByteArray past;
    } cases[] = {
        {"an object at the first byte past the end", offsetOutside(43),
            QByteArray(1, char(0x09))}, // the value true
        {"an object at the trailer's last byte, an array whose references pass the end",
            rootInTheTrailer(), QByteArray(4, '\0')}, // references to the array itself
    };
    for (const auto& c : cases) {
        for (const bool followed : {false, true}) {
            SCOPED_TRACE(
                std::string(c.name) + (followed ? ", followed by readable bytes" : ", alone"));
            // Held without a copy: alone in a block of exactly the list's size, so that a read
            // past its end is caught by the address sanitizer, or followed in its block by bytes
            // that make a read past its end show in the answer.
            const qsizetype size = c.bytes.size();
            const QByteArray block = c.bytes + (followed ? c.past : QByteArray());
            const auto held = std::make_unique<char[]>(size_t(block.size()));
            std::copy(block.cbegin(), block.cend(), held.get());
            const QByteArray list = QByteArray::fromRawData(held.get(), size);
            QString reason;
            EXPECT_FALSE(plistcodec::decode(list, &reason));
            EXPECT_EQ(reason.toStdString(), "The file is not a property list");
        }
    }
}
