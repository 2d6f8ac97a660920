// A calls window whose file another program changed knows it: without changes of its own it shows
// the file's calls, with them it asks (Read or Keep These Calls), and a save asks before it
// replaces the newer file. Its own saves and a removed file are no such change.
#include "CallsDocumentTestSupport.h"

#include "calls/CallsFile.h"
#include "calls/WatchedFile.h"
#include "sound/AtomicFile.h"
#include "support/CallsFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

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
    void clickRow(int row)
    {
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {},
            table()->visualRect(doc->model()->index(row, 0)).center());
    }
    // `key` pressed where the window's keys go, once it has the keyboard again.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        doc->window()->activateWindow();
        ASSERT_TRUE(testsupport::waitForKeyboard(*doc->window()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        testsupport::processQueued();
    }
    // The last row clicked and deleted (Delete); the calls the window then holds.
    std::vector<CallMeasurements> deleteLastRow()
    {
        clickRow(int(opened.size()) - 1);
        press(Qt::Key_Delete, {});
        EXPECT_TRUE(doc->isEdited());
        return std::vector<CallMeasurements>(opened.begin(), opened.end() - 1);
    }
    // Runs `change`, which changes the file in a way that must leave the window as it is, and
    // waits until the window has heard of it.
    void changeUnheeded(const std::function<void()>& change)
    {
        WatchedFile watch;
        watch.setPath(path);
        QSignalSpy changed(&watch, &WatchedFile::changed);
        change();
        EXPECT_TRUE(changed.count() > 0 || changed.wait(10000));
        testsupport::processQueued();
        QTest::qWait(200); // a wait for a read or a question that must not come
    }
};

// Calls another program writes: the five calls moved 100 samples on, the third one left out.
std::vector<CallMeasurements> callsOfAnotherProgram()
{
    std::vector<CallMeasurements> calls
        = callsfixtures::distinctCalls(callsfixtures::numbersUpTo(5), 2600.0f);
    calls.erase(calls.begin() + 2);
    return calls;
}

const QString kChangedByAnotherProgram = QStringLiteral(
    "The calls file “night.qzCalls” was changed by another program. Do you want to read it?");
const QString kReplaceNewer = QStringLiteral(
    "The calls file “night.qzCalls” was changed by another program since this window read it. Do "
    "you want to replace it with the calls of this document?");

} // namespace

TEST(NothingLostCallsFileChangedOnDisk, TheWindowReadsTheFileAgainOrAsksFirstWithChangesOfItsOwn)
{
    const std::vector<CallMeasurements> theirs = callsOfAnotherProgram();
    const struct {
        const char* name;
        bool changesHere;
        QList<QMessageBox::StandardButton> answers;
        QStringList asked;
        bool read; // the window then shows the file's calls
    } cases[] = {
        {"no changes here", false, {QMessageBox::Cancel}, {}, true},
        {"changes here, Read", true, {QMessageBox::Yes}, {kChangedByAnotherProgram}, true},
        {"changes here, Keep These Calls", true, {QMessageBox::No}, {kChangedByAnotherProgram},
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallsWindow w;
        ASSERT_TRUE(w.doc);
        const std::vector<CallMeasurements> mine = c.changesHere ? w.deleteLastRow() : w.opened;
        Answers answers(c.answers);
        const QByteArray bytes = callsfile::encode(theirs);
        ASSERT_TRUE(atomicfile::write(w.path, bytes));
        if (c.changesHere)
            EXPECT_TRUE(QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 10000));
        if (c.read) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return startSamples(w.doc->callMeasures()) == startSamples(theirs); },
                10000));
            EXPECT_EQ(w.table()->model()->rowCount(), int(theirs.size()));
            EXPECT_FALSE(w.doc->isEdited());
        } else {
            testsupport::processQueued();
            EXPECT_EQ(startSamples(w.doc->callMeasures()), startSamples(mine));
            EXPECT_TRUE(w.doc->isEdited());
        }
        testsupport::processQueued();
        EXPECT_EQ(answers.asked, c.asked);
        EXPECT_EQ(readBytes(w.path), bytes);
        if (c.read)
            continue;
        // Removed after that: nothing to read or say, and the calls here stay.
        w.changeUnheeded([&w] { EXPECT_TRUE(QFile::remove(w.path)); });
        EXPECT_EQ(answers.asked, c.asked);
        EXPECT_EQ(startSamples(w.doc->callMeasures()), startSamples(mine));
    }
}

