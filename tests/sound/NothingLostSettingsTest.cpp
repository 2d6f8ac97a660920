// A settings file with a value the reader cannot take keeps every other key: the store reads each
// value it can, names in the log the file and each key it skipped, and before it writes over a file
// that it did not read whole it keeps that file's bytes in a copy of its own beside it (never over
// a file that is there already); without a copy it does not write.
#include "sound/PlistCodec.h"
#include "sound/SettingsFile.h"
#include "sound/SettingsStore.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <QStringEncoder>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The warnings logged while it lives.
class Warnings {
public:
    Warnings() { m_previous = qInstallMessageHandler(&Warnings::handle); }
    ~Warnings() { qInstallMessageHandler(m_previous); }
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;
    QStringList lines() const { return list(); }
    // Whether one line holds every one of `parts`.
    bool anyWith(const QStringList& parts) const
    {
        for (const QString& line : list()) {
            if (std::all_of(parts.cbegin(), parts.cend(),
                    [&](const QString& p) { return line.contains(p); }))
                return true;
        }
        return false;
    }
    QString text() const { return list().join(QLatin1Char('\n')); }

private:
    static QStringList& list()
    {
        static QStringList lines;
        return lines;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            list() << text;
    }
    QtMessageHandler m_previous = nullptr;
};

const QString kBad = QStringLiteral("MainSonaBad");
const QString kCopySuffix = QStringLiteral(".not-read-whole.sonvexa-copy");

// Keys of every type around the bad one (in the middle of the sorted keys).
QVariantMap goodValues()
{
    return {
        {QStringLiteral("AnInteger"), qlonglong(1024)},
        {QStringLiteral("BReal"), 0.25},
        {QStringLiteral("CFlag"), true},
        {QStringLiteral("DText"), QStringLiteral("Myotis & <Pipistrellus>")},
        {QStringLiteral("EData"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("FDate"), QDateTime(QDate(2021, 6, 1), QTime(22, 30), Qt::UTC)},
        {QStringLiteral("XArray"), QVariantList {qlonglong(1), QStringLiteral("two")}},
        {QStringLiteral("YDict"), QVariantMap {{QStringLiteral("k"), 1.5}}},
        {QStringLiteral("ZLast"), QStringLiteral("end")},
    };
}

// Our own writer's file of goodValues() with `bad` as the value of kBad.
QByteArray fileWithBadValue(const QByteArray& bad)
{
    QVariantMap values = goodValues();
    values.insert(kBad, QStringLiteral("PLACEHOLDER"));
    QByteArray bytes = plistcodec::encode(values, plistcodec::Format::Xml);
    bytes.replace("<string>PLACEHOLDER</string>", bad);
    return bytes;
}

QStringList entries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

const struct BadValue {
    const char* name;
    QByteArray xml;
} kBadValues[] = {
    {"an array nested 70 deep",
        QByteArray("<array>").repeated(70) + QByteArray("</array>").repeated(70)},
    {"a malformed integer", "<integer>12x</integer>"},
    {"a malformed date", "<date>the night before</date>"},
    {"a malformed real", "<real>1,5</real>"},
    {"a dictionary with a malformed integer", "<dict><key>k</key><integer>-</integer></dict>"},
    {"an element no list has", "<colour>red</colour>"},
};

} // namespace

