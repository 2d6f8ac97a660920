// A calls document at work while its calls are read from its file in a job (Revert, or the file
// changed on disk by another program): Save, Save As, Delete, Paste and Clear Call Starts are
// refused with a word, Close and Quit wait for the read; the calls file keeps its calls, and once
// the read has ended the document holds them. A read that ended as the document closed installs nothing and says nothing.
#include "CallsDocumentTestSupport.h"

#include "app/DocumentAtWorkSupport.h"

#include "app/AppDelegate.h"
#include "app/SoundDocController.h"
#include "calls/CallsFile.h"
#include "framework/ProgressController.h"
#include "framework/core/DocumentJobs.h"
#include "sound/AtomicFile.h"
#include "sound/SettingsStore.h"
#include "support/CallsFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using testsupport::readBytes;

namespace {

// Calls from `firstSample` on whose calls file is just large enough to be read in a job: long
// curves make few calls of a megabyte.
std::vector<CallMeasurements> largeCalls(float firstSample)
{
    constexpr int kPoints = 120;
    const auto make = [firstSample](int count) {
        std::vector<CallMeasurements> calls
            = callsfixtures::distinctCalls(callsfixtures::numbersUpTo(count));
        for (CallMeasurements& call : calls) {
            call.set(CallValue::Startsample, call.value(CallValue::Startsample) + firstSample);
            const float last = call.callData.value(CallMeasurements::freqKey(10));
            for (int k = 11; k <= kPoints; ++k) {
                call.callData.insert(CallMeasurements::timeKey(k), 0.1f * float(k));
                call.callData.insert(CallMeasurements::freqKey(k), last - 0.01f * float(k));
            }
        }
        return calls;
    };
    const qsizetype perTen
        = callsfile::encode(make(20)).size() - callsfile::encode(make(10)).size();
    return make(int(QZCallsDocument::backgroundReadMinimumBytes * 10 / perTen) + 10);
}

std::vector<float> startSamples(const std::vector<CallMeasurements>& calls)
{
    std::vector<float> starts;
    for (const CallMeasurements& call : calls)
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

ProgressController* readingSheet()
{
    for (ProgressController* sheet : testsupport::shownWindows<ProgressController>())
        if (sheet->message() == QStringLiteral("Opening calls ..."))
            return sheet;
    return nullptr;
}

// Presses `key` where the user's keys go while the sheet shows: on the sheet.
void pressOnSheet(QKeyCombination key)
{
    ProgressController* sheet = readingSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->activateWindow();
    QApplication::setActiveWindow(sheet);
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != sheet)
        target = sheet;
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
}

// Chooses the item `text` of the calls window's Edit menu, as a click on it does.
void chooseEditItem(QZCallsDocument& doc, const QString& text)
{
    QAction* chosen = nullptr;
    for (QAction* menu : doc.window()->menuBar()->actions())
        if (menu->menu() && menu->text().remove(u'&') == QStringLiteral("Edit"))
            for (QAction* item : menu->menu()->actions())
                if (item->text() == text)
                    chosen = item;
    ASSERT_NE(chosen, nullptr) << text.toStdString();
    ASSERT_TRUE(chosen->isEnabled());
    chosen->trigger();
}

enum class Read { Revert, ChangedOnDisk };

// The program with night.qzCalls open in its window, and a read of its calls held at the gate:
// a Revert after a call was deleted, or a read of the file that another program replaced.
struct ReadingDocument {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("night.qzCalls"));
    AppDelegate delegate {SettingsStore::standard()};
    QPointer<QZCallsDocument> doc;
    // What the file holds while the read runs, and the calls the document holds once it ends.
    QByteArray fileBytes;
    std::vector<CallMeasurements> fileCalls;
    std::optional<atwork::JobGate> gate;

