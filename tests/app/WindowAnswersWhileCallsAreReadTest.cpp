// A calls file read again while the sound is open (Analysis ▸ Load Calls, "Read" when the file
// changed under calls with unsaved changes, and the reload after another window of this program
// saved it) is read behind the "Reading calls ..." sheet, whatever its size: the window's event
// loop turns while the read is held, the calls stay as they were until it ends, and then they are
// the file's. Meanwhile Save Calls, Save Measurements, Load Calls and Delete of a call are refused.
// Load Calls chosen while Save Calls still writes reads what the write left, and puts it in.
#include "AppTestSupport.h"
#include "ChildWindowKinds.h"
#include "DocumentAtWorkSupport.h"

#include "app/MainMenu.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "calls/OwnCallsFileWrites.h"
#include "framework/ProgressController.h"
#include "inspect/QZCallOverview.h"
#include "inspect/QZCallsInspectorController.h"
#include "sound/AtomicFile.h"

#include <QDir>
#include <QTimer>

#include <functional>

namespace {

std::vector<float> startsOf(const std::optional<std::vector<CallMeasurements>>& calls)
{
    std::vector<float> starts;
    for (const CallMeasurements& call : calls.value_or(std::vector<CallMeasurements>()))
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

bool readingSheetShows(const SoundDocument& doc)
{
    for (auto* sheet : doc.window()->findChildren<ProgressController*>())
        if (sheet->isVisible() && sheet->message() == QStringLiteral("Reading calls ..."))
            return true;
    return false;
}

const std::vector<CallMeasurements> kOpened {
    apptest::makeCall(1, 2000), apptest::makeCall(2, 8000)};
const std::vector<CallMeasurements> kChanged {
    apptest::makeCall(1, 3000), apptest::makeCall(2, 9000), apptest::makeCall(3, 15000)};

struct Case {
    const char* name;
    // Starts the read of the calls file, which then holds kChanged.
    std::function<void(apptest::NightRecording&)> start;
    std::vector<float> before; // the document's calls while the read is held
};

} // namespace

TEST(WindowAnswersWhileCallsAreRead, TheEventLoopTurnsWhileACallsFileIsReadAgain)
{
    const Case cases[] = {
        {"Load Calls",
            [](apptest::NightRecording& r) {
                ASSERT_TRUE(callsfile::write(r.callsPath, kChanged));
                r.trigger(MainMenu::Command::LoadCalls);
            },
            {2000, 8000}},
        {"Read, asked when another program changed the file under unsaved calls",
            [](apptest::NightRecording& r) {
                r.doc->deleteCall(0);
                apptest::Answers answers({QMessageBox::Yes});
                ASSERT_TRUE(callsfile::write(r.callsPath, kChanged));
                ASSERT_TRUE(
                    QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 20000));
            },
            {8000}},
        {"the reload after another window of this program saved the file",
            [](apptest::NightRecording& r) {
                const QByteArray bytes = callsfile::encode(kChanged);
                owncallsfilewrites::note(r.callsPath, bytes);
                ASSERT_TRUE(atomicfile::write(r.callsPath, bytes));
            },
            {2000, 8000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::NightRecording r(500000, 0.1f, callsfile::encode(kOpened));
        r.open();
        ASSERT_TRUE(r.doc);
        ASSERT_EQ(startsOf(r.doc->callMeasures()), (std::vector<float> {2000, 8000}));
        // The file watcher's notice of the open passes before the change is made.
        apptest::wait(300);
        atwork::Gate gate;
        r.doc->companionFiles().callsFilePool().start([state = gate.state()] {
            ++state->waiting;
            state->opened.wait();
        });
        c.start(r);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&r] { return readingSheetShows(*r.doc); }, 20000))
            << "the read did not come up behind its sheet";
        // The window's event loop turns while the read is held; the calls wait for it.
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start();
        EXPECT_TRUE(QTest::qWaitFor([&ticks] { return ticks >= 3; }, 10000));
        ticker.stop();
        EXPECT_TRUE(r.doc->isReadingCallsFile());
        EXPECT_TRUE(r.doc->isWorking());
        EXPECT_EQ(startsOf(r.doc->callMeasures()), c.before);
        gate.open();
        EXPECT_TRUE(QTest::qWaitFor(
            [&r] { return !r.doc->isWorking() && !readingSheetShows(*r.doc); }, 20000));
        EXPECT_EQ(startsOf(r.doc->callMeasures()), (std::vector<float> {3000, 9000, 15000}));
        EXPECT_FALSE(r.doc->hasUnsavedCalls());
        r.closeAnswering(QMessageBox::Discard);
    }
}

