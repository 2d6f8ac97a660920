// A calls file that a window never read is replaced only when the user says so: one another
// program writes beside a recording opened without one is told of, one the window left unread (the
// preference to ignore calls files) or found beside the name a Save As gave is asked about before
// Save Calls replaces it. The recording's window and a calls window of one file that save at once
// take turns: the second asks before it replaces the first's file, and keeps its own calls. The
// first write waits at the guard's gate right before its rename, as on a slow disk.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/QZCallsDocument.h"
#include "sound/AtomicFile.h"
#include "sound/SettingsStore.h"
#include "support/CallsFileGates.h"

#include <QApplication>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using testsupport::CallsFileGate;

namespace {

std::vector<CallMeasurements> threeCalls()
{
    return {apptest::makeCall(1, 1000), apptest::makeCall(2, 5000), apptest::makeCall(3, 9000)};
}

std::vector<float> startSamples(const std::vector<CallMeasurements>& calls)
{
    std::vector<float> starts;
    for (const CallMeasurements& call : calls)
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

std::vector<float> startsOnDisk(const QString& path)
{
    const auto contents = callsfile::read(path);
    return contents ? startSamples(contents->calls) : std::vector<float> {};
}

QByteArray theirCalls()
{
    return callsfile::encode({apptest::makeCall(1, 2000), apptest::makeCall(2, 15000)});
}

QString replaceQuestion(const char* name, bool changedHere)
{
    return changedHere
        ? QStringLiteral("The calls file “%1” was changed in another window since this window "
                         "read it. Do you want to replace it with the calls of this document?")
              .arg(QLatin1String(name))
        : QStringLiteral("The calls file “%1” was changed by another program since this window "
                         "read it. Do you want to replace it with the calls of this document?")
              .arg(QLatin1String(name));
}

// A file the window never read is not said to have been read.
QString neverReadReplaceQuestion(const char* name)
{
    return QStringLiteral("The calls file “%1” was written by another program, and this window "
                          "has not read it. Do you want to replace it with the calls of this "
                          "document?")
        .arg(QLatin1String(name));
}

QString readQuestion(const char* name, bool changedHere)
{
    return changedHere
        ? QStringLiteral(
            "The calls file “%1” was changed in another window. Do you want to read it?")
              .arg(QLatin1String(name))
        : QStringLiteral(
            "The calls file “%1” was changed by another program. Do you want to read it?")
              .arg(QLatin1String(name));
}

// Save Calls in the recording's window, as its menu command runs it; returns once the write
// and any question it asked have ended.
void saveCallsAndWait(apptest::NightRecording& r)
{
    r.trigger(MainMenu::Command::SaveCalls);
    EXPECT_TRUE(QTest::qWaitFor(
        [&r] {
            return !r.doc->companionFiles().isWritingCalls() && !QApplication::activeModalWidget();
        },
        20000));
    testsupport::processQueued();
}

} // namespace

TEST(NothingLostUnseenCallsFiles, ACallsFileWrittenBesideARecordingOpenedWithoutOneIsToldOf)
{
    apptest::NightRecording r(250000, 0.01f, QByteArray());
    r.open();
    ASSERT_NE(r.doc, nullptr);
    // Calls found here, not saved.
    r.doc->setCallMeasures(threeCalls());
    const QByteArray theirs = theirCalls();
    {
        apptest::Answers answers({QMessageBox::No, QMessageBox::Cancel});
        ASSERT_TRUE(atomicfile::write(r.callsPath, theirs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.asked.isEmpty(); }, 20000))
            << "the window never heard of the file";
        // Keep These Calls; then Save Calls asks before it replaces the other program's file.
        saveCallsAndWait(r);
        EXPECT_EQ(answers.asked,
            QStringList(
                {readQuestion("night.qzCalls", false), neverReadReplaceQuestion("night.qzCalls")}));
    }
    EXPECT_EQ(r.callsFile(), theirs);
    EXPECT_EQ(startSamples(*r.doc->callMeasures()), startSamples(threeCalls()));
    r.closeAnswering(QMessageBox::Discard);
}

