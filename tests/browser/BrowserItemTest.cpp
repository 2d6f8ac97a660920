// Grid items, previews and the selection of the browser window.

#include "BrowserTestSupport.h"

#include "browser/BrowseFolder.h"
#include "browser/BrowserItem.h"
#include "browser/BrowserListModel.h"
#include "browser/CollectionSonaView.h"
#include "browser/core/PreviewJobs.h"
#include "sound/SonagramSchedule.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using browsertest::waitFor;

namespace {

// Four short recordings with sweeps at different frequencies, named so that the name order is
// a, b, c, d.
void writeFourRecordings(const QTemporaryDir& dir)
{
    // Start and end frequency in Hz of each file's sweeps. The last pair rises while the other
    // three fall.
    const double sweeps[][2] = {{80000, 40000}, {60000, 20000}, {110000, 100000}, {30000, 90000}};
    const char* names[] = {"a.wav", "b.wav", "c.wav", "d.wav"};
    for (int k = 0; k < 4; ++k) {
        // The seed differs per file, so no two recordings share the same noise.
        std::vector<float> samples = testsupport::noise(250000, 0.01f, uint32_t(k + 1));
        // Nine sweeps of 20 ms, starting at 0.01, 0.06 and so on to 0.41 s. The last ends at 0.43
        // s, inside the 0.5 s that 250000 samples last at 500 kHz.
        for (double t = 0.01; t < 0.45; t += 0.05)
            testsupport::addSweep(samples, 500000, t, 0.02, sweeps[k][0], sweeps[k][1], 0.5f);
        browsertest::writeWave(dir.filePath(QString::fromLatin1(names[k])), std::move(samples), 500000);
    }
}

// The point is in viewport coordinates, so mouse events have to go to `view->viewport()`, and the
// row must be scrolled into view for a click to reach it.
QPoint itemCenter(QListView* view, int row)
{
    return view->visualRect(view->model()->index(row, 0)).center();
}

} // namespace

TEST(BrowserItemPreview, RangeAndColumns)
{
    struct Case {
        int64_t samples;
        int64_t length;
        float overlap;
        int itemColumns;
        int largeColumns;
    };
    // The overlap sets the hop: 0 keeps it at the FFT size, -1 doubles it. 1000000 / 256 gives
    // 3906 whole hops, plus 1 is 3907 columns. One sample above 2000000 caps the length there and
    // switches to -1, so the hop is 512 and the item is back at 3907 columns instead of 7813.
    const Case cases[] = {
        {1000000, 1000000, 0.0f, 3907, 1954},
        {2000000, 2000000, 0.0f, 7813, 3907},
        {2000001, 2000000, -1.0f, 3907, 1954},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        const browserpreview::Range range = browserpreview::previewRange(c.samples);
        EXPECT_EQ(range.length, c.length);
        EXPECT_EQ(range.overlap, c.overlap);
        const QString path = browsertest::writeWave(
            dir.filePath(QStringLiteral("%1.wav").arg(c.samples)),
            testsupport::sine(40000, 500000, c.samples, 0.3f), 500000);
        // The two sizes are checked against schedules of 256 and 512 samples below. The image
        // height is half the FFT size, 128 and 256 rows.
        const auto item = browserpreview::renderPreview(path, browserpreview::kItemFFTSize);
        const auto large = browserpreview::renderPreview(path, browserpreview::kLargeFFTSize);
        ASSERT_TRUE(item && large);
        // Columns asked for (length / hop + 1); the image holds the frames that fit in the sound.
        const auto itemSchedule = sonagram::frameSchedule(c.samples, 0, range.length, 256, 256,
            range.overlap, sonagram::HopRounding::truncate, true);
        const auto largeSchedule = sonagram::frameSchedule(c.samples, 0, range.length, 512, 512,
            range.overlap, sonagram::HopRounding::truncate, true);
        EXPECT_EQ(itemSchedule.columns, c.itemColumns);
        EXPECT_EQ(largeSchedule.columns, c.largeColumns);
        EXPECT_EQ(item->width(), itemSchedule.frames);
        EXPECT_EQ(item->height(), 128);
        EXPECT_EQ(large->width(), largeSchedule.frames);
        EXPECT_EQ(large->height(), 256);
    }
}

