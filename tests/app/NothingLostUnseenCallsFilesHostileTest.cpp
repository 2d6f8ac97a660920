// Every kind of file the program reads from outside (a sound, a calls file, a measurement table, a
// marker list, a reference and the table beside it, the settings) is looked at before it is
// opened: a named pipe, a folder, a device or a link to a named pipe at its place is refused with
// the file's name and the reason, opened as a user opens it, and the window's thread goes on
// answering. A step that waits on the file fails the test through a watchdog that releases the
// wait (it opens the pipe's other end); no clock decides a result.

#include "AppTestSupport.h"
#include "ChildWindowKinds.h"

#include "app/AppDelegate.h"
#include "app/RawImportPanel.h"
#include "app/SoundDocument.h"
#include "calls/CallsFile.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSpectrumWindow.h"
#include "detail/SonagramMarkerList.h"
#include "inspect/QZCallsInspectorController.h"
#include "inspect/ardilon2Document.h"
#include "sound/PlistCodec.h"
#include "sound/SettingsStore.h"
#include "support/FileWaitWatchdog.h"
#include "support/WindowWaits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kWatchdogSeconds = 30;

const QString kNotPlain
    = QStringLiteral("It is not a plain file (a named pipe, a device or a socket)");
const QString kFolder = QStringLiteral("It is a folder, not a file");
const QString kTooLarge = QStringLiteral("The file is too large");

bool makePipe(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// Something at `path` that is no file a reader takes; nothing is there before.
struct Thing {
    const char* name;
    bool (*make)(const QString& path);
    const QString& reason;
};

// The device is only ever read (these files are refused, never written): reading it gives
// nothing, so a reader that is not refused ends with another reason rather than hanging.
const Thing kThings[] = {
    {"named pipe", &makePipe, kNotPlain},
    {"folder", [](const QString& path) { return QDir().mkdir(path); }, kFolder},
    {"link to a device",
        [](const QString& path) { return QFile::link(QStringLiteral("/dev/null"), path); },
        kNotPlain},
    {"link to a named pipe",
        [](const QString& path) {
            const QString pipe = path + QStringLiteral(".pipe");
            return makePipe(pipe) && QFile::link(pipe, path);
        },
        kNotPlain},
};

// A socket at `path`, as a program that listens there leaves it.
bool makeSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// A sparse file of `bytes`, past what a reader takes.
bool makeSparse(const QString& path, qint64 bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(bytes);
}

// Whether what is at `path` (through a link) is still what was put there: nothing replaced it.
bool stillNoPlainFile(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode);
}

// The window's thread takes a queued call.
void expectAnswering()
{
    bool ran = false;
    QTimer::singleShot(0, qApp, [&ran] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran; }, 10000)) << "a queued call was not taken";
}

QString toldText(const apptest::Answers& answers)
{
    return answers.asked.join(QLatin1Char('\n')) + QLatin1Char('\n')
        + answers.details.join(QLatin1Char('\n'));
}

// A document kind the program opens from its command line and its Open dialog, and the message it
// shows when the file cannot be opened (`name` the file's name, `reason` why).
struct DocumentKind {
    const char* fileName;
    QString (*message)(const QString& name, const QString& reason);
};

QString soundMessage(const QString& name, const QString& reason)
{
    return QStringLiteral("Can't open “%1”.\n%2").arg(name, reason);
}

QString callsMessage(const QString& name, const QString& reason)
{
    return QStringLiteral("Error reading qzCalls file\n\nThe calls file “%1” could not be read: %2")
        .arg(name, reason);
}

QString tableMessage(const QString& name, const QString& reason)
{
    return QStringLiteral("The measurement table “%1” could not be opened. %2").arg(name, reason);
}

const DocumentKind kDocuments[] = {
    {"night.wav", &soundMessage},
    {"night.flac", &soundMessage},
    {"night.mp3", &soundMessage},
    {"night.raw", &soundMessage},
    {"night.qzCalls", &callsMessage},
    {"night.ardilon2", &tableMessage},
    {"night.csv", &tableMessage},
};

