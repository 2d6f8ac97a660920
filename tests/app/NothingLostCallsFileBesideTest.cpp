// The calls file beside a sound: calls of it that could not be read, or that lie where no recording
// or not this sound has samples, are reported when the sound opens and are not lost by Save Calls
// without asking, and a change of the file by another program
// replaces calls the user changed and has not saved only when the user says so.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "sound/AtomicFile.h"
#include "support/CallsFixtures.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace callsfixtures;

namespace {

QByteArray callsFileWithASecondEntry(const char* start, const char* size = "500")
{
    return callsFileXml({entryXml(1, realXml("1000")), entryXml(2, realXml(start), realXml(size)),
        entryXml(3, realXml("9000"))});
}

std::vector<CallMeasurements> threeCalls()
{
    return {apptest::makeCall(1, 1000), apptest::makeCall(2, 5000), apptest::makeCall(3, 9000)};
}

struct Recording : apptest::NightRecording {
    explicit Recording(const QByteArray& callsFile)
        : NightRecording(kRate, 0.01f, callsFile)
    {
    }
};

} // namespace

TEST(NothingLostCallsFileBeside, CallsLeftOutOfTheFileAreReportedAndNotSavedAwayUnasked)
{
    const QByteArray bytes = callsFileWithASecondEntry("inf");
    Recording r(bytes);
    {
        apptest::Answers told({QMessageBox::Ok});
        r.open();
        ASSERT_TRUE(QTest::qWaitFor([&told] { return !told.asked.isEmpty(); }, 10000));
        EXPECT_EQ(told.asked.value(0), leftOutText(1));
        EXPECT_TRUE(told.details.value(0).startsWith(QStringLiteral("entry 2: ")));
        EXPECT_TRUE(told.details.value(0).contains(QLatin1String("Startsample")));
    }
    ASSERT_TRUE(r.doc->callMeasures());
    EXPECT_EQ(r.doc->callMeasures()->size(), 2u);
    r.doc->deleteCall(0);

    const QString question = replaceQuestion(1);
    {
        apptest::Answers cancel({QMessageBox::Cancel});
        r.trigger(MainMenu::Command::SaveCalls);
        EXPECT_EQ(cancel.asked, QStringList {question});
    }
    EXPECT_EQ(r.callsFile(), bytes);
    {
        // Closing with Save asks the same.
        apptest::Answers answers({QMessageBox::Save, QMessageBox::Cancel});
        r.doc->window()->close();
        apptest::wait(50);
        ASSERT_EQ(answers.asked.size(), 2);
        EXPECT_EQ(answers.asked[1], question);
    }
    ASSERT_TRUE(r.isOpen());
    EXPECT_EQ(r.callsFile(), bytes);
    {
        apptest::Answers replace({QMessageBox::Yes});
        r.trigger(MainMenu::Command::SaveCalls);
        EXPECT_FALSE(r.doc->hasUnsavedCalls());
        EXPECT_EQ(replace.asked, QStringList {question});
    }
    EXPECT_EQ(callsfile::read(r.callsPath)->calls.size(), 1u);
    {
        apptest::Answers none({QMessageBox::Cancel});
        ASSERT_TRUE(r.doc->saveqzCalls());
        EXPECT_FALSE(r.doc->hasUnsavedCalls());
        EXPECT_TRUE(none.asked.isEmpty());
    }
    r.closeAnswering(QMessageBox::Discard);
}

