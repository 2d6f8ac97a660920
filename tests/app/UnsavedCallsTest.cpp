// Calls that differ from the calls file beside the sound are not lost without asking: closing the
// window offers to save them, and Save, Don't Save and Cancel do what they say.
#include "AppTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "app/core/SoundCallsModel.h"
#include "calls/CallsFile.h"
#include "framework/ProgressController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Drives real document windows through closing and checks three things: which question is asked,
// whether the window goes, and what the calls file holds afterwards. Each test builds a Recording,
// changes its calls, then closes either by the Close key through closeByKey, which also watches
// the progress sheet, or through closeAnswering with one chosen answer. Comparing and writing the
// calls happen on a background pool, so HeldPool blocks that pool where a test needs the work to
// be still pending. It must be in place before the edit or save whose work it is to hold up.
std::vector<CallMeasurements> threeCalls()
{
    return {apptest::makeCall(1, 2000), apptest::makeCall(2, 8000), apptest::makeCall(3, 14000)};
}

const QString kCallsQuestion
    = QStringLiteral("Do you want to save the calls of the document “night.wav”?");

using apptest::Answers;

// A short recording, opened, with a calls file of three calls beside it when asked.
struct Recording : apptest::NightRecording {
    explicit Recording(bool withCallsFile)
        : NightRecording(250000, 0.1f, withCallsFile ? callsfile::encode(threeCalls()) : QByteArray())
    {
        open();
    }
};

// Holds the pool where the calls file is written and compared until released: what the document
// does there stays under way for as long as the test needs.
class HeldPool {
public:
    // Returns only once the blocking task is running, so work queued afterwards finds the thread
    // taken. This holds up later work only while the pool has no other thread free to run it.
    explicit HeldPool(QThreadPool& pool)
    {
        pool.start([this]() {
            m_started.release();
            m_release.acquire();
        });
        EXPECT_TRUE(m_started.tryAcquire(1, 10000));
    }
    // A failed ASSERT leaves the test early; without this release the pool's thread would stay
    // blocked. The tests declare the holder after the Recording, so it is destroyed first and the
    // document never goes away with its pool still held.
    ~HeldPool() { release(); }
    void release()
    {
        // Tests release by hand and the destructor calls this again; the exchange lets only the
        // first call hand out the permit.
        if (!std::exchange(m_released, true))
            m_release.release();
    }

private:
    bool m_released = false;
    // Both semaphores start with no permits, so each side waits until the other has released: the
    // constructor for the task to start, the task for release().
    QSemaphore m_started;
    QSemaphore m_release;
};

// The calls of `d` with one value of the first call changed.
std::vector<CallMeasurements> withFirstCallChanged(const SoundDocument& d)
{
    // Works on a copy, so the document keeps its own calls until the test sets these. The document
    // must have at least one call, since neither the optional nor the index is checked.
    std::vector<CallMeasurements> calls = *d.callMeasures();
    calls[0].callData[QStringLiteral("SFreq")] += 1;
    return calls;
}

// Closes the shown window of `r` by its Close key; `whileOpen` runs (once) when the progress sheet
// of the close is shown, and gets it. The question asked, if any, is answered with Discard. Returns
// once the window closed, or with `staysOpen` once the close's sheet came and went.
struct KeyClose {
    QString question;
    // Stays empty if no sheet was seen; closeByKey also uses it as the mark that the sheet has
    // been handled.
    QString sheetMessage;
};
KeyClose closeByKey(apptest::NightRecording& r,
    const std::function<void(ProgressController&)>& whileOpen = {}, bool staysOpen = false)
{
    KeyClose result;
    QWidget* focus = apptest::keyboardFocus(*r.doc->window());
    EXPECT_NE(focus, nullptr);
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // above and the function is left by hand.
    if (!focus)
        return result;
    // Polls from the event loop, so the sheet is noticed even if the close runs a loop of its own
    // before the key call returns. The timer and the prepared answers must both be in place before
    // the key is sent.
    QTimer sheetWatch;
    QObject::connect(&sheetWatch, &QTimer::timeout, &sheetWatch, [&]() {
        auto* sheet = r.isOpen() && r.doc->window()
            ? r.doc->window()->findChild<ProgressController*>()
            : nullptr;
        if (!sheet || !sheet->isVisible() || !result.sheetMessage.isEmpty())
            return;
        // Recorded before the callback runs: the callback may close the sheet or let events
        // through, and the next tick must not call it a second time.
        result.sheetMessage = sheet->message();
        if (whileOpen)
            whileOpen(*sheet);
    });
    sheetWatch.start(5);
    Answers answers({QMessageBox::Discard});
    QTest::keySequence(focus, QKeySequence(QKeySequence::Close));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        if (!staysOpen)
            return !r.isOpen();
        // Both halves are needed: before the sheet appears there is no ProgressController either,
        // so its absence alone would end the wait at once.
        return !result.sheetMessage.isEmpty() && r.doc->window()
            && !r.doc->window()->findChild<ProgressController*>();
    }, 20000)) << (staysOpen ? "the close's sheet did not come and go" : "the window did not close");
    // With nothing asked, value(0) gives an empty string instead of failing on the index.
    result.question = answers.asked.value(0);
    return result;
}

} // namespace