TEST(NothingLostSettings, OneBadValueCostsOnlyItsKeyAndTheFileIsCopiedBeforeItIsWritten)
{
    for (const BadValue& bad : kBadValues) {
        SCOPED_TRACE(bad.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sonvexa.plist"));
        const QByteArray original = fileWithBadValue(bad.xml);
        testsupport::writeBytes(path, original);
        Warnings warnings;
        {
            SettingsStore store(path);
            for (const auto& [key, value] : goodValues().asKeyValueRange())
                EXPECT_EQ(store.object(key), std::optional<QVariant>(value)) << key.toStdString();
            EXPECT_FALSE(store.contains(kBad));
            EXPECT_TRUE(warnings.anyWith({path, kBad})) << warnings.text().toStdString();
        }
        // Read, nothing changed: the file stays as it was.
        EXPECT_EQ(testsupport::readBytes(path), original);
        EXPECT_EQ(entries(dir), QStringList {QStringLiteral("Sonvexa.plist")});

        {
            SettingsStore store(path);
            ASSERT_TRUE(store.setValue(QStringLiteral("NewKey"), qlonglong(7)));
            ASSERT_TRUE(store.sync());
        }
        // The file as it was is kept beside it, and the new one holds every key that was read.
        const QString copy = path + kCopySuffix;
        EXPECT_EQ(testsupport::readBytes(copy), original);
        EXPECT_TRUE(warnings.anyWith({path, copy})) << warnings.text().toStdString();
        QVariantMap expected = goodValues();
        expected.insert(QStringLiteral("NewKey"), qlonglong(7));
        EXPECT_EQ(
            plistcodec::decode(testsupport::readBytes(path)), std::optional<QVariant>(expected));

        // The file now read whole is written without another copy.
        {
            SettingsStore store(path);
            ASSERT_TRUE(store.setValue(QStringLiteral("NewKey"), qlonglong(8)));
            ASSERT_TRUE(store.sync());
        }
        EXPECT_EQ(entries(dir),
            (QStringList {QStringLiteral("Sonvexa.plist"), QFileInfo(copy).fileName()}));
    }
}

TEST(NothingLostSettings, AFileReadOnlyInPartOrNotAtAllIsKept)
{
    const QByteArray whole = fileWithBadValue("<integer>3</integer>");
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList keys; // what is read
        const char* warning;
    } cases[] = {
        {"cut off after two keys", whole.left(whole.indexOf("<key>CFlag</key>")),
            {QStringLiteral("AnInteger"), QStringLiteral("BReal")}, "read only in part"},
        {"something after the list", whole + "<plist/>\n", goodValues().keys(),
            "read only in part"},
        {"no property list", "these are not settings", {}, "Settings file not read:"},
        {"an array at the root",
            plistcodec::encode(QVariantList {qlonglong(1)}, plistcodec::Format::Xml), {},
            "Settings file not read:"},
        {"a binary list with a malformed object",
            plistcodec::encode(goodValues(), plistcodec::Format::Binary).left(40)
                + QByteArray(80, '\xff'),
            {}, "Settings file not read:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sonvexa.plist"));
        testsupport::writeBytes(path, c.bytes);
        Warnings warnings;
        SettingsStore store(path);
        QStringList keys;
        for (const QString& key : goodValues().keys())
            if (store.contains(key))
                keys << key;
        EXPECT_EQ(keys, c.keys);
        EXPECT_TRUE(warnings.anyWith({path, QLatin1String(c.warning)}))
            << warnings.text().toStdString();
        EXPECT_EQ(testsupport::readBytes(path), c.bytes);

        ASSERT_TRUE(store.setValue(QStringLiteral("NewKey"), true));
        EXPECT_EQ(testsupport::readBytes(path + kCopySuffix), c.bytes);
        EXPECT_EQ(store.boolValue(QStringLiteral("NewKey")), true);
    }
}

