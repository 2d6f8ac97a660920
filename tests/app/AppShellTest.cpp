// Launching, opening documents, cascading windows and the Window menu.
#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/ChildWindowIds.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/StartWindow.h"
#include "framework/QZSubWindowController.h"
#include "framework/core/RecentDocuments.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Rebuilds the Window menu and returns the texts of the entries behind its second separator, which
// is where the open windows are listed. The rebuild comes first, so the titles reflect the windows
// open at the time of the call.
QStringList windowMenuTitles(MainMenu& menu)
{
    menu.rebuildWindowMenu();
    QStringList titles;
    bool afterSeparator = false;
    int separators = 0;
    for (QAction* a : menu.windowMenu()->actions()) {
        if (a->isSeparator()) {
            // True only from the second separator up to a third one, if there is one: entries of
            // the earlier groups are skipped, and so is whatever a later group holds.
            afterSeparator = ++separators == 2;
            continue;
        }
        if (afterSeparator)
            titles << a->text();
    }
    return titles;
}

} // namespace

// Plays a launch in the order the application goes through it, then opens and closes one document
// to see the start window go and come back.
TEST(AppShell, LaunchWithoutArgumentsOpensNoDocumentAndShowsTheStartWindow)
{
    AppDelegate delegate(SettingsStore::standard());
    delegate.applicationWillFinishLaunching();
    // The empty list stands for a launch without files, so the document list must stay empty.
    delegate.applicationDidFinishLaunching({});
    EXPECT_TRUE(delegate.docController()->documents().isEmpty());
    ASSERT_NE(delegate.startWindow(), nullptr);
    EXPECT_TRUE(delegate.startWindow()->isVisible());
    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(delegate.startWindow()->frameGeometry().center(), screen.center());
    // The first-launch settings were written.
    EXPECT_EQ(SettingsStore::standard().intValue(QStringLiteral("OverviewSonaFFTSize")), 512);
    // The start window's menus offer opening but no document command.
    MainMenu* menu = delegate.startWindow()->mainMenu();
    // The enabled flags are read after validate, as they depend on the state at that moment: with
    // no document, Open is available and Save and Zoom In are not.
    menu->validate();
    EXPECT_TRUE(menu->action(MainMenu::Command::Open)->isEnabled());
    EXPECT_FALSE(menu->action(MainMenu::Command::Save)->isEnabled());
    EXPECT_FALSE(menu->action(MainMenu::Command::ZoomIn)->isEnabled());

    // A document hides the start window; closing it shows the start window again.
    SoundDocument* doc = delegate.docController()->newDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(delegate.startWindow()->isVisible());
    doc->close();
    // Closing may finish only after events have run, so both checks poll with the event loop
    // turning, for up to 10 seconds each, instead of testing at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.docController()->documents().isEmpty(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.startWindow()->isVisible(); }, 10000))
        << "the start window comes back once the last document closed";
}

// Gives the reader plain text under a sound file's name, so the refusal must come from the content
// and not from the extension.
TEST(AppShell, UnsupportedAndEmptyFilesAreRefusedWithTheirMessage)
{
    QTemporaryDir dir;
    SoundDocController controller;
    const QString text = dir.path() + QStringLiteral("/notes.wav");
    // The length 47 is that of the text without its terminating zero.
    apptest::writeBytes(text, QByteArray("this is not a sound file at all, just some text", 47));
    QString error;
    EXPECT_EQ(controller.openDocument(text, &error), nullptr);
    EXPECT_EQ(error,
        QStringLiteral("Can't open “notes.wav”.\nCan't interpret file format. Sonvexa doesn't "
                       "support the file format."));
    EXPECT_TRUE(controller.documents().isEmpty());

    // The open command presents the same text.
    auto shown = apptest::answerNextMessageBox(QMessageBox::Ok);
    controller.openDocuments({text});
    // The box must show exactly what openDocument put into error, so the wording is the same
    // whether a caller takes the text or the user sees it.
    EXPECT_EQ(*shown, error);
    EXPECT_TRUE(controller.documents().isEmpty());
}

