// Calls that differ from the calls file beside the sound are not lost without asking: closing the
// window offers to save them, and Save, Don't Save and Cancel do what they say.
#include "AppTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "calls/CallsFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace {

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

} // namespace

TEST(UnsavedCalls, ChangedCallsAskOnClosingAndEachAnswerDoesWhatItSays)
{
    struct Edit {
        const char* name;
        std::function<void(SoundDocument&)> apply;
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
                EXPECT_TRUE(d.hasUnsavedCalls());
                d.loadqzCalls();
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
    calls[0].species = QStringLiteral("Myo\x01tis");
    calls[0].speciesProb = 0.9f;
    r.doc->setCallMeasures(calls);
    ASSERT_TRUE(r.doc->hasUnsavedCalls());

    // Save, then the error is acknowledged: the document stays, the old file too.
    {
        Answers answers({QMessageBox::Save, QMessageBox::Ok});
        r.doc->window()->close();
        apptest::wait(50);
        ASSERT_EQ(answers.asked.size(), 2);
        EXPECT_EQ(answers.asked[0], kCallsQuestion);
        // The file's name and the reason.
        EXPECT_TRUE(answers.asked[1].startsWith(
            QStringLiteral("The calls file “night.qzCalls” could not be saved: The file would not read back")))
            << answers.asked[1].toStdString();
    }
    EXPECT_TRUE(r.isOpen());
    EXPECT_EQ(r.callsFile(), before);
    EXPECT_EQ(r.closeAnswering(QMessageBox::Discard), kCallsQuestion);
    EXPECT_FALSE(r.isOpen());
}