TEST(NothingLostUnseenCallsFiles, SaveCallsAsksBeforeItReplacesACallsFileTheWindowNeverRead)
{
    const struct {
        const char* name;
        bool ignoreCallsFiles; // the file lies beside the recording as it opens
        bool savedAsBesideIt; // the sound is saved under another name, beside that one's file
    } cases[] = {
        {"calls files ignored", true, false},
        {"saved as beside a calls file", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray theirs = theirCalls();
        apptest::NightRecording r(250000, 0.01f, c.ignoreCallsFiles ? theirs : QByteArray());
        if (c.ignoreCallsFiles)
            SettingsStore::standard().setValue(QStringLiteral("MainSonaCallsIgnored"), true);
        QString error;
        r.doc = r.controller.openDocument(r.path, &error);
        ASSERT_NE(r.doc, nullptr) << error.toStdString();
        apptest::waitForLoad(*r.doc);
        EXPECT_FALSE(r.doc->callMeasures().has_value());
        QString callsPath = r.callsPath;
        if (c.savedAsBesideIt) {
            // The user agreed to replace "other.wav" only; "other.qzCalls" lies beside it.
            callsPath = r.dir.filePath(QStringLiteral("other.qzCalls"));
            ASSERT_TRUE(atomicfile::write(callsPath, theirs));
            const QString other = r.dir.filePath(QStringLiteral("other.wav"));
            ASSERT_TRUE(atomicfile::write(other, QByteArray("an older recording")));
            ASSERT_TRUE(r.doc->saveToFile(other, r.doc->fileType(), &error)) << error.toStdString();
        }
        r.doc->setCallMeasures(threeCalls());
        {
            apptest::Answers answers({QMessageBox::Cancel});
            saveCallsAndWait(r);
            EXPECT_EQ(answers.asked,
                QStringList {neverReadReplaceQuestion(
                    c.savedAsBesideIt ? "other.qzCalls" : "night.qzCalls")});
        }
        EXPECT_EQ(testsupport::readBytes(callsPath), theirs);
        {
            // Replace: the user's word.
            apptest::Answers answers({QMessageBox::Yes});
            saveCallsAndWait(r);
            EXPECT_EQ(answers.asked.size(), 1);
        }
        EXPECT_EQ(startsOnDisk(callsPath), startSamples(threeCalls()));
        r.closeAnswering(QMessageBox::Discard);
        SettingsStore::standard().remove(QStringLiteral("MainSonaCallsIgnored"));
    }
}

TEST(NothingLostUnseenCallsFiles, TheRecordingsWindowAndACallsWindowSavingAtOnceTakeTurns)
{
    const struct {
        const char* name;
        bool soundFirst; // the recording's window renames first
    } cases[] = {
        {"the recording's window first", true},
        {"the calls window first", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CallMeasurements> opened = threeCalls();
        apptest::NightRecording r(250000, 0.01f, callsfile::encode(opened));
        r.open();
        ASSERT_NE(r.doc, nullptr);
        QString error;
        QPointer<QZCallsDocument> calls = r.controller.openCallsDocument(r.callsPath, &error);
        ASSERT_TRUE(calls) << error.toStdString();
        ASSERT_EQ(calls->callMeasures().size(), opened.size());
        // Both edited: the first call deleted in the recording's window, the last in the other.
        r.doc->deleteCall(0);
        const std::vector<float> soundCalls = startSamples(*r.doc->callMeasures());
        calls->windowController()->callTable()->selectRow(2);
        calls->deleteSelectedCalls();
        ASSERT_EQ(calls->callMeasures().size(), opened.size() - 1);
        ASSERT_TRUE(calls->isEdited());
        const std::vector<float> windowCalls = startSamples(calls->callMeasures());
        ASSERT_NE(soundCalls, windowCalls);

        // The loser is asked whether to replace the winner's file (no), then whether to read it
        // (Keep These Calls).
        QStringList asked;
        {
            apptest::Answers answers({QMessageBox::Cancel, QMessageBox::No});
            CallsFileGate rename(CallsFileGate::At::Rename, r.callsPath);
            CallsFileGate turn(CallsFileGate::At::TurnWait, r.callsPath, false);
            // The second save starts once the first waits at its rename; the first renames once
            // the second waits for its turn (or, were there none, reaches the rename too).
            QTimer steps;
            bool secondStarted = false;
            QObject::connect(&steps, &QTimer::timeout, &steps, [&] {
                if (!secondStarted && rename.reached() > 0) {
                    secondStarted = true;
                    if (c.soundFirst)
                        QTimer::singleShot(0, calls.data(), [&calls] { calls->save(); });
                    else
                        QTimer::singleShot(0, r.doc, [&r] { r.doc->saveqzCalls(); });
                }
                if (secondStarted && (turn.reached() > 0 || rename.reached() > 1))
                    rename.release();
            });
            steps.start(2);
            if (c.soundFirst)
                r.doc->saveqzCalls();
            else
                calls->save();
            ASSERT_TRUE(QTest::qWaitFor([&] { return answers.asked.size() >= 2; }, 20000))
                << answers.asked.join(u'|').toStdString() << " rename " << rename.reached()
                << " turn " << turn.reached() << " started " << secondStarted;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !r.doc->companionFiles().isWritingCalls() && !calls->isWorking()
                        && !QApplication::activeModalWidget();
                },
                20000));
            testsupport::processQueued();
            asked = answers.asked;
        }
        EXPECT_EQ(asked,
            QStringList(
                {replaceQuestion("night.qzCalls", true), readQuestion("night.qzCalls", true)}));
        // The winner's calls on disk; the loser's still shown, unsaved.
        EXPECT_EQ(startsOnDisk(r.callsPath), c.soundFirst ? soundCalls : windowCalls);
        EXPECT_EQ(startSamples(*r.doc->callMeasures()), soundCalls);
        EXPECT_EQ(startSamples(calls->callMeasures()), windowCalls);
        if (c.soundFirst)
            EXPECT_TRUE(calls->isEdited());
        else
            EXPECT_TRUE(r.doc->hasUnsavedCalls());
        calls->setEdited(false);
        calls->close();
        r.closeAnswering(QMessageBox::Discard);
    }
}