TEST(WindowAnswersWhileCallsAreRead, CommandsOnTheCallsAreRefusedWhileTheyAreReadAgain)
{
    childtest::registerAllCommands();
    apptest::NightRecording r(500000, 0.1f, callsfile::encode(kOpened));
    r.open();
    ASSERT_TRUE(r.doc);
    ASSERT_EQ(startsOf(r.doc->callMeasures()), (std::vector<float> {2000, 8000}));
    apptest::wait(300);
    // The first call chosen, the inspector open.
    r.doc->setSelectedCall(0);
    ASSERT_TRUE(r.doc->showChildWindow(childwindows::Inspector));
    auto* inspector
        = qobject_cast<QZCallsInspectorController*>(r.doc->childWindow(childwindows::Inspector));
    ASSERT_NE(inspector, nullptr);

    atwork::Gate gate;
    r.doc->companionFiles().callsFilePool().start([state = gate.state()] {
        ++state->waiting;
        state->opened.wait();
    });
    ASSERT_TRUE(callsfile::write(r.callsPath, kChanged));
    const QByteArray fileBytes = r.callsFile();
    r.trigger(MainMenu::Command::LoadCalls);
    ASSERT_TRUE(QTest::qWaitFor([&r] { return readingSheetShows(*r.doc); }, 20000));

    // The menu offers nothing that would write the calls read so far over the file, nor a second
    // read over this one.
    MainMenu* menu = r.doc->windowController()->mainMenu();
    menu->validate();
    const struct {
        const char* name;
        MainMenu::Command command;
    } items[] = {
        {"Save Calls", MainMenu::Command::SaveCalls},
        {"Save Measurements", MainMenu::Command::SaveMeasurements},
        {"Load Calls", MainMenu::Command::LoadCalls},
    };
    for (const auto& item : items)
        EXPECT_FALSE(menu->action(item.command)->isEnabled()) << item.name;
    // Delete in the inspector's strip deletes no call of those about to be replaced, and says so.
    apptest::Answers answers({QMessageBox::Ok});
    // The inspector brought forward again and its strip clicked, which takes the keyboard.
    ASSERT_NE(apptest::keyboardFocus(*inspector), nullptr);
    inspector->callOverview()->setFocus(Qt::MouseFocusReason);
    QWidget* strip = QApplication::focusWidget();
    ASSERT_EQ(strip, inspector->callOverview());
    QTest::keyClick(strip, Qt::Key_Delete);
    EXPECT_TRUE(QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 10000));
    EXPECT_EQ(answers.asked, QStringList {QStringLiteral("The call was not deleted.")});
    EXPECT_EQ(startsOf(r.doc->callMeasures()), (std::vector<float> {2000, 8000}));
    EXPECT_TRUE(r.doc->isReadingCallsFile());

    gate.open();
    EXPECT_TRUE(
        QTest::qWaitFor([&r] { return !r.doc->isWorking() && !readingSheetShows(*r.doc); }, 20000));
    // The document holds the file's calls, and the file holds what was written there.
    const auto read = callsfile::read(r.callsPath);
    ASSERT_TRUE(read);
    EXPECT_EQ(startsOf(read->calls), (std::vector<float> {3000, 9000, 15000}));
    EXPECT_EQ(startsOf(r.doc->callMeasures()), startsOf(read->calls));
    EXPECT_EQ(r.callsFile(), fileBytes);
    EXPECT_FALSE(r.doc->hasUnsavedCalls());
    EXPECT_EQ(QDir(r.dir.path()).entryList(QDir::Files),
        (QStringList {QStringLiteral("night.qzCalls"), QStringLiteral("night.wav")}));
    menu->validate();
    for (const auto& item : items)
        EXPECT_TRUE(menu->action(item.command)->isEnabled()) << item.name << " once read";
    r.closeAnswering(QMessageBox::Discard);
}