TEST(NothingLostSettings, TheCopyNeverReplacesAFileAndWithoutOneTheFileIsNotWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Sonvexa.plist"));
    const QByteArray original = fileWithBadValue("<integer>oops</integer>");
    testsupport::writeBytes(path, original);
    // Files of the copy's names that are there already (someone's): every one stays as it is.
    testsupport::writeBytes(path + kCopySuffix, "mine");
    for (int n = 2; n <= 100; ++n)
        testsupport::writeBytes(path + kCopySuffix + QStringLiteral("-%1").arg(n), "mine too");
    {
        Warnings warnings;
        SettingsStore store(path);
        store.setValue(QStringLiteral("NewKey"), qlonglong(1));
        EXPECT_FALSE(store.sync());
        EXPECT_TRUE(warnings.anyWith({QStringLiteral("Settings not saved"), path}))
            << warnings.text().toStdString();
    }
    EXPECT_EQ(testsupport::readBytes(path), original);
    EXPECT_EQ(testsupport::readBytes(path + kCopySuffix), "mine");

    // With a name free, the copy takes it and the file is written.
    ASSERT_TRUE(QFile::remove(path + kCopySuffix + QStringLiteral("-57")));
    {
        SettingsStore store(path);
        store.setValue(QStringLiteral("NewKey"), qlonglong(2));
        EXPECT_TRUE(store.sync());
    }
    EXPECT_EQ(testsupport::readBytes(path + kCopySuffix + QStringLiteral("-57")), original);
    EXPECT_EQ(testsupport::readBytes(path + kCopySuffix), "mine");
    EXPECT_EQ(testsupport::readBytes(path + kCopySuffix + QStringLiteral("-2")), "mine too");
    SettingsStore again(path);
    EXPECT_EQ(again.intValue(QStringLiteral("NewKey")), 2);
    EXPECT_EQ(again.intValue(QStringLiteral("AnInteger")), 1024);
}

// The reader on its own: each value on its own, whatever stands around it.
TEST(NothingLostSettings, TheReaderSkipsOnlyWhatItCannotRead)
{
    const auto read = settingsfile::read(fileWithBadValue("<integer>x</integer>"));
    EXPECT_EQ(read.values, goodValues());
    ASSERT_EQ(read.skipped.size(), 1u);
    EXPECT_EQ(read.skipped[0].first, kBad);
    EXPECT_TRUE(read.skipped[0].second.contains(QStringLiteral("integer")))
        << read.skipped[0].second.toStdString();
    EXPECT_TRUE(read.failure.isEmpty());

    // Comments, a key whose value is missing at the end, and an empty file.
    QByteArray odd = fileWithBadValue("<!-- a comment --><integer>5</integer>");
    odd.insert(odd.lastIndexOf("</dict>"), "<key>Dangling</key>");
    const auto oddRead = settingsfile::read(odd);
    EXPECT_EQ(oddRead.values.value(kBad), QVariant(qlonglong(5)));
    ASSERT_EQ(oddRead.skipped.size(), 1u);
    EXPECT_EQ(oddRead.skipped[0].first, QStringLiteral("Dangling"));
    EXPECT_TRUE(settingsfile::read(QByteArray()).whole());
    EXPECT_TRUE(settingsfile::read(QByteArray()).values.isEmpty());
}

namespace {

// A document type whose entities expand to 10^9 characters.
QByteArray entityBombDoctype()
{
    QByteArray doctype = "<!DOCTYPE plist [\n<!ENTITY lol0 \"lol\">\n";
    for (int n = 1; n <= 9; ++n) {
        doctype += "<!ENTITY lol" + QByteArray::number(n) + " \"";
        doctype += ("&lol" + QByteArray::number(n - 1) + ";").repeated(10);
        doctype += "\">\n";
    }
    return doctype + "]>";
}

QByteArray asUtf16(QByteArray utf8)
{
    utf8.replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\"");
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder(QString::fromUtf8(utf8));
}

} // namespace

