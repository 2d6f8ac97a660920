// A calls file that cannot be one (a named pipe, a folder, a sparse file past the reader's bound)
// is looked at as a file first and refused with a word before a byte of it is read, in both
// windows: opened alone, found beside a recording, read by Load Calls, or put in the place of the
// file a window shows. No progress sheet comes up for it, and the window goes on answering. A
// step that waits on the file fails the test through a watchdog that releases the wait.

#include "AppTestSupport.h"

#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "calls/ui/QZCallsDocument.h"
#include "framework/ProgressController.h"
#include "support/FileWaitWatchdog.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

namespace {

constexpr int kWatchdogSeconds = 60;

struct NotACallsFile {
    const char* name;
    // Puts the thing at the path (nothing is there).
    bool (*make)(const QString& path);
    const char* reason;
};

const NotACallsFile kNotCallsFiles[] = {
    {"named pipe",
        [](const QString& path) {
            return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
        },
        "It is not a plain file (a named pipe, a device or a socket)"},
    {"folder", [](const QString& path) { return QDir().mkdir(path); },
        "It is a folder, not a file"},
    {"sparse file past the bound",
        [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.resize(callsfile::kMostFileBytes + 4096);
        },
        "The file is too large"},
};

// Removes what `make` put at `path`.
void removeThing(const QString& path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Counts the progress sheets that are shown while it lives.
class SheetsShown : public QObject {
public:
    SheetsShown() { qApp->installEventFilter(this); }
    ~SheetsShown() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<ProgressController*>(watched))
            ++count;
        return false;
    }
};

// The window's thread takes a queued call, and the document is no longer at work.
template <typename Document> void expectAnswering(Document& doc)
{
    bool ran = false;
    QTimer::singleShot(0, &doc, [&ran] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran; }, 10000)) << "a queued call was not taken";
    EXPECT_TRUE(QTest::qWaitFor([&doc] { return !doc.isWorking(); }, 10000)) << "still at work";
}

QString toldText(const apptest::Answers& answers)
{
    return answers.asked.join(QLatin1Char('\n')) + QLatin1Char('\n')
        + answers.details.join(QLatin1Char('\n'));
}

QByteArray oneCallFile()
{
    return callsfile::encode({apptest::makeCall(1, 3000)});
}

} // namespace

// Each case keeps its watchdog, and the thing it releases, until its windows are gone: a read left
// waiting on the pool would otherwise hold their close.
using Watchdog = std::optional<testsupport::FileWaitWatchdog>;

TEST(CallsFileLookedAtFirst, OpenedAloneIsRefusedAtOnceWithItsName)
{
    for (const NotACallsFile& c : kNotCallsFiles) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
        ASSERT_TRUE(c.make(path));
        Watchdog watchdog;
        watchdog.emplace(path, kWatchdogSeconds);
        {
            SoundDocController controller;
            SheetsShown sheets;
            QString error;
            EXPECT_FALSE(controller.openFile(path, &error));
            EXPECT_FALSE(watchdog->fired()) << "the open waited on the file";
            EXPECT_EQ(error, callsfile::openFailureText(path, QString::fromUtf8(c.reason)));
            EXPECT_EQ(sheets.count, 0) << "a sheet came up for a file refused as it stands";
            EXPECT_FALSE(controller.hasOpenDocuments());
        }
        watchdog.reset();
        removeThing(path);
    }
}

TEST(CallsFileLookedAtFirst, BesideARecordingTheSoundOpensAndTheCallsAreRefused)
{
    for (const NotACallsFile& c : kNotCallsFiles) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog;
        apptest::NightRecording r(20000, 0.01f, {});
        ASSERT_TRUE(c.make(r.callsPath));
        watchdog.emplace(r.callsPath, kWatchdogSeconds);
        apptest::Answers answers({QMessageBox::Ok});
        SheetsShown sheets;
        r.open();
        ASSERT_NE(r.doc, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 10000));
        expectAnswering(*r.doc);
        EXPECT_FALSE(watchdog->fired()) << "the window waited on the calls file";
        EXPECT_EQ(answers.asked.value(0),
            callsfile::readFailureText(r.callsPath, QString::fromUtf8(c.reason)));
        EXPECT_EQ(sheets.count, 0) << "a sheet came up for a file refused as it stands";
        EXPECT_FALSE(r.doc->callMeasures().has_value());
        r.closeAnswering(QMessageBox::Discard);
    }
}

