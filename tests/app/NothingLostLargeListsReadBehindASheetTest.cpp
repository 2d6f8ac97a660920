// A large calls file opened in a window of its own is read in a job: the event loop keeps turning
// behind the "Opening calls ..." sheet, then the window shows every call of the file. A large
// hostile list is refused with its message and opens no window; a small file opens at once.
#include "AppTestSupport.h"
#include "DocumentAtWorkSupport.h"

#include "calls/CallsFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/QZCallsDocument.h"
#include "framework/ProgressController.h"

#include "fuzz/tools/HostilePlists.h"

#include <QApplication>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

bool openingSheetShows()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<ProgressController*>(w))
            if (sheet->isVisible() && sheet->message() == QStringLiteral("Opening calls ..."))
                return true;
    return false;
}

bool anyCallsWindowShows()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CallsDocumentWindow*>(w) && w->isVisible())
            return true;
    return false;
}

// Calls 1 … count, each 1000 samples on from the one before.
std::vector<CallMeasurements> numberedCalls(int count)
{
    std::vector<CallMeasurements> calls;
    for (int k = 0; k < count; ++k)
        calls.push_back(apptest::makeCall(k + 1, float(1000 * k)));
    return calls;
}

// Enough calls for a file from the size on that is read in a job.
int largeCallCount()
{
    const qsizetype hundred = callsfile::encode(numberedCalls(200)).size()
        - callsfile::encode(numberedCalls(100)).size();
    return int(QZCallsDocument::backgroundReadMinimumBytes * 100 / hundred) + 200;
}

// numberedCalls(count), written as a calls file at `path`.
std::vector<CallMeasurements> writeCalls(const QString& path, int count)
{
    std::vector<CallMeasurements> calls = numberedCalls(count);
    EXPECT_TRUE(callsfile::write(path, calls));
    return calls;
}

// What happened while the open ran: the turns of the event loop, whether the sheet showed, and
// whether the read was held at the gate until the loop had turned with the sheet up.
struct Meanwhile {
    int ticks = 0;
    bool sheetSeen = false;
    bool heldWhileSheetShowed = false;
};

// Opens `path` as a calls document with the documents' jobs held at a gate; the gate opens on a
// turn of the event loop that sees the sheet and the held read.
QZCallsDocument* openHeld(
    SoundDocController& controller, const QString& path, QString* error, Meanwhile* meanwhile)
{
    atwork::JobGate gate;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
        ++meanwhile->ticks;
        const bool sheet = openingSheetShows();
        meanwhile->sheetSeen = meanwhile->sheetSeen || sheet;
        if (sheet && gate.heldCount() > 0 && !gate.isOpen()) {
            meanwhile->heldWhileSheetShowed = true;
            gate.release();
        }
    });
    ticker.start();
    QZCallsDocument* doc = controller.openCallsDocument(path, error);
    ticker.stop();
    return doc;
}

std::vector<float> startSamples(const std::vector<CallMeasurements>& calls)
{
    std::vector<float> out;
    for (const CallMeasurements& c : calls)
        out.push_back(c.callData.value(QStringLiteral("Startsample")));
    return out;
}

void waitForNoSheet()
{
    EXPECT_TRUE(QTest::qWaitFor([] { return !openingSheetShows(); }, 10000));
}

} // namespace

