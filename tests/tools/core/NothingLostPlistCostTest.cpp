// Property lists a few bytes of which stand for a value of a hundred: references to one number or
// one call in a binary list, empty dictionaries or entity references in an XML one. Every reader of
// property lists (calls file, pasted calls, call design, markers, settings) refuses them or reads
// them within a small multiple of the list's size; the settings store keeps a copy of a refused
// settings file, starts on the defaults and never writes the huge list back.
#include "calls/CallsFile.h"
#include "calls/QZPastedCalls.h"
#include "sound/MarkerArchive.h"
#include "sound/PlistCodec.h"
#include "sound/SettingsFile.h"
#include "sound/SettingsStore.h"
#include "tools/core/CallDesignFile.h"

#include "fuzz/tools/HostilePlists.h"
#include "support/HeapPeak.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int64_t kMB = 1024 * 1024;

// What reading a list of `fileBytes` may hold at once: a small multiple of the list, and a fixed
// allowance for small files.
int64_t affordable(qsizetype fileBytes)
{
    return 32 * int64_t(fileBytes) + 48 * kMB;
}

struct List {
    const char* name;
    QByteArray bytes;
};

const std::vector<List>& lists()
{
    static const std::vector<List> all {
        // Inside the bound: 400 000 numbers, each an entry that is no call.
        {"400 KB of references to one number", hostileplists::numberReferences(400'000)},
        {"1 MB of references to one number", hostileplists::numberReferences(kMB)},
        {"10 MB of references to one number", hostileplists::numberReferences(10 * kMB)},
        // 2 bytes a reference; each reads as a call of 43 values.
        {"1 MB of references to one call", hostileplists::callReferences(kMB / 2, 20)},
        {"10 MB of references to one call", hostileplists::callReferences(5 * kMB, 20)},
        // Inside the bound: each reference a call of 3 values.
        {"references to one small call", hostileplists::callReferences(10'000, 0)},
        {"XML, 1 MB of empty dictionaries", hostileplists::emptyDictionariesXml(kMB / 7)},
        {"XML, 3 000 references to an entity of 4 000 characters",
            hostileplists::entityReferencesXml(3000, 4000)},
        {"XML settings, 3 000 references to an entity of 4 000 characters",
            hostileplists::entityReferencesXml(3000, 4000, "Bomb")},
        {"a settings file of 10 MB of references to one number",
            hostileplists::settingsBomb(10 * kMB)},
    };
    return all;
}

struct Reader {
    const char* name;
    std::function<void(const QByteArray&)> read;
};

const std::vector<Reader>& readers()
{
    static const std::vector<Reader> all {
        {"calls file", [](const QByteArray& b) { callsfile::decode(b); }},
        {"pasted calls",
            [](const QByteArray& b) {
                if (const auto pasted = QZPastedCalls::decode(b))
                    pasted->calls();
            }},
        {"call design", [](const QByteArray& b) { calldesignfile::read(b, 4, 4); }},
        {"sonagram markers", [](const QByteArray& b) { markerarchive::decodeSonagramMarkers(b); }},
        {"spectrum markers", [](const QByteArray& b) { markerarchive::decodeSpectrumMarkers(b); }},
        {"settings", [](const QByteArray& b) { settingsfile::read(b); }},
    };
    return all;
}

} // namespace

TEST(NothingLostPlistCost, EveryReaderHoldsASmallMultipleOfTheList)
{
    for (const List& list : lists()) {
        for (const Reader& reader : readers()) {
            const int64_t rise = heappeak::rise([&] { reader.read(list.bytes); });
            ASSERT_GE(rise, 0) << "the heap could not be measured";
            EXPECT_LT(rise, affordable(list.bytes.size()))
                << reader.name << ", " << list.name << ": " << rise / kMB << " MB for a list of "
                << list.bytes.size() / 1024 << " KB";
        }
    }
}

TEST(NothingLostPlistCost, ListsBeyondTheirBoundAreRefusedWithTheReason)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"1 MB of references to one number", hostileplists::numberReferences(kMB),
            "expand to more than"},
        {"1 MB of references to one call", hostileplists::callReferences(kMB / 2, 20),
            "expand to more than"},
        {"XML, entity references", hostileplists::entityReferencesXml(3000, 4000),
            "declares entities"},
    };
    for (const Case& c : cases) {
        QString reason;
        EXPECT_FALSE(callsfile::decode(c.bytes, nullptr, &reason)) << c.name;
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason)))
            << c.name << ": " << reason.toStdString();
        reason.clear();
        EXPECT_FALSE(calldesignfile::read(c.bytes, 4, 4, &reason)) << c.name;
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason)))
            << c.name << ": " << reason.toStdString();
        reason.clear();
        EXPECT_FALSE(markerarchive::decodeSonagramMarkers(c.bytes, &reason)) << c.name;
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason)))
            << c.name << ": " << reason.toStdString();
    }
    // Inside the bound, the calls all read: as many as there are references.
    const auto small = callsfile::decode(hostileplists::callReferences(10'000, 0));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->calls.size(), 10'000u);
    EXPECT_EQ(small->skippedEntries, 0);
    // Twice as many: the list is inside its bound, its calls are not (a call takes more memory
    // than its dictionary).
    QString reason;
    EXPECT_TRUE(plistcodec::decode(hostileplists::callReferences(20'000, 0)));
    EXPECT_FALSE(callsfile::decode(hostileplists::callReferences(20'000, 0), nullptr, &reason));
    EXPECT_TRUE(reason.startsWith(QLatin1String("The calls would take more than")))
        << reason.toStdString();
}

TEST(NothingLostPlistCost, ARefusedSettingsFileIsKeptAndNotWrittenBackLarge)
{
    QTemporaryDir dir;
    const QByteArray bomb = hostileplists::settingsBomb(10 * kMB);
    const QString path = testsupport::writeBytes(dir, QStringLiteral("Sonvexa.plist"), bomb);
    const int64_t rise = heappeak::rise([&] {
        SettingsStore store(path);
        // The defaults: nothing of the file is read.
        EXPECT_FALSE(store.contains(QStringLiteral("Bomb")));
        ASSERT_TRUE(store.setValue(QStringLiteral("Volume"), 3));
        store.sync();
    });
    EXPECT_LT(rise, affordable(bomb.size())) << rise / kMB << " MB";
    // The file holds what was set since, read by the codec as another program would read it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray now = file.readAll();
    EXPECT_LT(now.size(), 4096);
    const auto back = plistcodec::decode(now);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toMap().keys(), QStringList {QStringLiteral("Volume")});
    EXPECT_EQ(back->toMap().value(QStringLiteral("Volume")).toInt(), 3);
    // The refused file is kept whole beside it.
    QFile copy(path + QStringLiteral(".not-read-whole.sonvexa-copy"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll() == bomb);
}
