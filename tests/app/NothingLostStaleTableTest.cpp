// A save that writes the calls file but cannot write the measurement table beside it tells the
// user which table no longer matches the calls file, and why: the save of a sound whose edits
// moved its calls, Save Calls, and the "Save" of the question at close.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "calls/CallsFile.h"
#include "tools/SoundEditCommands.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(NothingLostStaleTable, ASaveThatCannotWriteTheTableBesideTheCallsNamesItAndWhy)
{
    enum class Save { SoundAfterACut, Calls, AtClose };
    const struct {
        const char* what;
        Save save;
        float firstStart; // where the first saved call starts, in samples
    } cases[] = {
        {"the sound saved after a cut that moved its calls", Save::SoundAfterACut, 3000},
        {"Save Calls", Save::Calls, 9000},
        {"the calls saved at close", Save::AtClose, 9000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CallMeasurements> calls {
            apptest::makeCall(1, 4000), apptest::makeCall(2, 9000), apptest::makeCall(3, 14000)};
        apptest::NightRecording r(250000, 0.01f, callsfile::encode(calls));
        // A folder in the extended table's place: the table is there, but cannot be written.
        ASSERT_TRUE(QDir(r.dir.path()).mkdir(QStringLiteral("night.ardilon2")));
        r.open();
        ASSERT_TRUE(r.doc->callMeasures());
        ASSERT_EQ(r.doc->callMeasures()->size(), 3u);

        QString shown;
        if (c.save == Save::Calls) {
            r.doc->deleteCall(0);
            apptest::Answers answers({QMessageBox::Ok});
            r.trigger(MainMenu::Command::SaveCalls);
            EXPECT_TRUE(QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 20000));
            shown = answers.asked.value(0);
        } else if (c.save == Save::AtClose) {
            r.doc->deleteCall(0);
            apptest::Answers answers({QMessageBox::Save, QMessageBox::Ok});
            r.doc->window()->close();
            ASSERT_TRUE(QTest::qWaitFor([&r] { return !r.isOpen(); }, 20000));
            EXPECT_EQ(answers.asked.size(), 2) << qPrintable(answers.asked.join('\n'));
            shown = answers.asked.value(1);
        } else {
            r.doc->setSelectedCall(std::nullopt);
            r.doc->setSelectionStart(0);
            r.doc->setSelectionSize(1000);
            soundediting::cutSound(*r.doc);
            ASSERT_TRUE(QTest::qWaitFor([&r] { return !r.doc->isWorking(); }, 20000));
            ASSERT_TRUE(r.doc->editsMovedCalls());
            apptest::Answers answers({QMessageBox::Ok});
            r.trigger(MainMenu::Command::Save);
            EXPECT_TRUE(QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 20000));
            shown = answers.asked.value(0);
        }
        EXPECT_EQ(shown,
            QStringLiteral("The measurement table “night.ardilon2” could not be saved: A folder of "
                           "that name exists. It still holds the values of the calls before and "
                           "no longer matches the calls file “night.qzCalls”."));
        // The calls file was written all the same.
        const auto saved = callsfile::read(r.callsPath);
        ASSERT_TRUE(saved);
        ASSERT_FALSE(saved->calls.empty());
        EXPECT_EQ(saved->calls.front().value(CallValue::Startsample), c.firstStart);
        if (r.isOpen())
            apptest::closeAndWait(r.doc);
    }
}