TEST(NothingLostLargeListsReadBehindASheet, ALargeCallsFileOpensWhileTheEventLoopTurns)
{
    const int large = largeCallCount();
    const struct {
        const char* name;
        int calls;
        bool inAJob;
    } cases[] = {
        {"small", 40, false},
        {"large", large, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
        const std::vector<CallMeasurements> written = writeCalls(path, c.calls);
        ASSERT_EQ(QFileInfo(path).size() >= QZCallsDocument::backgroundReadMinimumBytes, c.inAJob);

        SoundDocController controller;
        Meanwhile meanwhile;
        QString error;
        QZCallsDocument* doc = openHeld(controller, path, &error, &meanwhile);
        ASSERT_NE(doc, nullptr) << error.toStdString();
        EXPECT_EQ(meanwhile.sheetSeen, c.inAJob);
        EXPECT_EQ(meanwhile.heldWhileSheetShowed, c.inAJob);
        EXPECT_EQ(meanwhile.ticks > 0, c.inAJob);
        waitForNoSheet();

        // The window lists every call of the file, in its order.
        ASSERT_NE(doc->windowController(), nullptr);
        EXPECT_TRUE(doc->windowController()->isVisible());
        EXPECT_EQ(doc->windowController()->callTable()->model()->rowCount(), c.calls);
        EXPECT_EQ(startSamples(doc->callMeasures()), startSamples(written));
        EXPECT_EQ(doc->filePath(), path);
        EXPECT_FALSE(doc->isEdited());
        doc->close();
    }
}

TEST(NothingLostLargeListsReadBehindASheet, ALargeHostileListIsRefusedWithItsMessageAndNoWindow)
{
    QTemporaryDir dir;
    const QByteArray bomb = hostileplists::referenceBomb(2'000'000);
    ASSERT_GE(bomb.size(), QZCallsDocument::backgroundReadMinimumBytes);
    const QString path = apptest::writeBytes(dir, QStringLiteral("night.qzCalls"), bomb);

    SoundDocController controller;
    Meanwhile meanwhile;
    QString error;
    EXPECT_EQ(openHeld(controller, path, &error, &meanwhile), nullptr);
    EXPECT_TRUE(meanwhile.heldWhileSheetShowed);
    EXPECT_TRUE(error.startsWith(QStringLiteral(
        "Error reading qzCalls file\n\nThe calls file “night.qzCalls” could not be read: ")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("expand to more than"))) << error.toStdString();
    waitForNoSheet();
    EXPECT_FALSE(controller.hasOpenDocuments());
    EXPECT_FALSE(anyCallsWindowShows());
    EXPECT_EQ(apptest::readBytes(path), bomb);
}

TEST(NothingLostLargeListsReadBehindASheet, RevertToALargeCallsFileReadsBehindTheWindowsSheet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
    const int count = largeCallCount();
    const std::vector<CallMeasurements> written = writeCalls(path, count);
    SoundDocController controller;
    QString error;
    QPointer<QZCallsDocument> doc = controller.openCallsDocument(path, &error);
    ASSERT_TRUE(doc) << error.toStdString();
    waitForNoSheet();
    const auto rows = [&doc] { return doc->windowController()->callTable()->model()->rowCount(); };
    const auto forget = [&doc] {
        doc->model()->setCalls({apptest::makeCall(1, 5)});
        doc->setEdited(true);
    };

    forget();
    {
        atwork::JobGate gate;
        EXPECT_TRUE(doc->revertToSaved());
        // Back in the event loop with the read held: the window's sheet shows, the calls wait.
        EXPECT_GT(gate.heldCount(), 0U);
        EXPECT_TRUE(openingSheetShows());
        EXPECT_EQ(rows(), 1);
        EXPECT_TRUE(doc->isEdited());
    }
    waitForNoSheet();
    EXPECT_EQ(rows(), count);
    EXPECT_EQ(startSamples(doc->callMeasures()), startSamples(written));
    EXPECT_FALSE(doc->isEdited());

    // Closed while the read is held: the document goes without taking the calls or asking.
    forget();
    {
        atwork::JobGate gate;
        EXPECT_TRUE(doc->revertToSaved());
        ASSERT_GT(gate.heldCount(), 0U);
        doc->setEdited(false);
        doc->close();
    }
    EXPECT_TRUE(QTest::qWaitFor([&doc] { return doc.isNull(); }, 10000));
    waitForNoSheet();
    EXPECT_FALSE(controller.hasOpenDocuments());
}