// Neither name can be opened, for different reasons: gone.wav is never created and folder.wav is a
// directory. Each must give its own message.
TEST(AppShell, MissingAndUnreadableFilesSaySoAndNameTheFile)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("folder.wav"));
    struct Case {
        const char* name;
        QString expected;
    };
    const Case cases[] = {
        {"gone.wav", QStringLiteral("Can't open “gone.wav”.\nThe file doesn't exist.")},
        {"folder.wav", QStringLiteral("Can't open “folder.wav”.\nIt is a folder, not a file")},
    };
    SoundDocController controller;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new string for each case, so that a message left by the case before cannot satisfy the
        // comparison.
        QString error;
        EXPECT_EQ(controller.openDocument(dir.filePath(QLatin1String(c.name)), &error), nullptr);
        EXPECT_EQ(error, c.expected);
    }
    EXPECT_TRUE(controller.documents().isEmpty());
}

TEST(AppShell, OpensWaveAndRawFilesOncePerFile)
{
    QTemporaryDir dir;
    SoundDocController controller;
    const QString wave = dir.path() + QStringLiteral("/bat.wav");
    apptest::writeWave(wave, 384000, 1, testsupport::sine(40000, 384000, 38400));
    const QString raw = dir.path() + QStringLiteral("/rec.raw");
    apptest::writeBytes(raw, QByteArray(2000, '\x01'));
    // Only the wave gets a calls file, an empty one, and it must exist before the sound is opened.
    // Nothing is written at rec.qzCalls, which makes the raw file the case without one.
    apptest::writeBytes(dir.path() + QStringLiteral("/bat.qzCalls"), QByteArray());

    QString error;
    SoundDocument* w = controller.openDocument(wave, &error);
    ASSERT_NE(w, nullptr) << error.toStdString();
    EXPECT_EQ(w->fileType(), QStringLiteral("Windows wave"));
    EXPECT_EQ(w->mySoundContainer()->header().samplerate, 384000);
    EXPECT_TRUE(w->window()->isVisible());
    // Qt keeps the [*] placeholder in windowTitle() and replaces it only in the title on screen,
    // where it marks unsaved changes.
    EXPECT_EQ(w->window()->windowTitle(), QStringLiteral("bat.wav[*]"));
    // The calls file beside the sound gets its presenter; so does the raw file's missing one, so
    // that a calls file another program writes there later is told of.
    ASSERT_NE(w->qzCallsPresenter(), nullptr);
    EXPECT_EQ(w->qzCallsPresenter()->tFileURL(),
        QFileInfo(dir.path() + QStringLiteral("/bat.qzCalls")).absoluteFilePath());

    SoundDocument* r = controller.openDocument(raw, &error);
    ASSERT_NE(r, nullptr) << error.toStdString();
    EXPECT_EQ(r->fileType(), QStringLiteral("Nocturo raw"));
    // The 2000 bytes written above make 1000 samples, two bytes each.
    EXPECT_EQ(r->mySoundContainer()->sampleCount(), 1000);
    ASSERT_NE(r->qzCallsPresenter(), nullptr);
    EXPECT_EQ(r->qzCallsPresenter()->tFileURL(),
        QFileInfo(dir.path() + QStringLiteral("/rec.qzCalls")).absoluteFilePath());

    // The same file again brings its document forward instead of opening another.
    EXPECT_EQ(controller.openDocument(wave, &error), w);
    EXPECT_EQ(controller.documents().size(), 2);
    // The raw file stays first although the wave was asked for last: bringing an open document
    // forward does not move it up the recent list.
    EXPECT_EQ(RecentDocuments::standard().paths().value(0), QFileInfo(raw).absoluteFilePath());
}

TEST(AppShell, TwoDocumentsCascade)
{
    SoundDocController controller;
    SoundDocument* first = controller.newDocument();
    SoundDocument* second = controller.newDocument();
    ASSERT_TRUE(first && second);
    // Measured between the windows' pos(), which includes the frame, so title bars do not distort
    // the step.
    const QPoint offset = second->window()->pos() - first->window()->pos();
    EXPECT_GT(offset.y(), 0);
    // Across as well, where the screen is wide enough for the window one step further right;
    // a window wider than the screen starts at its left edge.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = second->window()->frameGeometry();
    if (first->window()->frameGeometry().right() + 24 <= screen.right()) {
        EXPECT_GT(offset.x(), 0);
    } else {
        // QRect::right() is left + width - 1, hence the + 1. On a screen from 0 to 1919 a frame
        // 800 wide is pushed back to 1120; one 2000 wide would land at -80, and max holds it at 0.
        EXPECT_EQ(frame.left(), std::max(screen.left(), screen.right() + 1 - frame.width()));
    }
    EXPECT_NE(first->window(), second->window());
}