TEST(UnsavedCalls, CloseKeyAsksExactlyWhenTheCallsDifferFromTheFile)
{
    struct Case {
        const char* name;
        bool withCallsFile;
        std::function<void(SoundDocument&)> steps;
        bool asks;
    };
    // What counts is the content against the file, not whether something was edited: a change that
    // is taken back must not ask.
    const Case cases[] = {
        {"read from the file, unchanged", true, [](SoundDocument&) {}, false},
        {"saved with the calls command, unchanged", false,
            [](SoundDocument& d) {
                d.setCallMeasures(threeCalls());
                EXPECT_TRUE(d.saveqzCalls());
            },
            false},
        {"one value of one call changed", true,
            [](SoundDocument& d) { d.setCallMeasures(withFirstCallChanged(d)); }, true},
        {"one call deleted", true, [](SoundDocument& d) { d.deleteCall(1); }, true},
        {"changed, then changed back", true,
            [](SoundDocument& d) {
                const std::vector<CallMeasurements> before = *d.callMeasures();
                d.setCallMeasures(withFirstCallChanged(d));
                d.setCallMeasures(before);
            },
            false},
        {"changed, compared, then changed back", true,
            [](SoundDocument& d) {
                const std::vector<CallMeasurements> before = *d.callMeasures();
                d.setCallMeasures(withFirstCallChanged(d));
                // Lets the comparison of the changed calls finish first, so that a result of
                // "different" exists. Setting the old calls again must make that result void, or
                // the close would ask for nothing.
                apptest::waitForTimer(d.callsComparisonTimer());
                EXPECT_TRUE(QTest::qWaitFor([&d] { return !d.companionFiles().isComparingCalls(); }, 10000));
                d.setCallMeasures(before);
            },
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r(c.withCallsFile);
        ASSERT_NE(r.doc, nullptr);
        c.steps(*r.doc);
        // An unexpected question is answered with Discard and the window closes all the same, so
        // it is the question's text that tells the cases apart.
        const KeyClose closed = closeByKey(r);
        EXPECT_EQ(closed.question, c.asks ? kCallsQuestion : QString());
        EXPECT_FALSE(r.isOpen());
    }
}

TEST(UnsavedCalls, UnchangedCallsAreKnownToMatchTheFileWithoutAComparison)
{
    Recording r(true);
    ASSERT_NE(r.doc, nullptr);
    SoundDocument& d = *r.doc;
    // Three states: false when the calls are known to match the file, true when they are known to
    // differ, nullopt while nobody has compared them since the last change.
    const auto known = [&d]() {
        return d.companionFiles().knownCallsDifference(
            d.callMeasures(), d.callsModel().callsGeneration());
    };
    EXPECT_EQ(known(), std::optional<bool>(false)) << "read";
    // Selecting calls changes nothing of them.
    d.selectNextCall();
    EXPECT_EQ(known(), std::optional<bool>(false));
    // Gives a comparison wrongly scheduled by the selection the chance to start before checking
    // that none is running.
    apptest::waitForTimer(d.callsComparisonTimer());
    EXPECT_FALSE(d.companionFiles().isComparingCalls());

    // A change is compared once it settles, in the background.
    d.deleteCall(0);
    EXPECT_EQ(known(), std::nullopt);
    apptest::waitForTimer(d.callsComparisonTimer());
    EXPECT_TRUE(QTest::qWaitFor([&] { return known().has_value(); }, 10000));
    EXPECT_EQ(known(), std::optional<bool>(true));

    ASSERT_TRUE(d.saveqzCalls());
    // The save goes on in the background after saveqzCalls returns; the match is checked only when
    // the write is over.
    d.companionFiles().finishWritingCalls();
    EXPECT_EQ(known(), std::optional<bool>(false)) << "saved";
    EXPECT_FALSE(d.companionFiles().isComparingCalls());
    // Cancel would keep the window open, so a question asked by mistake shows twice: in the
    // returned text and in the window still being there.
    EXPECT_EQ(r.closeAnswering(QMessageBox::Cancel), QString());
    EXPECT_FALSE(r.isOpen());
}

TEST(UnsavedCalls, EscWhileTheCallsAreComparedKeepsTheWindowOpen)
{
    Recording r(true);
    ASSERT_NE(r.doc, nullptr);
    // Held before the edit, so the comparison cannot finish before Esc reaches the sheet.
    HeldPool held(r.doc->companionFiles().callsFilePool());
    r.doc->setCallMeasures(withFirstCallChanged(*r.doc));
    const KeyClose first
        = closeByKey(r, [](ProgressController& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }, true);
    EXPECT_EQ(first.sheetMessage, QStringLiteral("Comparing the calls with the calls file ..."));
    EXPECT_EQ(first.question, QString());
    ASSERT_TRUE(r.isOpen());
    EXPECT_EQ(r.doc->window()->findChild<ProgressController*>(), nullptr);

    held.release();
    // With the pool free the comparison can end, and the second close gets as far as the question
    // that Esc had cut off.
    EXPECT_EQ(closeByKey(r).question, kCallsQuestion);
    EXPECT_FALSE(r.isOpen());
}

TEST(UnsavedCalls, ACloseWhileTheCallsAreStillWrittenWaitsForTheFile)
{
    for (const bool editedAfterSave : {false, true}) {
        SCOPED_TRACE(editedAfterSave ? "a call deleted after Save Calls" : "unchanged after Save Calls");
        Recording r(true);
        ASSERT_NE(r.doc, nullptr);
        std::vector<CallMeasurements> four = threeCalls();
        four.push_back(apptest::makeCall(4, 18000));
        r.doc->setCallMeasures(four);
        // Taken after the four calls are set and before the save, so the write is queued behind
        // the holder and isWritingCalls() is certain to be seen.
        HeldPool held(r.doc->companionFiles().callsFilePool());
        ASSERT_TRUE(r.doc->saveqzCalls());
        ASSERT_TRUE(r.doc->companionFiles().isWritingCalls());
        if (editedAfterSave)
            r.doc->deleteCall(0);
        // Released only from within the visible sheet, which proves that the close began while the
        // write was still pending.
        const KeyClose closed = closeByKey(r, [&held](ProgressController&) { held.release(); });
        EXPECT_FALSE(closed.sheetMessage.isEmpty()) << "the close waited behind the sheet";
        EXPECT_EQ(closed.question, editedAfterSave ? kCallsQuestion : QString());
        EXPECT_FALSE(r.isOpen());
        const auto saved = callsfile::read(r.callsPath);
        ASSERT_TRUE(saved.has_value());
        // Four in both rounds: the save wrote the calls as they were when it was asked for. In the
        // edited round the document is down to three, the question comes, and Discard leaves the
        // file at four.
        EXPECT_EQ(saved->calls.size(), 4u);
    }
}

TEST(UnsavedCalls, ChangedCallsAskOnClosingAndEachAnswerDoesWhatItSays)
{
    struct Edit {
        const char* name;
        std::function<void(SoundDocument&)> apply;
        // The number of calls the file must hold after Save. Starting from three, deleting one
        // leaves 2; with no calls at all, Save still leaves a readable file, holding 0.
        size_t callsLeft;
    };
    const Edit edits[] = {
        {"one call deleted",
            [](SoundDocument& d) {
                d.setSelectedCall(1);
                d.deleteSelectedCall();
            },
            2},
        {"calls found anew",
            [](SoundDocument& d) { d.setCallMeasures(std::vector {apptest::makeCall(1, 500)}); },
            1},
        {"every call gone", [](SoundDocument& d) { d.setCallMeasures(std::nullopt); }, 0},
    };
    const QMessageBox::StandardButton answers[]
        = {QMessageBox::Cancel, QMessageBox::Discard, QMessageBox::Save};
    // Every edit meets every answer, nine rounds in all, each on a fresh recording, because Save
    // rewrites the file and closing ends the document.
    for (const Edit& edit : edits) {
        for (QMessageBox::StandardButton answer : answers) {
            SCOPED_TRACE(std::string(edit.name) + " / answer " + std::to_string(int(answer)));
            Recording r(true);
            ASSERT_NE(r.doc, nullptr);
            ASSERT_EQ(r.doc->callMeasures().value_or(std::vector<CallMeasurements>()).size(), 3u);
            ASSERT_FALSE(r.doc->hasUnsavedCalls());
            const QByteArray before = r.callsFile();

            edit.apply(*r.doc);
            EXPECT_TRUE(r.doc->hasUnsavedCalls());
            EXPECT_FALSE(r.doc->isEdited()); // the sound itself is unchanged: Save stays off
            EXPECT_EQ(r.closeAnswering(answer), kCallsQuestion);

            EXPECT_EQ(r.isOpen(), answer == QMessageBox::Cancel);
            if (answer == QMessageBox::Save) {
                const auto saved = callsfile::read(r.callsPath);
                ASSERT_TRUE(saved.has_value());
                EXPECT_EQ(saved->calls.size(), edit.callsLeft);
            } else {
                // Cancel and Discard must both leave the file the same byte for byte, not merely
                // with the same number of calls.
                EXPECT_EQ(r.callsFile(), before);
            }
            if (r.isOpen()) {
                // Asked again on the next close.
                EXPECT_EQ(r.closeAnswering(QMessageBox::Discard), kCallsQuestion);
                EXPECT_FALSE(r.isOpen());
            }
        }
    }
}

TEST(UnsavedCalls, CallsThatMatchTheFileCloseWithoutAsking)
{
    struct Case {
        const char* name;
        bool withCallsFile;
        // Changes the calls and brings them back to what the file holds.
        std::function<void(SoundDocument&)> steps;
    };
    const Case cases[] = {
        {"read from the file, calls only selected", true,
            [](SoundDocument& d) {
                d.selectNextCall();
                d.selectNextCall();
            }},
        {"deleted, then the calls file loaded again", true,
            [](SoundDocument& d) {
                d.deleteCall(0);
                // Shows that the calls really differed in between; otherwise a match at the end
                // would prove nothing about loading.
                EXPECT_TRUE(d.hasUnsavedCalls());
                d.loadqzCalls();
                // Read behind its sheet: the calls are the file's once it has gone.
                EXPECT_TRUE(QTest::qWaitFor([&d] { return !d.isReadingCallsFile(); }, 10000));
            }},
        {"no calls file and no calls", false, [](SoundDocument&) {}},
        {"found calls saved with the calls command", false,
            [](SoundDocument& d) {
                d.setCallMeasures(threeCalls());
                EXPECT_TRUE(d.hasUnsavedCalls());
                EXPECT_TRUE(d.saveqzCalls());
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r(c.withCallsFile);
        ASSERT_NE(r.doc, nullptr);
        c.steps(*r.doc);
        EXPECT_FALSE(r.doc->hasUnsavedCalls());
        EXPECT_EQ(r.closeAnswering(QMessageBox::Cancel), QString());
        EXPECT_FALSE(r.isOpen());
    }
}

TEST(UnsavedCalls, CallsThatWouldNotReadBackAreRefusedAndKeepTheDocumentOpen)
{
    Recording r(true);
    ASSERT_NE(r.doc, nullptr);
    const QByteArray before = r.callsFile();
    std::vector<CallMeasurements> calls = threeCalls();
    // The control character is what keeps the file from reading back. The hex escape ends at the
    // "t" because that is no hex digit; a letter from a to f there would become part of the
    // escape.
    calls[0].species = QStringLiteral("Myo\x01tis");
    calls[0].speciesProb = 0.9f;
    r.doc->setCallMeasures(calls);
    ASSERT_TRUE(r.doc->hasUnsavedCalls());

    // Save, then the error is acknowledged: the document stays, the old file too.
    {
        // Answers are used in order: the first goes to the question, the second to the error that
        // follows the refused save.
        Answers answers({QMessageBox::Save, QMessageBox::Ok});
        r.doc->window()->close();
        // The error may come after close() has returned, so the test waits for the second message.
        // The exact count is asserted before the entries are indexed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answers.asked.size() >= 2; }, 10000))
            << "the question and the error";
        ASSERT_EQ(answers.asked.size(), 2);
        EXPECT_EQ(answers.asked[0], kCallsQuestion);
        // The file's name and the reason.
        EXPECT_TRUE(answers.asked[1].startsWith(
            QStringLiteral("The calls file “night.qzCalls” could not be saved: The file would not read back")))
            << answers.asked[1].toStdString();
    }
    EXPECT_TRUE(r.isOpen());
    // The refused save must not have touched the earlier file, and the calls still count as
    // unsaved, so the next close asks again.
    EXPECT_EQ(r.callsFile(), before);
    EXPECT_EQ(r.closeAnswering(QMessageBox::Discard), kCallsQuestion);
    EXPECT_FALSE(r.isOpen());
}
