// A calls file read again while the sound is open (Analysis ▸ Load Calls, "Read" when the file
// changed under calls with unsaved changes, and the reload after another window of this program
// saved it) is read behind the "Reading calls ..." sheet, whatever its size: the window's event
// loop turns while the read is held, the calls stay as they were until it ends, and then they are
// the file's.
#include "AppTestSupport.h"
#include "DocumentAtWorkSupport.h"

#include "app/MainMenu.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "calls/OwnCallsFileWrites.h"
#include "framework/ProgressController.h"
#include "sound/AtomicFile.h"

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
