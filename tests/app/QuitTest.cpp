// Quitting: the menu command, Ctrl+Q and the start window's close button end the event loop with
// status 0 once every document has closed; an edited document asks first and can keep the program.
#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/StartWindow.h"
#include "calls/CallsFile.h"
#include "calls/ui/QZCallsDocument.h"
#include "sound/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Differs from the 0 of a proper quit, so a loop ended by the watchdog fails the status check
// instead of hanging the test run.
constexpr int kNeverEnded = 99;

// Runs the application's event loop, starting `step` on its first turn; a loop that has not ended
// after 20 s is ended with kNeverEnded.
int runApplication(const std::function<void()>& step)
{
    // Queued rather than called here, because QCoreApplication::exit does nothing while no loop
    // runs: a quit made before exec would be lost.
    QTimer::singleShot(0, qApp, step);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(
        &watchdog, &QTimer::timeout, qApp, []() { QCoreApplication::exit(kNeverEnded); });
    // The timer is a local object, so it dies with this call and cannot end the loop of a later
    // case.
    watchdog.start(20000);
    return QApplication::exec();
}

// Writes a square wave of ±0.3: ten samples up and ten down make a period of 20 samples, which is
// 12.5 kHz at 250 000 Hz. The 20 000 samples last 80 ms.
QString writeTone(const QTemporaryDir& dir, const char* name)
{
    const QString path = dir.filePath(QLatin1String(name));
    std::vector<float> samples(20000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * float((i / 10) % 2 == 0 ? 1 : -1);
    apptest::writeWave(path, 250000, 1, samples);
    return path;
}

} // namespace

TEST(Quit, EndsTheProgramWithStatusZeroFromEveryPlace)
{
    enum class Way { MenuCommand, CtrlQ, StartWindowClose };
    struct Case {
        const char* name;
        Way way;
        bool openDocument;
    };
    const Case cases[] = {
        {"menu command with a document", Way::MenuCommand, true},
        {"Ctrl+Q in the sound window", Way::CtrlQ, true},
        {"start window's close button", Way::StartWindowClose, false},
        {"menu command of the start window", Way::MenuCommand, false},
    };
    QTemporaryDir dir;
    const QString path = writeTone(dir, "quiet.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new delegate for each case, since the quitting flag and the list of documents checked
        // below must not carry over from the case before.
        AppDelegate delegate(SettingsStore::standard());
        delegate.applicationWillFinishLaunching();
        // The list takes the place of files given at launch. An empty one leaves no document open,
        // and the start window is then the place to quit from.
        delegate.applicationDidFinishLaunching(
            c.openDocument ? QStringList {path} : QStringList {});
        SoundDocController* controller = delegate.docController();
        ASSERT_EQ(controller->documents().size(), c.openDocument ? 1 : 0);
        QMainWindow* window
            = c.openDocument ? controller->documents().first()->window() : delegate.startWindow();
        ASSERT_NE(window, nullptr);
        if (c.openDocument)
            apptest::waitForLoad(*controller->documents().first());
        apptest::processQueued();

        // Set by the timer below and checked after the loop. None of these documents was changed,
        // so a single question is already a failure.
        bool asked = false;
        QTimer askWatch;
        // A question, if one came, is cancelled, so that the quit does not wait for an answer.
        QObject::connect(&askWatch, &QTimer::timeout, qApp, [&asked]() {
            for (QDialog* question : testsupport::shownWindows<QDialog>()) {
                asked = true;
                question->reject();
            }
        });
        // A modal dialog runs an event loop of its own in which timers still fire, so the watch
        // also works while the quit is blocked inside a question.
        askWatch.start(5);

        const int status = runApplication([&]() {
            switch (c.way) {
            case Way::MenuCommand:
                // Without a menu in the window nothing is triggered, and the case fails after 20 s
                // with status 99.
                if (auto* menu = window->findChild<MainMenu*>()) {
                    menu->validate();
                    menu->action(MainMenu::Command::Quit)->trigger();
                }
                break;
            case Way::CtrlQ:
                // A shortcut of a window is matched only while that window is active, so it has to
                // be activated before the key is sent.
                window->activateWindow();
                QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
                break;
            case Way::StartWindowClose:
                window->close();
                break;
            }
        });
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(asked);
        // The delegate outlives the event loop, so its state can still be read here.
        EXPECT_TRUE(delegate.isQuitting());
        EXPECT_FALSE(controller->hasOpenDocuments());
        // Closing the last document did not bring the start window back.
        EXPECT_FALSE(c.openDocument && delegate.startWindow()->isVisible());
    }
}