TEST(BrowserItemPreview, StaleAndFailedRendersAreDropped)
{
    QTemporaryDir dir;
    const QString good = browsertest::writeWave(
        dir.filePath(QStringLiteral("good.wav")), testsupport::sine(30000, 500000, 50000), 500000);
    // Passes the scan (plausible format fields) but its codec is unknown: no sound can be loaded.
    QByteArray unknownCodec = browsertest::waveBytes(1, 500000, 16);
    // Bytes 20 and 21 are the format tag, after 12 bytes of RIFF header and 8 of the "fmt " chunk
    // header. In little-endian order they now read 0x1234 instead of 1 for PCM.
    unknownCodec[20] = '\x34';
    unknownCodec[21] = '\x12';
    const QString broken = testsupport::writeBytes(dir, QStringLiteral("broken.wav"), unknownCodec);
    ASSERT_TRUE(folderlist::readWaveHeaderFacts(broken));
    EXPECT_FALSE(browserpreview::renderPreview(broken, 256));

    PreviewJobs jobs(256);
    QSignalSpy ready(&jobs, &PreviewJobs::previewReady);
    jobs.request(broken);
    jobs.request(good);
    jobs.newGeneration(); // both belong to an older generation now
    jobs.waitForDone();
    // Waiting for the workers does not run this thread's event loop. Without this call a result
    // still queued would go unseen and the count of 0 would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.count(), 0);

    jobs.request(broken);
    jobs.request(good);
    ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
    // The wait above ends at the first signal. Draining the workers and the event queue once more
    // lets a wrong second one, for the broken file, show up in the count.
    jobs.waitForDone();
    QCoreApplication::processEvents();
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toString(), good);
    // A recording that failed is not loaded again on every repaint of its item.
    static std::atomic<int> failures;
    // The counter is static because a message handler is a plain function pointer and its lambda
    // can't capture. It therefore outlives the test and must be reset for repeated runs.
    failures = 0;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text == QLatin1String("Error creating sound container for browser preview"))
                ++failures;
        });
    // The broken file has already failed in this generation, before the handler was installed, so
    // this request should add no message. The new generation then allows one more try. A total of
    // 2 would mean failures are not remembered, 0 that a new generation does not forget them.
    jobs.request(broken);
    jobs.waitForDone();
    jobs.newGeneration();
    jobs.request(broken);
    jobs.waitForDone();
    qInstallMessageHandler(previous);
    EXPECT_EQ(failures.load(), 1);
}