// Uses the menu of the second document to look at a child of the first, which shows that the list
// covers the controller's documents and not just the menu's own. That menu also outlives the
// closing of the first document.
TEST(AppShell, WindowMenuListsDocumentsWithChildWindowsIndented)
{
    SoundDocController controller;
    SoundDocument* first = controller.newDocument();
    SoundDocument* second = controller.newDocument();
    ASSERT_TRUE(first && second);
    auto* child = new QZSubWindowController;
    child->setWindowTitle(QStringLiteral("Spectrum"));
    first->addChildWindow(child);

    MainMenu* menu = second->windowController()->mainMenu();
    // The child stands directly below its own document, marked by four leading spaces; both
    // documents are called Untitled, so only the position tells them apart.
    EXPECT_EQ(windowMenuTitles(*menu),
        (QStringList {QStringLiteral("Untitled"), QStringLiteral("    Spectrum"),
            QStringLiteral("Untitled")}));

    // The child window closes with its document.
    QPointer<QZSubWindowController> watch(child);
    first->close();
    // QPointer turns null when the object is destroyed, so this waits for the child's deletion; a
    // window merely hidden would not pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 10000)) << "the child window goes";
    EXPECT_EQ(windowMenuTitles(*menu), QStringList {QStringLiteral("Untitled")});
}

TEST(AppShell, ChildWindowCommandsAreDisabledUntilInstalled)
{
    SoundDocController controller;
    SoundDocument* doc = controller.newDocument();
    ASSERT_NE(doc, nullptr);
    // The selection is made before the first check, so that the missing factory is the only reason
    // left for the command to be disabled. The end of the test takes the selection away to check
    // the other condition.
    doc->setSelectionStart(1000);
    doc->setSelectionSize(5000);
    MainMenu* menu = doc->windowController()->mainMenu();
    menu->validate();
    EXPECT_FALSE(menu->action(MainMenu::Command::ShowSonagram)->isEnabled());
    EXPECT_FALSE(doc->windowController()->sonagramButton()->isEnabled());
    EXPECT_FALSE(doc->showChildWindow(childwindows::Sonagram));

    // Once a subsystem installs its window, the command opens it once and brings it forward again.
    int made = 0;
    // The registration is static and so outlives this document.
    SoundDocument::registerChildFactory(
        childwindows::Sonagram, [&made](SoundDocument&) {
            ++made;
            return new QZSubWindowController;
        });
    menu->validate();
    EXPECT_TRUE(menu->action(MainMenu::Command::ShowSonagram)->isEnabled());
    EXPECT_TRUE(doc->showChildWindow(childwindows::Sonagram));
    EXPECT_TRUE(doc->showChildWindow(childwindows::Sonagram));
    // Two calls of showChildWindow succeeded but the factory ran once: the second call reused the
    // open window.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(doc->childWindows().size(), 1);
    // Without a selection the detail sonagram does not open.
    doc->setSelectionSize(0);
    EXPECT_FALSE(doc->canShowChildWindow(childwindows::Sonagram));
    // Removes the factory because it holds a reference to the local variable made, and because
    // later tests in this process would otherwise find the sonagram installed.
    SoundDocument::registerChildFactory(childwindows::Sonagram, nullptr);
}

