// Settings the file did not give are told at start, once, in a message that appears after the
// first window and holds up neither that window nor the files named on the command line: which
// settings were not read (so are at their defaults) and where the file as it was is kept.
#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/SoundDocController.h"
#include "app/StartWindow.h"
#include "sound/PlistCodec.h"
#include "sound/SettingsStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kCopySuffix = QStringLiteral(".not-read-whole.sonvexa-copy");

// A settings file holding AnInteger and ZLast, which read, and `entries` (keys with values)
// written as they stand.
QByteArray settingsWith(const QByteArray& entries)
{
    const QVariantMap good {{QStringLiteral("AnInteger"), qlonglong(3)},
        {QStringLiteral("ZLast"), QStringLiteral("end")}};
    QByteArray bytes = plistcodec::encode(good, plistcodec::Format::Xml);
    bytes.insert(bytes.indexOf("\t<key>ZLast</key>"), entries);
    return bytes;
}

QByteArray manyBadIntegers(int count)
{
    QByteArray entries;
    for (int n = 1; n <= count; ++n)
        entries += QStringLiteral("<key>Bad%1</key><integer>x</integer>\n")
                       .arg(n, 2, 10, QLatin1Char('0'))
                       .toUtf8();
    return entries;
}

} // namespace

TEST(NothingLostSettingsMessage, WhatWasNotReadIsToldOnceAfterTheFirstWindow)
{
    const struct {
        const char* name;
        QByteArray settings;
        bool withFile; // a recording named on the command line
        QString text; // of the message; empty when there is none
        QStringList named; // in its details
        QStringList notNamed;
    } cases[] = {
        {"a file that is no settings file", "these are not settings", false,
            QStringLiteral(
                "The settings could not be read. Every setting was reset to its default."),
            {}, {}},
        {"two values that cannot be read, a recording on the command line",
            settingsWith("<key>DText</key><string>a & b</string>\n"
                         "<key>MainSonaFFTSize</key><integer>5x2</integer>\n"),
            true,
            QStringLiteral("Some settings could not be read and were reset to their defaults."),
            {QStringLiteral("Not read: “DText”, “MainSonaFFTSize”.")}, {}},
        {"25 values that cannot be read", settingsWith(manyBadIntegers(25)), false,
            QStringLiteral("Some settings could not be read and were reset to their defaults."),
            {QStringLiteral("“Bad01”"), QStringLiteral("“Bad20” and 5 more.")},
            {QStringLiteral("Bad21"), QStringLiteral("Bad25")}},
        {"a file read whole", settingsWith({}), true, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sonvexa.plist"));
        apptest::writeBytes(path, c.settings);
        QStringList files;
        if (c.withFile) {
            files << dir.filePath(QStringLiteral("night.wav"));
            apptest::writeWave(files[0], 384000, 1, testsupport::sine(40000, 384000, 3840));
        }
        SettingsStore store(path);
        apptest::Answers answers({QMessageBox::Ok});
        {
            AppDelegate delegate(store);
            delegate.applicationWillFinishLaunching();
            delegate.applicationDidFinishLaunching(files);
            // Launching waited for no message: the recording is open, or the start window up.
            EXPECT_EQ(delegate.docController()->documents().size(), files.size());
            EXPECT_EQ(delegate.startWindow()->isVisible(), files.isEmpty());
            EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(u'\n').toStdString();

            if (c.text.isEmpty()) {
                apptest::wait(300);
                EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(u'\n').toStdString();
                EXPECT_FALSE(QFile::exists(path + kCopySuffix));
                continue;
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.asked.isEmpty(); }, 10000));
            apptest::wait(300);
            EXPECT_EQ(answers.asked, QStringList {c.text});
        }
        const QString details = answers.details.value(0);
        for (const QString& part : c.named)
            EXPECT_TRUE(details.contains(part))
                << part.toStdString() << " in " << details.toStdString();
        for (const QString& part : c.notNamed)
            EXPECT_FALSE(details.contains(part))
                << part.toStdString() << " in " << details.toStdString();
        const QString copy = path + kCopySuffix;
        EXPECT_TRUE(details.contains(QStringLiteral("The settings file as it was is kept as “%1”.")
                                         .arg(QDir::toNativeSeparators(copy))))
            << details.toStdString();
        EXPECT_EQ(apptest::readBytes(copy), c.settings);
    }
}