TEST(Quit, ADocumentWithChangesAsksAndCancelKeepsTheProgram)
{
    struct Case {
        const char* name;
        std::function<void(SoundDocument&)> change;
        QString question;
    };
    // The two changes lead to different questions: the edited flag asks about the document, calls
    // set without that flag ask about the calls.
    const Case cases[] = {
        {"edited sound", [](SoundDocument& d) { d.setEdited(true); },
            QStringLiteral("Do you want to save the changes made to the document “edited.wav”?")},
        {"found calls",
            [](SoundDocument& d) { d.setCallMeasures(std::vector {apptest::makeCall(1, 4000)}); },
            QStringLiteral("Do you want to save the calls of the document “edited.wav”?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = writeTone(dir, "edited.wav");
        AppDelegate delegate(SettingsStore::standard());
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching({path});
        ASSERT_EQ(delegate.docController()->documents().size(), 1);
        // The change is made to a fully loaded document, so that loading cannot interfere with it.
        apptest::waitForLoad(*delegate.docController()->documents().first());
        c.change(*delegate.docController()->documents().first());

        // Cancel: the document stays, nothing quits, a later Quit asks again.
        auto asked = apptest::answerNextMessageBox(QMessageBox::Cancel);
        // Called outside the application's event loop, since a cancelled quit has no loop to end.
        // The answer was arranged one step earlier because terminate returns only once the
        // question is answered.
        EXPECT_FALSE(delegate.terminate());
        EXPECT_EQ(*asked, c.question);
        // A cancelled quit must leave no trace: with the flag still set, the program would count
        // as quitting while the user works on.
        EXPECT_FALSE(delegate.isQuitting());
        ASSERT_EQ(delegate.docController()->documents().size(), 1);
        EXPECT_FALSE(delegate.startWindow()->isVisible());

        // Don't Save: the document closes and the program ends with status 0.
        auto askedAgain = apptest::answerNextMessageBox(QMessageBox::Discard);
        // This time the quit goes through, so it needs a running loop whose exit status can be
        // checked.
        const int status = runApplication([&]() { delegate.terminate(); });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(*askedAgain, c.question);
        EXPECT_TRUE(delegate.docController()->documents().isEmpty());
    }
}

TEST(Quit, AnEditedCallsDocumentAsksToo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roost.qzCalls"));
    ASSERT_TRUE(callsfile::write(path, {apptest::makeCall(1, 4000)}));
    AppDelegate delegate(SettingsStore::standard());
    delegate.applicationWillFinishLaunching();
    // Launched without a file, so the calls document opened next is the only document and the only
    // possible source of a question.
    delegate.applicationDidFinishLaunching({});
    QString error;
    QZCallsDocument* calls = delegate.docController()->openCallsDocument(path, &error);
    ASSERT_NE(calls, nullptr) << error.toStdString();
    calls->setEdited(true); // as deleting a call does

    auto asked = apptest::answerNextMessageBox(QMessageBox::Cancel);
    EXPECT_FALSE(delegate.terminate());
    EXPECT_EQ(*asked,
        QStringLiteral("Do you want to save the changes made to the document “roost.qzCalls”?"));
    // No sound document is open here, so this holds only if calls documents are counted as well.
    EXPECT_TRUE(delegate.docController()->hasOpenDocuments());

    auto askedAgain = apptest::answerNextMessageBox(QMessageBox::Discard);
    EXPECT_EQ(runApplication([&]() { delegate.terminate(); }), 0);
    // The wording was compared above. A text that is not empty shows that the second quit asked
    // again instead of closing the edited document silently.
    EXPECT_FALSE(askedAgain->isEmpty());
    EXPECT_FALSE(delegate.docController()->hasOpenDocuments());
}

TEST(Quit, CtrlQInACallsDocumentWindowQuitsAndItsWindowMenuListsTheDocuments)
{
    QTemporaryDir dir;
    const QString calls = dir.filePath(QStringLiteral("roost.qzCalls"));
    ASSERT_TRUE(callsfile::write(calls, {apptest::makeCall(1, 4000)}));
    // Named differently from the calls file, so that "night.wav" in the menu can come only from
    // the sound document.
    const QString sound = writeTone(dir, "night.wav");
    AppDelegate delegate(SettingsStore::standard());
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching({sound});
    QString error;
    QZCallsDocument* document = delegate.docController()->openCallsDocument(calls, &error);
    ASSERT_NE(document, nullptr) << error.toStdString();
    QMainWindow* window = document->window();
    ASSERT_NE(window, nullptr);
    window->show();
    // The key goes to the widget that has the focus, as a real key press does, so the test also
    // covers a widget that might take Ctrl+Q for itself.
    QWidget* focus = apptest::keyboardFocus(*window);
    ASSERT_NE(focus, nullptr);

    // The Window menu names the sound document's window.
    QMenu* windows = nullptr;
    // The menu is found by its text, in which the ampersand marks the access key and belongs to
    // the string.
    for (QAction* a : window->menuBar()->actions())
        if (a->text() == QStringLiteral("&Window"))
            windows = a->menu();
    ASSERT_NE(windows, nullptr);
    // The menu is never opened on screen, so the signal is sent by hand to let a list that is
    // built on opening fill itself.
    emit windows->aboutToShow();
    QStringList titles;
    for (QAction* a : windows->actions())
        titles << a->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("night.wav"))) << titles.join(", ").toStdString();

    const int status = runApplication([&]() { QTest::keyClick(focus, Qt::Key_Q, Qt::ControlModifier); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(delegate.isQuitting());
    // Neither document was changed, so both the calls document and the sound document must have
    // closed without a question.
    EXPECT_FALSE(delegate.docController()->hasOpenDocuments());
}
