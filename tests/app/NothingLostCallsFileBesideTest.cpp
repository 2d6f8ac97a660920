// The calls file beside a sound: calls of it that could not be read are reported when the sound
// opens and are not lost by Save Calls without asking, and a change of the file by another program
// replaces calls the user changed and has not saved only when the user says so.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kRate = 250000;

QByteArray callsFileWithABadSecondEntry()
{
    const auto entry = [](int number, const char* start) {
        return QStringLiteral("<dict><key>Call</key><real>%1</real><key>Startsample</key>"
                              "<real>%2</real><key>Sizesample</key><real>500</real></dict>")
            .arg(number)
            .arg(QLatin1String(start));
    };
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                          "<array>%1%2%3</array></plist>\n")
        .arg(entry(1, "1000"), entry(2, "inf"), entry(3, "9000"))
        .toUtf8();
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
    const QByteArray bytes = callsFileWithABadSecondEntry();
    Recording r(bytes);
    {
        apptest::Answers told({QMessageBox::Ok});
        r.open();
        ASSERT_TRUE(QTest::qWaitFor([&told] { return !told.asked.isEmpty(); }, 10000));
        EXPECT_EQ(told.asked.value(0),
            QStringLiteral(
                "1 call of the calls file “night.qzCalls” could not be read and was left out."));
        EXPECT_TRUE(told.details.value(0).startsWith(QStringLiteral("entry 2: ")));
        EXPECT_TRUE(told.details.value(0).contains(QLatin1String("Startsample")));
    }
    ASSERT_TRUE(r.doc->callMeasures());
    EXPECT_EQ(r.doc->callMeasures()->size(), 2u);
    r.doc->deleteCall(0);

    const QString question = QStringLiteral(
        "The calls file “night.qzCalls” holds 1 call that could not be read. Do you want to "
        "replace it with the calls of this document?");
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
        ASSERT_TRUE(callsfile::write(r.callsPath, {apptest::makeCall(1, 4000)}));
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