// No measurement table window came up for the file.
void expectNoTableWindow()
{
    EXPECT_TRUE(testsupport::shownWindows<ardilon2Document>().isEmpty());
}

using Watchdog = std::optional<testsupport::FileWaitWatchdog>;

} // namespace

TEST(NothingLostUnseenCallsFiles, DocumentsNamedOnTheCommandLineAreRefusedWithTheirNames)
{
    childtest::registerAllCommands();
    for (const DocumentKind& kind : kDocuments) {
        for (const Thing& thing : kThings) {
            SCOPED_TRACE(std::string(kind.fileName) + ", " + thing.name);
            QTemporaryDir dir;
            const QString path = dir.filePath(QString::fromUtf8(kind.fileName));
            ASSERT_TRUE(thing.make(path));
            Watchdog watchdog;
            watchdog.emplace(path, kWatchdogSeconds);
            SettingsStore store(dir.filePath(QStringLiteral("Sonvexa.plist")));
            apptest::Answers answers({QMessageBox::Ok});
            {
                AppDelegate delegate(store);
                delegate.applicationWillFinishLaunching();
                delegate.applicationDidFinishLaunching({path});
                EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.asked.isEmpty(); }, 10000))
                    << "nothing was said";
                expectAnswering();
                EXPECT_FALSE(watchdog->fired()) << "the program waited on the file";
                EXPECT_EQ(answers.asked.value(0).toStdString(),
                    kind.message(QString::fromUtf8(kind.fileName), thing.reason).toStdString());
                EXPECT_TRUE(delegate.docController()->documents().isEmpty());
                expectNoTableWindow();
            }
            watchdog.reset();
            EXPECT_TRUE(stillNoPlainFile(path));
        }
    }
}

TEST(NothingLostUnseenCallsFiles, DocumentsChosenInTheOpenDialogAreRefusedWithTheirNames)
{
    childtest::registerAllCommands();
    for (const DocumentKind& kind : kDocuments) {
        for (const Thing& thing : kThings) {
            // The dialog itself goes into a folder typed into it: no folder is opened that way.
            if (&thing.reason == &kFolder)
                continue;
            SCOPED_TRACE(std::string(kind.fileName) + ", " + thing.name);
            QTemporaryDir dir;
            const QString path = dir.filePath(QString::fromUtf8(kind.fileName));
            ASSERT_TRUE(thing.make(path));
            Watchdog watchdog;
            watchdog.emplace(path, kWatchdogSeconds);
            SoundDocController controller;
            apptest::Answers answers({QMessageBox::Ok});
            testsupport::WindowWatch<QFileDialog> dialog(
                QStringLiteral("The open dialog"), [&](QFileDialog& shown) {
                    EXPECT_TRUE(testsupport::typeIntoFileDialog(shown, path));
                });
            controller.openDocumentWithDialog(nullptr);
            EXPECT_TRUE(dialog.wait());
            EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.asked.isEmpty(); }, 10000))
                << "nothing was said";
            expectAnswering();
            EXPECT_FALSE(watchdog->fired()) << "the program waited on the file";
            EXPECT_EQ(answers.asked.value(0).toStdString(),
                kind.message(QString::fromUtf8(kind.fileName), thing.reason).toStdString());
            EXPECT_FALSE(controller.hasOpenDocuments());
            expectNoTableWindow();
            watchdog.reset();
        }
    }
}

TEST(NothingLostUnseenCallsFiles, RawFilesChosenForImportAreRefusedWithTheirNames)
{
    for (const Thing& thing : kThings) {
        SCOPED_TRACE(thing.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.bin"));
        ASSERT_TRUE(thing.make(path));
        Watchdog watchdog;
        watchdog.emplace(path, kWatchdogSeconds);
        SoundDocController controller;
        controller.startRawImport();
        RawImportPanel* panel = controller.rawImportPanel();
        panel->samplerateField()->setText(QStringLiteral("250000"));
        panel->setImportFile(path);
        apptest::Answers answers({QMessageBox::Ok});
        EXPECT_EQ(controller.importRawFile(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.asked.isEmpty(); }, 10000))
            << "nothing was said";
        expectAnswering();
        EXPECT_FALSE(watchdog->fired()) << "the import waited on the file";
        EXPECT_EQ(answers.asked.value(0).toStdString(),
            QStringLiteral("Error creating document\n“night.bin” could not be read: %1")
                .arg(thing.reason)
                .toStdString());
        EXPECT_TRUE(controller.documents().isEmpty());
        watchdog.reset();
    }
}

