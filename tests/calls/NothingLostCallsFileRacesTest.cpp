// A calls window whose file another program writes while the window saves or looks at a change:
// a file written after the save began is never replaced without a question, however late it
// came, and a file still being written is read once it is whole, not reported as unreadable. The
// other program writes while the window's job waits at the guard's gate, never raced against it.
#include "CallsDocumentTestSupport.h"

#include "calls/CallsFile.h"
#include "sound/AtomicFile.h"
#include "support/CallsFileGates.h"
#include "support/CallsFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::CallsFileGate;
using testsupport::readBytes;

namespace {

using Answers = testsupport::MessageBoxAnswers;

std::vector<float> startSamples(const std::vector<CallMeasurements>& calls)
{
    std::vector<float> starts;
    for (const CallMeasurements& call : calls)
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

// night.qzCalls with five calls, open in its window.
struct CallsWindow {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("night.qzCalls"));
    std::vector<CallMeasurements> opened
        = callsfixtures::distinctCalls(callsfixtures::numbersUpTo(5));
    QPointer<QZCallsDocument> doc;

    CallsWindow()
    {
        EXPECT_TRUE(callsfile::write(path, opened));
        QString error;
        doc = callsdoctest::openShown(path, &error);
        EXPECT_TRUE(doc) << error.toStdString();
        if (doc)
            EXPECT_TRUE(testsupport::waitForKeyboard(*doc->window()));
        // The window's own file has settled on disk.
        QTest::qWait(350);
    }
    ~CallsWindow()
    {
        if (doc) {
            doc->setEdited(false);
            doc->close();
        }
        testsupport::processQueued();
    }
    QTableView* table() const { return doc->windowController()->callTable(); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        doc->window()->activateWindow();
        ASSERT_TRUE(testsupport::waitForKeyboard(*doc->window()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    }
    // The last row clicked and deleted; the calls the window then holds.
    std::vector<CallMeasurements> deleteLastRow()
    {
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
            table()->visualRect(doc->model()->index(int(opened.size()) - 1, 0)).center());
        press(Qt::Key_Delete, {});
        testsupport::processQueued();
        EXPECT_TRUE(doc->isEdited());
        return std::vector<CallMeasurements>(opened.begin(), opened.end() - 1);
    }
};

// Two calls of another program.
std::vector<CallMeasurements> theirCalls()
{
    return callsfixtures::distinctCalls(callsfixtures::numbersUpTo(2), 2600.0f);
}

const QString kReplaceNewer = QStringLiteral(
    "The calls file “night.qzCalls” was changed by another program since this window read it. Do "
    "you want to replace it with the calls of this document?");

} // namespace

TEST(NothingLostCallsFileRaces, AFileWrittenWhileTheWindowSavesIsReplacedOnlyWhenTheUserSaysSo)
{
    const struct {
        const char* name;
        QMessageBox::StandardButton answer;
        bool replaced;
    } cases[] = {
        {"Cancel", QMessageBox::Cancel, false},
        {"Replace", QMessageBox::Yes, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallsWindow w;
        ASSERT_TRUE(w.doc);
        const std::vector<CallMeasurements> mine = w.deleteLastRow();
        const QByteArray theirs = callsfile::encode(theirCalls());
        {
            // Ctrl+S: the save's job has its bytes ready and waits before it looks at the file;
            // the other program writes then, while the window turns its event loop.
            CallsFileGate gate(CallsFileGate::At::Compare, w.path);
            Answers answers({c.answer});
            QTimer otherProgram;
            QObject::connect(&otherProgram, &QTimer::timeout, &otherProgram, [&] {
                if (!gate.reached())
                    return;
                otherProgram.stop();
                EXPECT_TRUE(atomicfile::write(w.path, theirs));
                gate.release();
            });
            otherProgram.start(5);
            w.press(Qt::Key_S);
            ASSERT_TRUE(gate.waitReached());
            ASSERT_TRUE(QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 10000));
            ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.doc->isWorking(); }, 10000));
            EXPECT_EQ(answers.asked, QStringList {kReplaceNewer});
        }
        EXPECT_EQ(w.doc->isEdited(), !c.replaced);
        if (!c.replaced) {
            EXPECT_EQ(readBytes(w.path), theirs);
            continue;
        }
        const auto written = callsfile::read(w.path);
        ASSERT_TRUE(written);
        EXPECT_EQ(startSamples(written->calls), startSamples(mine));
    }
}

TEST(NothingLostCallsFileRaces, AFileStillBeingWrittenIsReadOnceItIsWhole)
{
    // Another program rewrites the file in place in two writes; the window's look at the change
    // starts between them.
    const QByteArray theirs = callsfile::encode(theirCalls());
    const struct {
        const char* name;
        qsizetype firstPart;
    } cases[] = {
        {"emptied first", 0},
        {"half first", theirs.size() / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallsWindow w;
        ASSERT_TRUE(w.doc);
        Answers answers({QMessageBox::Ok});
        {
            QFile file(w.path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(theirs.left(c.firstPart)), c.firstPart);
            ASSERT_TRUE(file.flush());
            // The window saw the file change while it was still being written: it waits.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return w.doc->fileGuard().isWaitingToSettle(); }, 10000));
            ASSERT_EQ(file.write(theirs.mid(c.firstPart)), theirs.size() - c.firstPart);
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return startSamples(w.doc->callMeasures()) == startSamples(theirCalls()); },
            20000));
        QTest::qWait(300);
        testsupport::processQueued();
        EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(u'|').toStdString();
        EXPECT_FALSE(w.doc->isEdited());
    }
}

TEST(NothingLostCallsFileRaces, ADeleteWhileTheSaveWritesIsRefusedAndTheSavedCallsStay)
{
    CallsWindow w;
    ASSERT_TRUE(w.doc);
    const std::vector<CallMeasurements> mine = w.deleteLastRow();
    QTest::mouseClick(w.table()->viewport(), Qt::LeftButton, {},
        w.table()->visualRect(w.doc->model()->index(0, 0)).center());
    QStringList told;
    {
        // Ctrl+S, and Delete while the save's job waits with the calls it copied.
        CallsFileGate gate(CallsFileGate::At::Compare, w.path);
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, &user, [&] {
            for (QMessageBox* box : testsupport::shownWindows<QMessageBox>())
                if (!box->property("answered").toBool()) {
                    box->setProperty("answered", true);
                    told << box->text();
                    box->accept();
                }
            if (!gate.reached() || w.doc->callMeasures().size() != mine.size() || !told.isEmpty())
                return;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
            QTimer::singleShot(200, &user, [&gate] { gate.release(); });
        });
        user.start(5);
        w.press(Qt::Key_S);
        ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.doc->isWorking(); }, 10000));
        testsupport::processQueued();
    }
    EXPECT_EQ(told, QStringList {QStringLiteral("The calls were not deleted.")});
    EXPECT_EQ(startSamples(w.doc->callMeasures()), startSamples(mine));
    EXPECT_FALSE(w.doc->isEdited());
    const auto written = callsfile::read(w.path);
    ASSERT_TRUE(written);
    EXPECT_EQ(startSamples(written->calls), startSamples(mine));
}
