// The calls of a sound document and the files beside it: table rows stay with their calls whichever
// document writes or reads them, a calls file that cannot be read is named and never replaced
// without asking, the calls model refuses positions that cannot be samples, failed saves say which
// file and why, and a save in the background leaves later edits unsaved.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/core/CallRangeIndex.h"
#include "app/core/CompanionFiles.h"
#include "app/core/SoundCallsModel.h"
#include "calls/CallsFile.h"
#include "calls/ui/QZCallsDocument.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/CallsFixtures.h"
#include "support/FileSizeLimit.h"

#include <QFile>
#include <QTest>
#include <QAction>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace callsfixtures;

namespace {

// The recording, opened by the test, with the menu commands of its window at hand.
struct Recording : apptest::NightRecording {
    explicit Recording(const QByteArray& callsFile = {})
        : NightRecording(kRate, 0.01f, callsFile)
    {
    }
    void close() { closeAnswering(QMessageBox::Discard); }
};

} // namespace

TEST(NothingLost, TableValuesStayWithTheirCallsInBothDocuments)
{
    // What the sound document writes after a call was deleted: numbers with a gap.
    Recording r(callsFileOf(distinctCalls({1, 2, 4, 5})));
    SettingsStore& store = SettingsStore::standard();
    store.setValue(keyString(DefaultsKey::Saveardilon2Measurements), true);
    TableValues expected;
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        r.open();
        ASSERT_TRUE(r.doc->callMeasures().has_value());
        const TableValues computed = tableValues(*r.doc->callMeasures());
        if (cycle == 0) {
            expected = computed;
            for (size_t i = 1; i < expected.size(); ++i)
                ASSERT_NE(expected[i].first, expected[i - 1].first) << "the fixture's calls must differ";
        }
        expectSameValues(computed, expected);
        r.trigger(MainMenu::Command::SaveMeasurements);
        r.close();

        // The calls document reads the sound document's table, writes its own, and reads that.
        for (int reopen = 0; reopen < 2; ++reopen) {
            QZCallsDocument calls;
            QString error;
            ASSERT_TRUE(calls.readFromFile(r.callsPath, QStringLiteral("qzCalls"), &error));
            expectSameValues(tableValues(calls.callMeasures()), expected);
            ASSERT_TRUE(calls.saveardilon());
        }
    }
    store.remove(keyString(DefaultsKey::Saveardilon2Measurements));
}

TEST(NothingLost, AnUnreadableCallsFileIsNamedAndNotReplacedWithoutAsking)
{
    const QByteArray garbage = "not a list of calls\n";
    Recording r(garbage);
    {
        apptest::Answers answers({QMessageBox::Ok});
        r.open();
        ASSERT_EQ(answers.asked.size(), 1);
        EXPECT_TRUE(answers.asked[0].startsWith(QStringLiteral("The calls file “night.qzCalls” could not be read: ")))
            << answers.asked[0].toStdString();
    }
    EXPECT_FALSE(r.doc->callMeasures().has_value());
    r.doc->setCallMeasures(distinctCalls({1, 2, 3}));

    const QString replaceQuestion = QStringLiteral(
        "The calls file “night.qzCalls” could not be read. Do you want to replace it with the calls "
        "of this document?");
    {
        // Save Calls, and closing with Save: each asks first, and Cancel keeps the file.
        apptest::Answers answers({QMessageBox::Cancel});
        r.trigger(MainMenu::Command::SaveCalls);
        EXPECT_EQ(answers.asked, QStringList {replaceQuestion});
        EXPECT_FALSE(answers.details.value(0).isEmpty()) << "with the reason";
    }
    EXPECT_EQ(r.callsFile(), garbage);
    {
        apptest::Answers answers({QMessageBox::Save, QMessageBox::Cancel});
        r.doc->window()->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return answers.asked.size() >= 2; }, 10000))
            << "the calls question, then the replace question";
        ASSERT_EQ(answers.asked.size(), 2);
        EXPECT_EQ(answers.asked[1], replaceQuestion);
    }
    ASSERT_FALSE(r.controller.documents().isEmpty()) << "the document stays open";
    EXPECT_EQ(r.callsFile(), garbage);

    // Replace writes the calls, and from then on the file is ours.
    {
        apptest::Answers answers({QMessageBox::Yes});
        r.trigger(MainMenu::Command::SaveCalls);
        EXPECT_FALSE(r.doc->hasUnsavedCalls());
        EXPECT_EQ(answers.asked.size(), 1);
    }
    const auto saved = callsfile::read(r.callsPath);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->calls.size(), 3u);
    apptest::Answers none({QMessageBox::Cancel});
    ASSERT_TRUE(r.doc->saveqzCalls());
    EXPECT_FALSE(r.doc->hasUnsavedCalls());
    EXPECT_TRUE(none.asked.isEmpty());
    r.close();
}