TEST(WindowAnswersWhileCallsAreRead, LoadCallsDuringSaveCallsInstallsTheCallsTheSaveWrote)
{
    const struct {
        const char* name;
        bool closeMeanwhile; // Ctrl+W pressed while the read waits for the write
    } cases[] = {
        {"nothing pressed meanwhile", false},
        {"Ctrl+W pressed while the read waits", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::NightRecording r(500000, 0.1f,
            callsfile::encode({apptest::makeCall(1, 2000), apptest::makeCall(2, 8000),
                apptest::makeCall(3, 14000)}));
        r.open();
        ASSERT_TRUE(r.doc);
        QPointer<SoundDocument> doc(r.doc);
        apptest::Answers answers({QMessageBox::Discard});
        // Tab, Delete: the first call goes. Analysis ▸ Save Calls writes the two others; the
        // write waits before it puts its bytes in place.
        QWidget* focus = apptest::keyboardFocus(*doc->window());
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Tab);
        QTest::keyClick(focus, Qt::Key_Delete);
        ASSERT_EQ(startsOf(doc->callMeasures()), (std::vector<float> {8000, 14000}));
        testsupport::CallsFileGate gate(testsupport::CallsFileGate::At::Rename, r.callsPath);
        r.trigger(MainMenu::Command::SaveCalls);
        ASSERT_TRUE(gate.waitReached());
        // Another call deleted after the save's click, then Analysis ▸ Load Calls: the read
        // waits for the write and reads what it wrote.
        QTest::keyClick(focus, Qt::Key_Tab);
        QTest::keyClick(focus, Qt::Key_Delete);
        ASSERT_EQ(doc->callMeasures()->size(), 1u);
        r.trigger(MainMenu::Command::LoadCalls);
        if (c.closeMeanwhile) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return readingSheetShows(*doc); }, 20000));
            ProgressController* sheet = nullptr;
            for (auto* shown : doc->window()->findChildren<ProgressController*>())
                if (shown->isVisible())
                    sheet = shown;
            ASSERT_NE(sheet, nullptr);
            QWidget* sheetFocus = apptest::keyboardFocus(*sheet);
            ASSERT_NE(sheetFocus, nullptr);
            QTest::keyClick(sheetFocus, Qt::Key_W, Qt::ControlModifier);
            apptest::processQueued();
            ASSERT_TRUE(doc) << "closed before the calls were read";
        }
        gate.release();
        const std::vector<float> written {8000, 14000};
        if (c.closeMeanwhile) {
            // The calls in the window are the file's by then: nothing to ask about.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !doc; }, 20000))
                << answers.asked.join(u'|').toStdString();
        } else {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !doc->isWorking() && !doc->companionFiles().isWritingCalls(); },
                20000));
            apptest::processQueued();
            EXPECT_EQ(startsOf(doc->callMeasures()), written);
            EXPECT_FALSE(doc->hasUnsavedCalls());
        }
        const auto read = callsfile::read(r.callsPath);
        ASSERT_TRUE(read);
        EXPECT_EQ(startsOf(read->calls), written);
        EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(u'|').toStdString();
        if (doc)
            r.closeAnswering(QMessageBox::Discard);
    }
}