TEST(NothingLostUnseenCallsFiles, MarkerListsLoadedInTheDetailWindowsAreRefusedWithTheirNames)
{
    childtest::CallsDocument f;
    ASSERT_TRUE(f.doc->showChildWindow(childwindows::Sonagram));
    ASSERT_TRUE(f.doc->showChildWindow(childwindows::Spectrum));
    auto* sonagram = qobject_cast<QZSonagramWindow*>(f.doc->childWindow(childwindows::Sonagram));
    auto* spectrum = qobject_cast<QZSpectrumWindow*>(f.doc->childWindow(childwindows::Spectrum));
    ASSERT_NE(sonagram, nullptr);
    ASSERT_NE(spectrum, nullptr);
    std::vector<Thing> things(std::begin(kThings), std::end(kThings));
    // The reader's bound: a marker list is a property list of at most kMaxInputBytes.
    things.push_back({"sparse file past the bound",
        [](const QString& path) { return makeSparse(path, plistcodec::kMaxInputBytes + 1); },
        kTooLarge});
    const struct {
        const char* window;
        std::function<bool(const QString&, QString*)> read;
    } readers[] = {
        {"detail sonagram",
            [&](const QString& path, QString* error) {
                return sonagram->markerList()->readMarkers(path, error);
            }},
        {"spectrum",
            [&](const QString& path, QString* error) {
                return spectrum->readMarkers(path, error);
            }},
    };
    for (const auto& reader : readers) {
        for (const Thing& thing : things) {
            SCOPED_TRACE(std::string(reader.window) + ", " + thing.name);
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("night.markers"));
            ASSERT_TRUE(thing.make(path));
            Watchdog watchdog;
            watchdog.emplace(path, kWatchdogSeconds);
            apptest::Answers answers({QMessageBox::Ok});
            QString error;
            const bool read = reader.read(path, &error);
            // A file read behind a sheet tells its failure in a message instead.
            if (read)
                EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.asked.isEmpty(); }, 10000));
            expectAnswering();
            EXPECT_FALSE(watchdog->fired()) << "the window waited on the file";
            const QString told = read ? toldText(answers) : error;
            EXPECT_TRUE(told.contains(
                QStringLiteral("“night.markers” is not a marker list. %1").arg(thing.reason)))
                << told.toStdString();
            watchdog.reset();
        }
    }
}

TEST(NothingLostUnseenCallsFiles, ReferencesAndTheirTablesAreRefusedWithTheirNames)
{
    childtest::CallsDocument f;
    ASSERT_TRUE(f.doc->showChildWindow(childwindows::Inspector));
    auto* inspector
        = qobject_cast<QZCallsInspectorController*>(f.doc->childWindow(childwindows::Inspector));
    ASSERT_NE(inspector, nullptr);
    for (const Thing& thing : kThings) {
        SCOPED_TRACE(thing.name);
        // The reference calls file chosen as another file.
        {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("Myotis night.qzCalls"));
            ASSERT_TRUE(thing.make(path));
            Watchdog watchdog;
            watchdog.emplace(path, kWatchdogSeconds);
            QString error;
            EXPECT_FALSE(
                inspector->loadReferenceCalls(path, QStringLiteral("Myotis night"), &error));
            expectAnswering();
            EXPECT_FALSE(watchdog->fired()) << "the inspector waited on the file";
            EXPECT_EQ(error.toStdString(),
                QStringLiteral("The reference “Myotis night” could not be read: %1")
                    .arg(thing.reason)
                    .toStdString());
        }
        // The table beside a reference: the reference loads without it.
        {
            QTemporaryDir dir;
            const QString path = apptest::writeBytes(dir, QStringLiteral("Myotis night.qzCalls"),
                callsfile::encode({apptest::makeCall(1, 3000)}));
            const QString table = dir.filePath(QStringLiteral("Myotis night.csv"));
            ASSERT_TRUE(thing.make(table));
            Watchdog watchdog;
            watchdog.emplace(table, kWatchdogSeconds);
            QString error;
            EXPECT_TRUE(inspector->loadReferenceCalls(path, QStringLiteral("Myotis night"), &error))
                << error.toStdString();
            expectAnswering();
            EXPECT_FALSE(watchdog->fired()) << "the inspector waited on the table";
        }
    }
}