TEST(NothingLost, CallsModelTakesPositionsThatCannotBeSamples)
{
    const float big = std::numeric_limits<float>::max();
    std::vector<CallMeasurements> calls = distinctCalls({1, 2, 3, 4});
    calls[0].callData.insert(QStringLiteral("Startsample"), big);
    calls[0].callData.insert(QStringLiteral("Sizesample"), big);
    calls[1].callData.insert(QStringLiteral("Startsample"), -big);
    calls[2].callData.insert(QStringLiteral("Startsample"), std::numeric_limits<float>::infinity());
    calls[3].callType = 3;
    SoundCallsModel model;
    model.setCallMeasures(calls);
    for (int64_t sample : {std::numeric_limits<int64_t>::min(), int64_t(0),
             std::numeric_limits<int64_t>::max()})
        EXPECT_FALSE(model.callTypeAtSample(sample).has_value()) << sample;
    // The ordinary call is still found.
    EXPECT_EQ(model.callTypeAtSample(2000 + 3 * 2500 + 10), 3);
    EXPECT_FALSE(CallRangeIndex::sampleRange(calls[0]).has_value());
    EXPECT_TRUE(CallRangeIndex::sampleRange(calls[3]).has_value());
}

TEST(FailureMessages, SavesThatFailSayWhichFileAndWhy)
{
    Recording r(callsFileOf(distinctCalls({1, 2, 3})));
    r.open();
    SettingsStore::standard().remove(keyString(DefaultsKey::Saveardilon2Measurements));
    const QByteArray before = r.callsFile();
    r.doc->setCallMeasures(distinctCalls({1, 2, 3, 4}));
    apptest::Answers* answering = nullptr;

    const struct {
        const char* name;
        std::function<void()> act;
        QString message; // how the message begins; the reason follows
    } cases[] = {
        {"Save Calls",
            [&] {
                r.trigger(MainMenu::Command::SaveCalls);
                EXPECT_TRUE(r.doc->hasUnsavedCalls()); // waits for the write
            },
            QStringLiteral("The calls file “night.qzCalls” could not be saved: ")},
        {"Save Measurements", [&] { r.trigger(MainMenu::Command::SaveMeasurements); },
            QStringLiteral("The measurement table “night.csv” could not be saved: ")},
        {"Save on closing",
            [&] {
                r.doc->window()->close();
                // The question, then the error; the window stays.
                EXPECT_TRUE(QTest::qWaitFor([&] { return answering->asked.size() >= 2; }, 10000));
            },
            QStringLiteral("The calls file “night.qzCalls” could not be saved: ")},
    };
    for (const auto& c : cases) {
        apptest::Answers answers({QMessageBox::Save, QMessageBox::Ok});
        answering = &answers;
        {
            testsupport::FileSizeLimit fullDisk(100);
            c.act();
        }
        const QString shown = answers.asked.value(answers.asked.size() - 1);
        EXPECT_TRUE(shown.startsWith(c.message)) << c.name << ": " << shown.toStdString();
        EXPECT_GT(shown.size(), c.message.size()) << c.name << ": with the reason";
        EXPECT_EQ(r.callsFile(), before) << c.name;
        EXPECT_FALSE(QFile::exists(r.dir.filePath(QStringLiteral("night.csv")))) << c.name;
    }
    ASSERT_FALSE(r.controller.documents().isEmpty());
    r.close();
}

TEST(NothingLost, CallsSavedInTheBackgroundLeaveLaterEditsUnsaved)
{
    Recording r(callsFileOf(distinctCalls({1, 2, 3})));
    r.open();
    r.doc->setCallMeasures(distinctCalls({1, 2, 3, 4}));
    r.trigger(MainMenu::Command::SaveCalls);
    // The save runs on from a copy of the calls; the window goes on with its own.
    EXPECT_TRUE(r.doc->companionFiles().isWritingCalls());
    r.doc->deleteCall(0);
    EXPECT_TRUE(r.doc->hasUnsavedCalls());
    EXPECT_FALSE(r.doc->companionFiles().isWritingCalls());
    const auto saved = callsfile::read(r.callsPath);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->calls.size(), 4u);

    // Saving again while a save runs: the later calls are the ones in the file.
    r.trigger(MainMenu::Command::SaveCalls);
    r.doc->deleteCall(0);
    r.trigger(MainMenu::Command::SaveCalls);
    EXPECT_FALSE(r.doc->hasUnsavedCalls());
    EXPECT_EQ(callsfile::read(r.callsPath)->calls.size(), 2u);
    r.close();
}
