// A call design file of megabytes is read in a job: Load… returns to the event loop behind the
// "Opening call design ..." sheet, then the design shows, or the refusal names the file; a
// generator closed meanwhile takes nothing.
#include "CallGeneratorTestSupport.h"

#include "framework/ProgressController.h"
#include "framework/core/DocumentJobs.h"
#include "fuzz/tools/HostilePlists.h"
#include "support/TestSupport.h"

#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using callgentest::OpenGenerator;

namespace {

// Holds every job started while it lives until release().
class HeldJobs {
public:
    HeldJobs() { DocumentJobs::holdNewJobs(true); }
    ~HeldJobs() { release(); }
    void release() { DocumentJobs::holdNewJobs(false); }
};

bool designSheetShows(const QWidget& over)
{
    for (auto* sheet : over.findChildren<ProgressController*>())
        if (sheet->isVisible() && sheet->message() == QStringLiteral("Opening call design ..."))
            return true;
    return false;
}

// A design saved by the generator, padded between its elements to past the size read in a job.
QByteArray largeDesign(const QTemporaryDir& dir)
{
    const QString saved = dir.filePath(QStringLiteral("saved.calldesign"));
    {
        OpenGenerator g;
        g.place({60, 150}, {540, 60});
        g.model().addControlPoint(2);
        EXPECT_TRUE(g.sheet->saveCallDesignTo(saved));
    }
    QByteArray bytes = testsupport::readBytes(saved);
    const qsizetype at = bytes.indexOf("<array>");
    EXPECT_GT(at, 0);
    bytes.insert(at, QByteArray(int(QZCallGenerator::backgroundReadMinimumBytes), ' '));
    return bytes;
}

} // namespace

TEST(NothingLostLargeListsReadBehindASheet, ALargeCallDesignLoadsWhileTheEventLoopTurns)
{
    QTemporaryDir dir;
    const QByteArray hostile = hostileplists::referenceBomb(2'000'000);
    ASSERT_GE(hostile.size(), QZCallGenerator::backgroundReadMinimumBytes);
    const struct {
        const char* name;
        QByteArray bytes;
        bool read;
    } cases[] = {
        {"padded design", largeDesign(dir), true},
        {"2 000 000 references to one call", hostile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path
            = testsupport::writeBytes(dir, QStringLiteral("big night.calldesign"), c.bytes);
        OpenGenerator g;
        {
            HeldJobs held;
            EXPECT_TRUE(g.sheet->loadCallDesignFrom(path));
            // Back in the event loop with the read held: the sheet shows, the design waits.
            EXPECT_TRUE(designSheetShows(*g.sheet));
            EXPECT_FALSE(g.model().callStart());
            EXPECT_EQ(g.sheet->messageBox(), nullptr);
        }
        EXPECT_TRUE(QTest::qWaitFor([&g] { return !designSheetShows(*g.sheet); }, 20000));
        if (c.read) {
            EXPECT_EQ(g.beepCount(), 0);
            EXPECT_EQ(g.model().callStart(), QPointF(60, 150));
            EXPECT_EQ(g.model().callEnd(), QPointF(540, 60));
            ASSERT_TRUE(g.model().controlPoints());
            EXPECT_EQ(g.model().controlPoints()->size(), 1u);
        } else {
            EXPECT_EQ(g.beepCount(), 1);
            ASSERT_TRUE(g.sheet->messageBox());
            EXPECT_EQ(g.sheet->messageBox()->text(),
                QStringLiteral("The call design “big night.calldesign” could not be read."));
            EXPECT_TRUE(g.sheet->messageBox()->informativeText().contains(
                QLatin1String("expand to more than")))
                << g.sheet->messageBox()->informativeText().toStdString();
            EXPECT_FALSE(g.model().callStart());
        }
    }
}

TEST(NothingLostLargeListsReadBehindASheet, ACallGeneratorClosedWhileItsDesignIsReadTakesNothing)
{
    QTemporaryDir dir;
    const QString path
        = testsupport::writeBytes(dir, QStringLiteral("big.calldesign"), largeDesign(dir));
    const struct {
        const char* name;
        bool held; // the read waits at the gate when the generator goes, or it has begun
    } cases[] = {
        {"the read has not begun", true},
        {"the read runs or has ended", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldJobs held;
        if (!c.held)
            held.release();
        {
            OpenGenerator g;
            EXPECT_TRUE(g.sheet->loadCallDesignFrom(path));
            if (c.held)
                EXPECT_GT(DocumentJobs::heldJobCount(), 0u);
        }
        held.release();
        // The read of the generator that went is dropped: nothing arrives for it. A read that
        // went on all the same would end on the jobs' pool and hand its design to the event
        // loop: both are waited for here, so that such a delivery lands in this test and not in
        // a later one.
        EXPECT_TRUE(DocumentJobs::sharedPool().waitForDone(20000));
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
        testsupport::processQueued();
    }
}