TEST(NothingLostUnseenCallsFiles, SettingsFileThatIsNoFileIsToldAndNeverWrittenOver)
{
    // No device here: a store that wrote its file over one would replace the device itself.
    const Thing things[] = {
        kThings[0],
        kThings[1],
        {"socket", &makeSocket, kNotPlain},
        kThings[3],
        {"sparse file past the bound",
            [](const QString& path) { return makeSparse(path, plistcodec::kMaxInputBytes + 1); },
            kTooLarge},
    };
    for (const Thing& thing : things) {
        SCOPED_TRACE(thing.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sonvexa.plist"));
        ASSERT_TRUE(thing.make(path));
        const QFileInfo before(path);
        Watchdog watchdog;
        watchdog.emplace(path, kWatchdogSeconds);
        apptest::Answers answers({QMessageBox::Ok});
        {
            SettingsStore store(path);
            // A setting changed during the session is kept for it.
            EXPECT_TRUE(store.setValue(QStringLiteral("AnInteger"), qlonglong(7)));
            EXPECT_EQ(store.intValue(QStringLiteral("AnInteger")), 7);
            AppDelegate delegate(store);
            delegate.applicationWillFinishLaunching();
            delegate.applicationDidFinishLaunching({});
            EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.asked.isEmpty(); }, 10000))
                << "nothing was said";
            expectAnswering();
            EXPECT_FALSE(watchdog->fired()) << "the program waited on the settings file";
            EXPECT_EQ(answers.asked.value(0).toStdString(),
                "The settings could not be read. Every setting was reset to its default.");
            const QString details = answers.details.value(0);
            EXPECT_TRUE(
                details.contains(QStringLiteral("“%1”").arg(QDir::toNativeSeparators(path))))
                << details.toStdString();
            EXPECT_TRUE(details.contains(thing.reason)) << details.toStdString();
        }
        watchdog.reset();
        // Nothing replaced what was there, and nothing was put beside it.
        const QFileInfo after(path);
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.size(), before.size());
        if (&thing.reason == &kNotPlain)
            EXPECT_TRUE(stillNoPlainFile(path));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".not-read-whole.sonvexa-copy")));
    }
}

TEST(NothingLostUnseenCallsFiles, SettingsFileReplacedByANamedPipeIsNeitherReadNorWrittenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Sonvexa.plist"));
    // Outlives the store, whose last write comes as it goes.
    Watchdog watchdog;
    {
        SettingsStore store(path);
        ASSERT_TRUE(store.setValue(QStringLiteral("AnInteger"), qlonglong(3)));
        ASSERT_TRUE(QFileInfo(path).isFile());
        // Another program puts a named pipe in its place.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(makePipe(path));
        watchdog.emplace(path, kWatchdogSeconds);
        EXPECT_TRUE(store.setValue(QStringLiteral("AnInteger"), qlonglong(7)));
        EXPECT_EQ(store.intValue(QStringLiteral("AnInteger")), 7);
        expectAnswering();
    }
    EXPECT_FALSE(watchdog->fired()) << "the store waited on the pipe";
    EXPECT_TRUE(stillNoPlainFile(path)) << "the pipe was replaced";
}