// An XML error inside one value (which the list reader cannot pass over as it passes over a value
// of the wrong type) still costs only that key: the keys after it are read, and written back.
TEST(NothingLostSettingsSyntaxError, TheKeysAfterTheBadValueAreReadAndTheBadKeyIsNamed)
{
    const struct {
        const char* name;
        QByteArray value; // in place of the bad key's value
        QByteArray key = "MainSonaBad"; // the text of the bad key
        QByteArray doctype = {}; // in place of the file's document type
        bool utf16 = false;
    } cases[] = {
        {"a raw ampersand", "<string>Myotis & Eptesicus</string>"},
        {"an undefined entity", "<string>Myotis &nattereri; and more</string>"},
        {"an entity that expands past the limit", "<string>&lol9;</string>", "MainSonaBad",
            entityBombDoctype()},
        {"an unclosed tag inside a string", "<string>Myotis <i>daubentonii</string>"},
        {"a raw '<' inside a string", "<string>1 < 2</string>"},
        {"a string never closed", "<string>never closed"},
        {"the dictionary's end tag inside a value", "<integer>5</dict>"},
        {"a bad value in a nested dictionary",
            "<dict><key>inner</key><string>a & b</string><key>k</key><integer>1</integer></dict>"},
        {"a CDATA section holding an end tag and a key, then a raw ampersand",
            "<string><![CDATA[</string><key>Fake</key>]]> & </string>"},
        {"a comment holding a key in a nested array",
            "<array><!-- </array><key>Fake</key> --><string>a & b</string></array>"},
        {"a raw ampersand in the key", "<integer>1</integer>", "Main & Bad"},
        {"a raw ampersand in a UTF-16 file", "<string>Myotis & Eptesicus</string>", "MainSonaBad",
            {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString badKey = QString::fromUtf8(c.key);
        QByteArray original = fileWithBadValue(c.value);
        original.replace("<key>" + kBad.toUtf8() + "</key>", "<key>" + c.key + "</key>");
        if (!c.doctype.isEmpty()) {
            const qsizetype at = original.indexOf("<!DOCTYPE");
            original.replace(at, original.indexOf('>', at) + 1 - at, c.doctype);
        }
        if (c.utf16)
            original = asUtf16(original);

        const auto read = settingsfile::read(original);
        EXPECT_EQ(read.values, goodValues());
        EXPECT_EQ(read.skipped.size(), 1u);
        if (!read.skipped.empty())
            EXPECT_EQ(read.skipped[0].first, badKey) << read.skipped[0].second.toStdString();

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sonvexa.plist"));
        testsupport::writeBytes(path, original);
        Warnings warnings;
        {
            SettingsStore store(path);
            EXPECT_TRUE(warnings.anyWith({path, badKey})) << warnings.text().toStdString();
            ASSERT_TRUE(store.setValue(QStringLiteral("NewKey"), qlonglong(7)));
            ASSERT_TRUE(store.sync());
        }
        // The live file holds every key that could be read; the file as it was is in the copy.
        QVariantMap expected = goodValues();
        expected.insert(QStringLiteral("NewKey"), qlonglong(7));
        EXPECT_EQ(
            plistcodec::decode(testsupport::readBytes(path)), std::optional<QVariant>(expected));
        EXPECT_EQ(testsupport::readBytes(path + kCopySuffix), original);
    }
}

// What the program tells the user at start: taken once, with the copy of the file as it was kept
// then when no write has kept it yet.
TEST(NothingLostSettingsMessage, WhatWasNotReadIsTakenOnceWithTheCopyKeptThen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Sonvexa.plist"));
    const QByteArray original = fileWithBadValue("<string>a & b</string>");
    testsupport::writeBytes(path, original);
    const QString copy = path + kCopySuffix;
    SettingsStore store(path);
    const auto unread = store.takeUnread();
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->keys, QStringList {kBad});
    EXPECT_FALSE(unread->nothingRead);
    EXPECT_EQ(unread->copyPath, copy);
    EXPECT_EQ(testsupport::readBytes(copy), original);
    EXPECT_EQ(testsupport::readBytes(path), original);
    EXPECT_FALSE(store.takeUnread());
    // The copy kept, a write keeps no second one.
    ASSERT_TRUE(store.setValue(QStringLiteral("NewKey"), qlonglong(1)));
    EXPECT_EQ(
        entries(dir), (QStringList {QStringLiteral("Sonvexa.plist"), QFileInfo(copy).fileName()}));

    const QString clean = dir.filePath(QStringLiteral("Clean.plist"));
    testsupport::writeBytes(clean, plistcodec::encode(goodValues(), plistcodec::Format::Xml));
    EXPECT_FALSE(SettingsStore(clean).takeUnread());
}