TEST(NothingLostCallsFileChangedOnDisk, ASaveOverTheNewerFileAsksEveryTime)
{
    CallsWindow w;
    ASSERT_TRUE(w.doc);
    const std::vector<CallMeasurements> mine = w.deleteLastRow();
    Answers answers({QMessageBox::No, QMessageBox::Cancel, QMessageBox::Yes});
    const QByteArray theirs = callsfile::encode(callsOfAnotherProgram());
    ASSERT_TRUE(atomicfile::write(w.path, theirs));
    ASSERT_TRUE(QTest::qWaitFor([&answers] { return !answers.asked.isEmpty(); }, 10000));
    testsupport::processQueued();
    // The same calls written again by that program are no news.
    w.changeUnheeded([&] { EXPECT_TRUE(atomicfile::write(w.path, theirs)); });
    EXPECT_EQ(answers.asked, QStringList {kChangedByAnotherProgram});

    // Cancel: the newer file stays. Asked again, Replace: the calls of the window are written.
    w.press(Qt::Key_S);
    EXPECT_EQ(answers.asked, (QStringList {kChangedByAnotherProgram, kReplaceNewer}));
    EXPECT_EQ(readBytes(w.path), theirs);
    EXPECT_TRUE(w.doc->isEdited());
    w.press(Qt::Key_S);
    EXPECT_EQ(
        answers.asked, (QStringList {kChangedByAnotherProgram, kReplaceNewer, kReplaceNewer}));
    EXPECT_FALSE(w.doc->isEdited());
    const auto written = callsfile::read(w.path);
    ASSERT_TRUE(written);
    EXPECT_EQ(startSamples(written->calls), startSamples(mine));

    // That save is the window's own: it is not read again, nor asked about.
    QTest::qWait(200);
    testsupport::processQueued();
    EXPECT_EQ(answers.asked.size(), 3) << answers.asked.join(u'|').toStdString();
}

TEST(NothingLostCallsFileChangedOnDisk, OwnSavesAndARemovedFileAreNoChangeToRead)
{
    const struct {
        const char* name;
        bool removed; // else saved with a call deleted
    } cases[] = {
        {"saved here", false},
        {"removed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallsWindow w;
        ASSERT_TRUE(w.doc);
        Answers answers({QMessageBox::Cancel});
        std::vector<CallMeasurements> kept = w.opened;
        w.changeUnheeded([&] {
            if (c.removed) {
                EXPECT_TRUE(QFile::remove(w.path));
            } else {
                kept = w.deleteLastRow();
                w.press(Qt::Key_S);
            }
            // A row chosen since stays chosen: the window did not read the file again.
            w.clickRow(2);
        });
        EXPECT_EQ(w.table()->selectionModel()->selectedRows().size(), 1);
        EXPECT_TRUE(w.table()->selectionModel()->isRowSelected(2));
        EXPECT_EQ(startSamples(w.doc->callMeasures()), startSamples(kept));
        EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(u'|').toStdString();

        // Ctrl+S writes the calls of the window without a question.
        w.press(Qt::Key_S);
        EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(u'|').toStdString();
        const auto written = callsfile::read(w.path);
        ASSERT_TRUE(written);
        EXPECT_EQ(startSamples(written->calls), startSamples(kept));
    }
}

TEST(NothingLostCallsFileChangedOnDisk, AChangeMadeWhileTheQuestionIsOpenIsAskedAboutToo)
{
    CallsWindow w;
    ASSERT_TRUE(w.doc);
    w.deleteLastRow();
    // The other program writes again while the first question is open; the user keeps the calls.
    std::vector<CallMeasurements> later = callsOfAnotherProgram();
    later.pop_back();
    QStringList asked;
    testsupport::onNextMessageBox([&](QMessageBox& box) {
        asked << box.text();
        EXPECT_TRUE(atomicfile::write(w.path, callsfile::encode(later)));
        // Heard while the question is open.
        QTest::qWait(200);
        box.button(QMessageBox::No)->click();
    });
    ASSERT_TRUE(atomicfile::write(w.path, callsfile::encode(callsOfAnotherProgram())));
    ASSERT_TRUE(QTest::qWaitFor([&asked] { return !asked.isEmpty(); }, 10000));

    // Then the newer file is asked about (Read), and the window shows it.
    Answers answers({QMessageBox::Yes});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return startSamples(w.doc->callMeasures()) == startSamples(later); }, 10000));
    EXPECT_EQ(asked, QStringList {kChangedByAnotherProgram});
    EXPECT_EQ(answers.asked, QStringList {kChangedByAnotherProgram});
    EXPECT_FALSE(w.doc->isEdited());
}
