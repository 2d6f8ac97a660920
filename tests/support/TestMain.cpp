// Test entry: one QApplication (a QGuiApplication for the core programs, which link no widgets;
// offscreen unless a platform is set; on an X server and window manager of the program's own where
// it is built with SONVEXA_TEST_OWN_DISPLAY), the C numeric locale as in the program, and the
// settings store in a temporary folder, emptied before every test so that no test sees what another
// one stored (the suites must pass in any order). For the same reason everything process-wide a
// test may change (the registries the subsystems fill at start-up, the recent documents, the
// pasteboards, work on the global and the document jobs' thread pools, dialogs left open) is put
// back after every test as it was when the program started.

#include "support/TestSupport.h"

#include "sound/NamedPasteboard.h"
#include "sound/SettingsStore.h"

#ifdef SONVEXA_TEST_OWN_DISPLAY
#include "support/PrivateDisplay.h"

#include <string_view>
#endif

#ifdef SONVEXA_TEST_WIDGETS
#include "app/DocumentActions.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/core/SoundOperations.h"
#include "audio/AudioActions.h"
#include "audio/DocumentSoundPlayer.h"
#include "calls/ui/QZCallsDocument.h"
#include "framework/ApplicationMenus.h"
#include "framework/ChildWindowRegistry.h"
#include "framework/core/DocumentJobs.h"
#include "framework/core/RecentDocuments.h"

#include <QApplication>
#include <QDialog>
#include <QSettings>
#include <QTimer>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <QClipboard>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

namespace {

#ifdef SONVEXA_TEST_WIDGETS
// Far beyond the slowest test on one busy core with the sanitizers. The tests kept out of the
// usual run for their length (DISABLED_) are run with SONVEXA_TEST_HANG_MS set higher.
const int kHangingTestMs = qEnvironmentVariableIntValue("SONVEXA_TEST_HANG_MS") > 0
    ? qEnvironmentVariableIntValue("SONVEXA_TEST_HANG_MS")
    : 120000;

// Closes every modal dialog and popup menu, whose exec() a test may wait in.
void closeModalWindows()
{
    while (QWidget* popup = QApplication::activePopupWidget())
        if (!popup->close())
            break;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w);
            dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
}

// A test still running after kHangingTestMs waits where nothing will answer it, most often in a
// dialog nobody closes: it fails, and the dialogs and menus it may wait in are closed (again every
// few seconds), so that the test ends and the program goes on with the next one.
void failWhenTheTestHangs(const std::string& test)
{
    auto* guard = new QTimer(testsupport::testScope());
    QObject::connect(guard, &QTimer::timeout, guard, [guard, test] {
        ADD_FAILURE() << test << " still runs after " << kHangingTestMs / 1000
                      << " s; the dialogs and menus it may wait in are closed";
        guard->setInterval(5000);
        closeModalWindows();
    });
    guard->start(kHangingTestMs);
}
#endif

class FreshGlobalsPerTest : public ::testing::EmptyTestEventListener {
public:
    FreshGlobalsPerTest()
        : m_poolThreads(QThreadPool::globalInstance()->maxThreadCount())
#ifdef SONVEXA_TEST_WIDGETS
        , m_childWindows(ChildWindowRegistry::shared().table())
        , m_attachments(SoundDocument::windowAttachments())
        , m_actions(documentactions::registrations())
        , m_openHandlers(SoundDocController::openHandlerTable())
        , m_operations(soundOperations())
        , m_outputs(DocumentSoundPlayer::outputFactory())
        , m_callDetailHooks(QZCallsDocument::callDetailWindowHooks())
        , m_menuInstaller(applicationmenus::installer())
        , m_quitHandler(applicationmenus::quitHandler())
#endif
    {
    }

private:
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        testsupport::clearStandardSettings();
#ifdef SONVEXA_TEST_WIDGETS
        failWhenTheTestHangs(std::string(info.test_suite_name()) + "." + info.name());
#else
        (void)info;
#endif
    }

    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        const std::string test = std::string(info.test_suite_name()) + "." + info.name();
        testsupport::endTestScope();
#ifdef SONVEXA_TEST_WIDGETS
        // A dialog left open would take the next test's keys and run its modal loop inside it.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal()) {
                std::fprintf(stderr, "note: %s left the dialog \"%s\" open; it is closed\n", test.c_str(),
                    qPrintable(dialog->windowTitle()));
                dialog->reject();
            }
        }
        audioactions::releaseRecorder();
        // Windows closed outside a running event loop go now, not in the middle of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ChildWindowRegistry::shared().setTable(m_childWindows);
        SoundDocument::setWindowAttachments(m_attachments);
        documentactions::restore(m_actions);
        SoundDocController::setOpenHandlerTable(m_openHandlers);
        soundOperations() = m_operations;
        DocumentSoundPlayer::setOutputFactory(m_outputs);
        QZCallsDocument::setCallDetailWindowHooks(m_callDetailHooks);
        applicationmenus::setInstaller(m_menuInstaller);
        applicationmenus::setQuitHandler(m_quitHandler);
        {
            // A list the test noted may still be on its way to the file.
            RecentDocuments::standard().waitForWrites();
            QSettings recent(RecentDocuments::standard().filePath(), QSettings::IniFormat);
            recent.clear();
            recent.sync();
        }
#endif
        QThreadPool* pool = QThreadPool::globalInstance();
        if (!pool->waitForDone(60000))
            std::fprintf(stderr, "note: work %s started on the global thread pool still runs after 60 s\n",
                test.c_str());
        pool->setMaxThreadCount(m_poolThreads);
#ifdef SONVEXA_TEST_WIDGETS
        if (!DocumentJobs::sharedPool().waitForDone(60000))
            std::fprintf(
                stderr, "note: a document job %s started still runs after 60 s\n", test.c_str());
#endif
        NamedPasteboard::withName(QLatin1String(NamedPasteboard::callOverlayName)).clearContents();
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->clear();
    }

    int m_poolThreads;
#ifdef SONVEXA_TEST_WIDGETS
    ChildWindowRegistry::Table m_childWindows;
    SoundDocument::WindowAttachments m_attachments;
    documentactions::Registrations m_actions;
    std::vector<SoundDocController::OpenHandlerEntry> m_openHandlers;
    SoundOperations m_operations;
    AudioOutputFactory m_outputs;
    QZCallsDocument::CallDetailWindowHooks m_callDetailHooks;
    applicationmenus::Installer m_menuInstaller;
    applicationmenus::QuitHandler m_quitHandler;
#endif
};

} // namespace

int main(int argc, char** argv)
{
#ifdef SONVEXA_TEST_OWN_DISPLAY
    // These tests look at windows where a window manager puts them: they run on an X server and a
    // window manager of their own, whatever platform the caller asked for. Listing them needs
    // neither; without either they fail.
    testsupport::PrivateDisplay display;
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::string_view(argv[i]) == "--gtest_list_tests";
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        QString error;
        if (!display.start(&error)) {
            std::fprintf(
                stderr, "error: no X server with a window manager: %s\n", qPrintable(error));
            return 1;
        }
        qputenv("DISPLAY", display.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("SonvexaTests"));
    std::setlocale(LC_NUMERIC, "C");
    SettingsStore::setStandardFilePath(testsupport::sessionTempDir() + QStringLiteral("/Sonvexa.plist"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshGlobalsPerTest);
    return RUN_ALL_TESTS();
}