TEST(CallsFileLookedAtFirst, LoadCallsRefusesAtOnceAndTheWindowAnswers)
{
    for (const NotACallsFile& c : kNotCallsFiles) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog;
        apptest::NightRecording r(20000, 0.01f, {});
        r.open();
        ASSERT_NE(r.doc, nullptr);
        ASSERT_TRUE(c.make(r.callsPath));
        watchdog.emplace(r.callsPath, kWatchdogSeconds);
        apptest::Answers answers({QMessageBox::Ok});
        r.trigger(MainMenu::Command::LoadCalls);
        EXPECT_TRUE(QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 10000))
            << "Load Calls said nothing";
        expectAnswering(*r.doc);
        EXPECT_FALSE(watchdog->fired()) << "the window waited on the calls file";
        EXPECT_TRUE(answers.asked.contains(
            callsfile::readFailureText(r.callsPath, QString::fromUtf8(c.reason))))
            << toldText(answers).toStdString();
        EXPECT_FALSE(r.doc->callMeasures().has_value());
        r.closeAnswering(QMessageBox::Discard);
    }
}

TEST(CallsFileLookedAtFirst, AFileShownInAWindowReplacedByOneIsRefused)
{
    for (const NotACallsFile& c : kNotCallsFiles) {
        SCOPED_TRACE(c.name);
        // The sound window: its calls file beside it is replaced.
        {
            Watchdog watchdog;
            apptest::NightRecording r(20000, 0.01f, oneCallFile());
            r.open();
            ASSERT_NE(r.doc, nullptr);
            ASSERT_TRUE(r.doc->callMeasures().has_value());
            apptest::Answers answers({QMessageBox::Ok});
            watchdog.emplace(r.callsPath, kWatchdogSeconds);
            ASSERT_TRUE(QFile::remove(r.callsPath));
            ASSERT_TRUE(c.make(r.callsPath));
            const QString expected
                = callsfile::readFailureText(r.callsPath, QString::fromUtf8(c.reason));
            EXPECT_TRUE(QTest::qWaitFor([&] { return answers.asked.contains(expected); }, 20000))
                << toldText(answers).toStdString();
            expectAnswering(*r.doc);
            EXPECT_FALSE(watchdog->fired()) << "the window waited on the calls file";
            // The calls it showed stay.
            ASSERT_TRUE(r.doc->callMeasures().has_value());
            EXPECT_EQ(r.doc->callMeasures()->size(), 1u);
            r.closeAnswering(QMessageBox::Discard);
        }
        // The calls window: the file it shows is replaced.
        {
            QTemporaryDir dir;
            const QString path
                = apptest::writeBytes(dir, QStringLiteral("night.qzCalls"), oneCallFile());
            Watchdog watchdog;
            SoundDocController controller;
            QString error;
            QZCallsDocument* doc = controller.openCallsDocument(path, &error);
            ASSERT_NE(doc, nullptr) << error.toStdString();
            QPointer<QZCallsDocument> alive(doc);
            apptest::Answers answers({QMessageBox::Ok});
            SheetsShown sheets;
            watchdog.emplace(path, kWatchdogSeconds);
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(c.make(path));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return toldText(answers).contains(QString::fromUtf8(c.reason)); }, 20000))
                << toldText(answers).toStdString();
            ASSERT_TRUE(alive);
            expectAnswering(*doc);
            EXPECT_FALSE(watchdog->fired()) << "the window waited on its file";
            EXPECT_EQ(doc->callMeasures().size(), 1u) << "the calls it showed stay";
            EXPECT_EQ(sheets.count, 0) << "a sheet came up for a file refused as it stands";
            doc->close();
        }
    }
}