    explicit ReadingDocument(Read read)
    {
        std::vector<CallMeasurements> opened = largeCalls(0);
        EXPECT_TRUE(callsfile::write(path, opened));
        delegate.applicationWillFinishLaunching();
        QString error;
        doc = delegate.docController()->openCallsDocument(path, &error);
        EXPECT_TRUE(doc) << error.toStdString();
        if (!doc)
            return;
        EXPECT_TRUE(QTest::qWaitFor([] { return !readingSheet(); }, 20000));
        fileCalls = opened;
        if (read == Read::Revert) {
            // A call deleted as the user deletes one (its row clicked, Delete), then put back by
            // Revert.
            QTableView* table = doc->windowController()->callTable();
            EXPECT_TRUE(testsupport::waitForKeyboard(*doc->window()));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                table->visualRect(doc->model()->index(1, 0)).center());
            QTest::keyClick(table, Qt::Key_Delete);
            EXPECT_EQ(doc->callMeasures().size(), opened.size() - 1);
            EXPECT_TRUE(doc->isEdited());
            selectAndCopyFirstRow();
            gate.emplace();
            EXPECT_TRUE(doc->revertToSaved());
        } else {
            selectAndCopyFirstRow();
            gate.emplace();
            fileCalls = largeCalls(500);
            EXPECT_TRUE(atomicfile::write(path, callsfile::encode(fileCalls)));
        }
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return gate->heldCount() > 0 && readingSheet(); }, 10000));
        fileBytes = readBytes(path);
    }
    ~ReadingDocument()
    {
        gate.reset();
        if (doc) {
            doc->setEdited(false);
            doc->close();
        }
        testsupport::processQueued();
    }
    // The first row clicked and copied (Ctrl+C): Delete and Paste have something to work on.
    void selectAndCopyFirstRow()
    {
        QTableView* table = doc->windowController()->callTable();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
            table->visualRect(doc->model()->index(0, 0)).center());
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        EXPECT_TRUE(doc->selectedCall().isCallSelected());
    }
    void endRead()
    {
        gate->release();
        EXPECT_TRUE(QTest::qWaitFor([] { return !readingSheet(); }, 20000));
        testsupport::processQueued();
    }
};

} // namespace

TEST(DocumentAtWorkWhileCallsAreRead, SavesAndEditsAreRefusedWithAWordAndTheReadCallsAreInstalled)
{
    const struct {
        const char* name;
        QKeyCombination key;
        QString notDone;
        // The item of the window's Edit menu chosen instead of a key.
        const char* editItem = nullptr;
    } commands[] = {
        {"Save", QKeyCombination(Qt::ControlModifier, Qt::Key_S),
            QStringLiteral("The calls were not saved.")},
        {"Save As", QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S),
            QStringLiteral("The calls were not saved.")},
        {"Delete", QKeyCombination(Qt::Key_Delete), QStringLiteral("The calls were not deleted.")},
        {"Paste", QKeyCombination(Qt::ControlModifier, Qt::Key_V),
            QStringLiteral("The calls were not pasted.")},
        {"Clear Call Starts", QKeyCombination(),
            QStringLiteral("The call starts were not cleared."), "Clear Call Starts"},
    };
    const QString why = QStringLiteral(
        "The calls of “night.qzCalls” are being read from its file. Try again once the read has "
        "ended.");
    for (const Read read : {Read::Revert, Read::ChangedOnDisk}) {
        SCOPED_TRACE(read == Read::Revert ? "during a Revert" : "during a read of a changed file");
        ReadingDocument d(read);
        ASSERT_TRUE(d.doc);
        bool dialogShown = false;
        QTimer dialogs;
        QObject::connect(&dialogs, &QTimer::timeout, [&dialogShown] {
            for (QFileDialog* dialog : testsupport::shownWindows<QFileDialog>()) {
                dialogShown = true;
                dialog->reject();
            }
        });
        dialogs.start(5);
        testsupport::MessageBoxAnswers answers({QMessageBox::Ok});
        for (const auto& command : commands) {
            SCOPED_TRACE(command.name);
            const qsizetype before = answers.asked.size();
            if (command.editItem)
                chooseEditItem(*d.doc, QString::fromUtf8(command.editItem));
            else
                pressOnSheet(command.key);
            ASSERT_TRUE(QTest::qWaitFor(
                [&answers, before] { return answers.asked.size() > before; }, 10000));
            EXPECT_EQ(answers.asked.mid(before), QStringList {command.notDone});
            EXPECT_EQ(answers.details.mid(before), QStringList {why});
            EXPECT_FALSE(dialogShown);
            EXPECT_EQ(readBytes(d.path), d.fileBytes);
            EXPECT_TRUE(d.gate->heldCount() > 0);
        }

        d.endRead();
        EXPECT_EQ(startSamples(d.doc->callMeasures()), startSamples(d.fileCalls));
        EXPECT_FALSE(d.doc->isEdited());
        EXPECT_EQ(readBytes(d.path), d.fileBytes);
        EXPECT_EQ(answers.asked.size(), qsizetype(std::size(commands)))
            << answers.asked.join(u'|').toStdString();
        EXPECT_EQ(QDir(d.dir.path()).entryList(QDir::Files),
            QStringList {QStringLiteral("night.qzCalls")});
    }
}