TEST(NothingLostCallsFileBeside, CallsAtPlacesTheSoundCannotHaveAreNamedAndNotSavedAwayUnasked)
{
    // The recording is 20000 samples long.
    const struct {
        const char* name;
        const char* start;
        const char* size;
        const char* why;
        bool inBackground; // read as a large file is, off the window's thread
    } cases[] = {
        {"a start of 1e30", "1e30", "500", "its “Startsample” 1e+30 lies outside any recording",
            false},
        {"a start near the float limit", "3.4e38", "500",
            "its “Startsample” 3.4e+38 lies outside any recording", false},
        {"a start millions of samples before the sound", "-5e6", "500",
            "its “Startsample” -5e+06 lies outside any recording", false},
        {"a size of 1e12", "1000", "1e12",
            "its “Sizesample” 1e+12 is more samples than any recording has", false},
        {"a negative size", "1000", "-5", "its “Sizesample” -5.0 is no positive number of samples",
            false},
        {"a start just past the sound's end", "20000", "500",
            "its “Startsample” 20000.0 lies past the end of the sound (20000 samples)", false},
        {"a start far past the sound's end", "1e6", "500",
            "its “Startsample” 1e+06 lies past the end of the sound (20000 samples)", false},
        {"a start past the sound's end, read in the background", "1e6", "500",
            "its “Startsample” 1e+06 lies past the end of the sound (20000 samples)", true},
        {"a start of 1e30, read in the background", "1e30", "500",
            "its “Startsample” 1e+30 lies outside any recording", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = callsFileWithASecondEntry(c.start, c.size);
        Recording r(bytes);
        {
            apptest::Answers told({QMessageBox::Ok});
            QString error;
            r.doc = r.controller.openDocument(r.path, &error);
            ASSERT_NE(r.doc, nullptr) << error.toStdString();
            // Before the window's first turn of the event loop, which reads the calls file.
            if (c.inBackground)
                r.doc->companionFiles().setBackgroundReadMinimumBytes(1);
            ASSERT_TRUE(QTest::qWaitFor([&told] { return !told.asked.isEmpty(); }, 10000));
            EXPECT_EQ(told.asked.value(0), leftOutText(1));
            EXPECT_EQ(
                told.details.value(0), QStringLiteral("entry 2: ") + QString::fromUtf8(c.why));
        }
        ASSERT_TRUE(r.doc->callMeasures());
        ASSERT_EQ(r.doc->callMeasures()->size(), 2u) << "the ordinary calls are kept";
        EXPECT_EQ(r.doc->callMeasures()->at(0).value(CallValue::Startsample), 1000.0f);
        EXPECT_EQ(r.doc->callMeasures()->at(1).value(CallValue::Startsample), 9000.0f);

        r.doc->deleteCall(0);
        {
            apptest::Answers cancel({QMessageBox::Cancel});
            r.trigger(MainMenu::Command::SaveCalls);
            EXPECT_EQ(cancel.asked, QStringList {replaceQuestion(1)});
        }
        EXPECT_EQ(r.callsFile(), bytes) << "Cancel keeps the file";
        r.closeAnswering(QMessageBox::Discard);
    }
}

TEST(NothingLostCallsFileBeside, AnotherProgramsChangeReplacesUnsavedCallsOnlyWhenTheUserSaysSo)
{
    const struct {
        const char* name;
        bool changedHere; // a call deleted here and not saved
        QMessageBox::StandardButton answer;
        size_t callsAfter;
        bool asked;
    } cases[] = {
        {"unchanged calls follow the file", false, QMessageBox::Cancel, 1, false},
        {"changed calls kept", true, QMessageBox::No, 2, true},
        {"changed calls replaced on request", true, QMessageBox::Yes, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r(callsfile::encode(threeCalls()));
        r.open();
        ASSERT_TRUE(r.doc->callMeasures());
        ASSERT_EQ(r.doc->callMeasures()->size(), 3u);
        if (c.changedHere)
            r.doc->deleteCall(0);
        apptest::wait(300);
        QSignalSpy reloaded(r.doc, &SoundDocument::callsFileReloaded);
        apptest::Answers answers({c.answer});
        // Another program writes the file (this program's own writers are known to it).
        ASSERT_TRUE(
            atomicfile::write(r.callsPath, callsfile::encode({apptest::makeCall(1, 4000)})));
        if (c.asked) {
            ASSERT_TRUE(QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 10000));
            EXPECT_EQ(answers.asked.value(0),
                QStringLiteral("The calls file “night.qzCalls” was changed by another program. "
                               "Do you want to read it?"));
        }
        if (c.callsAfter == 1)
            ASSERT_TRUE(reloaded.count() > 0 || reloaded.wait(10000));
        else
            apptest::wait(500);
        EXPECT_EQ(answers.asked.isEmpty(), !c.asked);
        ASSERT_TRUE(r.doc->callMeasures());
        EXPECT_EQ(r.doc->callMeasures()->size(), c.callsAfter);
        // This case's answer is for the reading question only, not for the close's question.
        answers.timer.stop();
        r.closeAnswering(QMessageBox::Discard);
    }
}