// Works on a list with its own file in a temporary folder, so the shared one is not touched.
// Noting r0 to r11 with a limit of 10 leaves r11 down to r2; noting r5 again moves it ahead of r11
// and drops nothing, since it was already in the list.
TEST(AppShell, RecentDocumentsMostRecentFirst)
{
    QTemporaryDir dir;
    RecentDocuments recent(dir.path() + QStringLiteral("/recent.ini"));
    for (int i = 0; i < RecentDocuments::maximumCount + 2; ++i)
        recent.noteDocument(dir.path() + QStringLiteral("/r%1.wav").arg(i));
    recent.noteDocument(dir.path() + QStringLiteral("/r5.wav")); // again: moves to the front
    const QStringList paths = recent.paths();
    EXPECT_EQ(paths.size(), RecentDocuments::maximumCount);
    EXPECT_EQ(paths.first(), dir.path() + QStringLiteral("/r5.wav"));
    // A repeated file must move, not be added a second time.
    EXPECT_EQ(paths.count(dir.path() + QStringLiteral("/r5.wav")), 1);
    EXPECT_EQ(paths.at(1), dir.path() + QStringLiteral("/r11.wav"));
    EXPECT_FALSE(paths.contains(dir.path() + QStringLiteral("/r0.wav"))); // the oldest went
    // The file holds the list once the writes are done, as another reader sees it.
    recent.waitForWrites();
    EXPECT_EQ(QSettings(recent.filePath(), QSettings::IniFormat)
                  .value(QStringLiteral("RecentDocuments"))
                  .toStringList(),
        paths);
    recent.clear();
    EXPECT_TRUE(recent.paths().isEmpty());
}

// Needs the shared list, since that is the one the menu shows; it is cleared first so that files
// noted by other tests do not appear, and again at the end. The entries are file names without
// folders, newest first, and the new untitled document adds none.
TEST(AppShell, OpenRecentMenuListsTheRecentFiles)
{
    RecentDocuments::standard().clear();
    RecentDocuments::standard().noteDocument(QStringLiteral("/data/one.wav"));
    RecentDocuments::standard().noteDocument(QStringLiteral("/data/two.raw"));
    SoundDocController controller;
    SoundDocument* doc = controller.newDocument();
    MainMenu* menu = doc->windowController()->mainMenu();
    menu->rebuildRecentMenu();
    QStringList titles;
    for (QAction* a : menu->recentMenu()->actions())
        if (!a->isSeparator())
            titles << a->text();
    EXPECT_EQ(titles,
        (QStringList {
            QStringLiteral("two.raw"), QStringLiteral("one.wav"), QStringLiteral("Clear Menu")}));
    RecentDocuments::standard().clear();
}

// Goes through the remembered folder's states in turn: gone, set by opening a file, then shared
// with Save As. The order matters, because each step relies on the folder the one before left
// behind.
TEST(AppShell, OpenAndSaveAsStartInTheFolderLastUsed)
{
    // What the dialog that comes up shows first; it then opens `choose`, typed as a user types it
    // (none: it is cancelled).
    auto startFolderOfDialog = [](const std::function<void()>& run, const QString& choose) {
        QString shown;
        testsupport::actOnWindowDuring<QFileDialog>(QStringLiteral("The file dialog"), run,
            [&](QFileDialog& dialog) {
                // Read before the dialog is answered, as typing a path could change its directory.
                shown = dialog.directory().absolutePath();
                if (choose.isEmpty())
                    dialog.reject();
                else
                    EXPECT_TRUE(testsupport::typeIntoFileDialog(dialog, choose));
            });
        return shown;
    };
    SoundDocController controller;
    {
        QTemporaryDir gone;
        // The temporary folder is deleted when this block ends, so the remembered path then names
        // a folder that no longer exists.
        RecentDocuments::standard().noteFolder(gone.path());
    }
    EXPECT_EQ(startFolderOfDialog([&] { controller.openDocumentWithDialog(nullptr); }, QString()),
        QDir::homePath())
        << "first, or when the last folder is gone: the home folder";

    QTemporaryDir dir;
    const QString wave = dir.filePath(QStringLiteral("bat.wav"));
    apptest::writeWave(wave, 250000, 1, std::vector<float>(1000, 0.1f));
    // The returned folder is ignored here; this run is for its effect, since opening the wave
    // makes dir the last folder used.
    startFolderOfDialog([&] { controller.openDocumentWithDialog(nullptr); }, wave);
    ASSERT_EQ(controller.documents().size(), 1);
    EXPECT_EQ(startFolderOfDialog([&] { controller.openDocumentWithDialog(nullptr); }, QString()),
        QFileInfo(dir.path()).absoluteFilePath());

    // Save As of a new document starts there too.
    SoundDocument* untitled = controller.newDocument();
    ASSERT_NE(untitled, nullptr);
    // The dialog is cancelled, so nothing is saved and only the starting folder is checked.
    EXPECT_EQ(startFolderOfDialog([&] { untitled->saveAs(); }, QString()),
        QFileInfo(dir.path()).absoluteFilePath());
}