TEST(DocumentAtWorkWhileCallsAreRead, CloseWaitsForTheReadThenClosesWithoutAQuestion)
{
    for (const Read read : {Read::Revert, Read::ChangedOnDisk}) {
        SCOPED_TRACE(read == Read::Revert ? "during a Revert" : "during a read of a changed file");
        ReadingDocument d(read);
        ASSERT_TRUE(d.doc);
        testsupport::MessageBoxAnswers answers({QMessageBox::Cancel});
        pressOnSheet(QKeyCombination(Qt::ControlModifier, Qt::Key_W));
        testsupport::processQueued();
        // The question would be about calls that the read is about to replace: it waits.
        EXPECT_TRUE(d.doc);
        EXPECT_TRUE(d.doc && d.doc->window()->isVisible());
        EXPECT_TRUE(answers.asked.isEmpty());

        d.endRead();
        // The document holds what its file holds, so it closes without asking.
        EXPECT_TRUE(QTest::qWaitFor([&d] { return d.doc.isNull(); }, 10000));
        EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(u'|').toStdString();
        EXPECT_EQ(readBytes(d.path), d.fileBytes);
        EXPECT_FALSE(d.delegate.docController()->hasOpenDocuments());
    }
}

TEST(DocumentAtWorkWhileCallsAreRead, QuitWaitsForTheReadThenQuitsWithoutAQuestion)
{
    for (const Read read : {Read::Revert, Read::ChangedOnDisk}) {
        SCOPED_TRACE(read == Read::Revert ? "during a Revert" : "during a read of a changed file");
        ReadingDocument d(read);
        ASSERT_TRUE(d.doc);
        testsupport::MessageBoxAnswers answers({QMessageBox::Cancel});
        bool waited = false;
        const int status = testsupport::runApplication([&] {
            pressOnSheet(QKeyCombination(Qt::ControlModifier, Qt::Key_Q));
            // Once the command the key led to has run: the program still waits for the read.
            QTimer::singleShot(0, qApp, [&] {
                waited = d.doc && !d.delegate.isQuitting() && answers.asked.isEmpty();
                d.gate->release();
            });
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(waited);
        EXPECT_TRUE(d.delegate.isQuitting());
        EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(u'|').toStdString();
        EXPECT_FALSE(d.delegate.docController()->hasOpenDocuments());
        EXPECT_EQ(readBytes(d.path), d.fileBytes);
    }
}

TEST(DocumentAtWorkWhileCallsAreRead, AReadThatEndsAsTheDocumentClosesIsNotTaken)
{
    // The file is spoilt by another program while the Revert waits; its read has ended, but its
    // result has not arrived, when the document closes.
    ReadingDocument d(Read::Revert);
    ASSERT_TRUE(d.doc);
    const QByteArray spoilt("<?xml version=\"1.0\"?><plist><dict>");
    testsupport::writeBytes(d.path, spoilt);
    testsupport::MessageBoxAnswers answers({QMessageBox::Ok});
    d.gate->release();
    ASSERT_TRUE(DocumentJobs::sharedPool().waitForDone(20000));
    d.doc->setEdited(false);
    d.doc->close();
    EXPECT_TRUE(QTest::qWaitFor([&d] { return d.doc.isNull(); }, 10000));
    testsupport::processQueued();
    // Nothing is said about the file of a document that is gone.
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(u'|').toStdString();
    EXPECT_EQ(readBytes(d.path), spoilt);
}