TEST(BrowserItemGrid, SelectionPreviewBorderAndDoubleClick)
{
    QTemporaryDir dir;
    writeFourRecordings(dir);
    BrowseFolder browser;
    // An empty string is what a cancelled choice returns, so no dialog can open and block the
    // test.
    browser.setFolderChooser([] { return QString(); });
    browser.resize(1180, 720);
    browser.show();
    browser.scanFolder(dir.path());
    QListView* view = browser.filesCollectionView();
    ASSERT_EQ(view->model()->rowCount(), 4);
    EXPECT_EQ(BrowserItem().sizeHint({}, {}), QSize(336, 128));
    EXPECT_EQ(browser.noPreviewLabel()->text(), "No recording selected");
    // Every item's preview arrives from the thread pool.
    ASSERT_TRUE(waitFor([&] {
        for (int row = 0; row < 4; ++row) {
            const QString path = view->model()->index(row, 0).data(BrowserListModel::PathRole).toString();
            if (!browser.listModel()->hasPreview(path))
                return false;
        }
        return true;
    }));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, itemCenter(view, 1));
    // The large preview arrives after the click, so it has to be waited for.
    ASSERT_TRUE(waitFor([&] { return !browser.sonaPreview()->image().isNull(); }));
    EXPECT_TRUE(browser.noPreviewLabel()->isHidden());
    EXPECT_EQ(browser.sonaPreview()->image().height(), 256);

    const QImage grab = view->viewport()->grab().toImage();
    const QRect selected = view->visualRect(view->model()->index(1, 0));
    const QRect other = view->visualRect(view->model()->index(2, 0));
    // One pixel in from the left edge at half height lies on the selection border. Row 2 is the
    // unselected counterpart.
    EXPECT_EQ(grab.pixelColor(selected.left() + 1, selected.center().y()), QColor(Qt::red));
    EXPECT_NE(grab.pixelColor(other.left() + 1, other.center().y()), QColor(Qt::red));
    // Saves a picture of the window only when the variable is set. No expectation depends on it.
    if (const QString out = qEnvironmentVariable("SONVEXA_SCREENSHOT_DIR"); !out.isEmpty())
        browser.grab().save(QDir(out).filePath(QStringLiteral("browser.png")));

    // Shift extends the selection from row 1 to row 2, and with two items the single preview has
    // to go.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, itemCenter(view, 2));
    EXPECT_FALSE(browser.noPreviewLabel()->isHidden());
    EXPECT_EQ(browser.noPreviewLabel()->text(), "Multiple recordings selected");
    EXPECT_TRUE(browser.sonaPreview()->image().isNull());

    // Control toggles row 2 out of the selection again, which leaves one index.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, itemCenter(view, 2));
    EXPECT_EQ(view->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(browser.noPreviewLabel()->text(), "No recording selected");
    EXPECT_FALSE(browser.noPreviewLabel()->isHidden());

    // Three selected; a double click on any of them opens all three in list order.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, itemCenter(view, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, itemCenter(view, 2));
    ASSERT_EQ(view->selectionModel()->selectedIndexes().size(), 3);
    // Created after the selecting clicks, so it counts only what the double click emits.
    QSignalSpy opened(&browser, &BrowseFolder::openRecordings);
    // Shift keeps the range from row 0 to row 2 during the press. A plain press would reduce the
    // selection to the clicked item.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, itemCenter(view, 2));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).toStringList(),
        QStringList({dir.filePath(QStringLiteral("a.wav")), dir.filePath(QStringLiteral("b.wav")),
            dir.filePath(QStringLiteral("c.wav"))}));
}

TEST(BrowserItemGrid, SortAndFilterClearThePreview)
{
    QTemporaryDir dir;
    writeFourRecordings(dir);
    // The fourth tab-separated field is the name expected in the filter popup. Only b.wav has such
    // a file beside it, so filtering by that name leaves one row.
    testsupport::writeBytes(dir, QStringLiteral("b.res"), "1\t2\t3\tMyotis");
    BrowseFolder browser;
    browser.setFolderChooser([] { return QString(); });
    browser.show();
    browser.scanFolder(dir.path());
    EXPECT_EQ(browser.windowTitle(), "File Browser:  " + QDir(dir.path()).dirName());
    QComboBox* filter = browser.filterPopup();
    ASSERT_EQ(filter->count(), 3);
    EXPECT_EQ(filter->itemText(1), QString());
    EXPECT_EQ(filter->itemText(2), "Myotis");

    QListView* view = browser.filesCollectionView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, itemCenter(view, 0));
    EXPECT_TRUE(browser.noPreviewLabel()->isHidden());
    filter->setCurrentIndex(2);
    // Called directly, because setting the index from code does not emit the combo box's
    // `activated` signal as a user's choice does.
    browser.filterList();
    EXPECT_EQ(view->model()->rowCount(), 1);
    EXPECT_FALSE(browser.noPreviewLabel()->isHidden());
    EXPECT_EQ(browser.noPreviewLabel()->text(), "No recording selected");
    // Entry 0 lets every recording through, so all four rows return.
    filter->setCurrentIndex(0);
    browser.filterList();
    EXPECT_EQ(view->model()->rowCount(), 4);

    // The first showing asks for a folder; a cancelled choice leaves the list as it is.
    int asked = 0;
    BrowseFolder fresh;
    fresh.setFolderChooser([&asked] {
        ++asked;
        return QString();
    });
    fresh.showFileBrowser();
    // The second showing must not ask again, even though the first choice was cancelled.
    fresh.showFileBrowser();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(fresh.folderList().audioFiles());
    // No folder was scanned, so there is no list of audio files. Sorting and filtering must cope
    // with that and leave the grid empty.
    fresh.sortList(1);
    fresh.filterList();
    EXPECT_EQ(fresh.filesCollectionView()->model()->rowCount(), 0);
}
