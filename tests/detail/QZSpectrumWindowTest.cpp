// The spectrum window: ranges, averaging, the peak, the table, marker lists and placement.

#include "detail/QZSpectrumWindow.h"
#include "DetailTestSupport.h"
#include "detail/QZSpectrumController.h"
#include "detail/QZSpectrumView.h"
#include "detail/core/SpectrumMath.h"
#include "framework/ProgressController.h"
#include "framework/core/DocumentJobs.h"
#include "fuzz/tools/HostilePlists.h"
#include "sound/MarkerArchive.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QScreen>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace detailtest;

namespace {

// Checks the spectrum window from the selected samples to what the user sees and saves: clipped
// ranges, averaged values, the peak bar, the table, marker lists and the window's place on screen.
// A Fixture joins a fake sound source, a settings file in a temporary folder and the window under
// test. Spectra are computed in jobs, so tests go through select() or show(), which return once a
// result is on display and no job runs. Tests that call updateSpectrum() directly do so to see a
// request that starts nothing, or two that overlap.
struct Fixture {
    explicit Fixture(std::vector<float> samples, double rate = 500000)
        : source(sound(std::move(samples), rate))
        , settings(dir.filePath(QStringLiteral("settings.plist")))
    {
        // Made on the heap because closing the window deletes it. The QPointer then turns null,
        // and the delete in the destructor does nothing.
        window = new QZSpectrumWindow(&source);
        window->setSettings(&settings);
    }
    ~Fixture() { delete window.data(); }

    // Computes the spectrum of a range and waits until it is on display.
    void show(std::optional<int64_t> start, std::optional<int64_t> length)
    {
        // Counting starts before the request, so a display that follows at once is not missed. An
        // empty result has to send the signal too, or the wait would fail for ranges without
        // samples.
        int shown = 0;
        auto c = QObject::connect(window, &QZSpectrumWindow::spectrumDisplayed, [&] { ++shown; });
        window->updateSpectrum(start, length);
        EXPECT_TRUE(waitUntil([&] { return shown > 0 && window->jobs().runningCount() == 0; }));
        // The lambda holds a reference to the local counter, so the connection must end before
        // this method returns.
        QObject::disconnect(c);
    }
    void select(int64_t start, int64_t size)
    {
        source.setSelection(start, size);
        // Without a start and length the window takes the range from the source's selection, which
        // therefore has to be set first.
        show(std::nullopt, std::nullopt);
    }
    QString resolution() const { return window->resolutionTextField()->text(); }
    size_t count() const { return window->spectrumData() ? window->spectrumData()->size() : 0; }

    // Members are built in the order they are declared: the folder has to exist before the
    // settings take their path from it, and the source and settings before the window is given
    // their addresses.
    QTemporaryDir dir;
    FakeSource source;
    SettingsStore settings;
    QPointer<QZSpectrumWindow> window;
};

// A 40 kHz tone of amplitude 0.5 with noise of 0.02 over it, so the tone's peak stands well clear
// of the rest.
std::vector<float> toneInNoise(int64_t count)
{
    auto samples = testsupport::sine(40000, 500000, count, 0.5f);
    const auto hiss = testsupport::noise(count, 0.02f, 7);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] += hiss[i];
    return samples;
}

} // namespace

TEST(QZSpectrumWindowTest, SelectionOf1000SamplesGives512Values)
{
    Fixture f(testsupport::noise(5000, 0.1f));
    f.select(100, 1000);
    // 1000 samples go into a transform of 1024, which gives 1024 / 2 = 512 values. Each is 500000
    // / 1024 = 488.28 Hz wide, shown as 488 Hz.
    EXPECT_EQ(f.count(), 512u);
    EXPECT_EQ(f.resolution(), QStringLiteral("488 Hz"));
    EXPECT_EQ(f.window->FFTSize(), 1024);
    EXPECT_DOUBLE_EQ(f.window->maxFrequency(), 250.0);
    EXPECT_EQ(f.window->windowTitle(), QStringLiteral("bat.wav - spectrum"));
}

TEST(QZSpectrumWindowTest, RangesAreClippedAndEmptyOnesShowNothing)
{
    Fixture f(testsupport::noise(5000, 0.1f));
    f.show(4500, 1000);
    EXPECT_EQ(f.window->startSample(), 4500);
    // The range is cut at the last sample's index: 4999 - 4500 = 499.
    EXPECT_EQ(f.window->sizeSamples(), 499);
    f.show(-30, 100);
    EXPECT_EQ(f.window->startSample(), 0);
    // A negative start moves to 0 and the length stays 100; it is not shortened by the 30 samples
    // before the sound.
    EXPECT_EQ(f.window->sizeSamples(), 100);
    // No selection and no range: nothing changes.
    f.source.setSelection(f.source.selectionStart(), std::nullopt);
    // Called directly, since show() would wait for a display that never comes.
    f.window->updateSpectrum();
    EXPECT_EQ(f.window->jobs().runningCount(), 0);
    EXPECT_EQ(f.window->sizeSamples(), 100);
    // A range past the end yields no spectrum: no curve, no bin width, a bare table.
    f.show(6000, 10);
    EXPECT_EQ(f.window->spectrumData(), nullptr);
    EXPECT_EQ(f.resolution(), QStringLiteral("---"));
    EXPECT_EQ(f.window->tableText(), QByteArray("Hz;dBV\n"));
}

TEST(QZSpectrumWindowTest, SoundWithoutSamplesShowsNoSpectrum)
{
    // With no samples at all even an ordinary range comes out empty, and show() still expects the
    // display signal.
    Fixture f({});
    f.show(0, 1000);
    EXPECT_EQ(f.window->spectrumData(), nullptr);
    EXPECT_EQ(f.resolution(), QStringLiteral("---"));
}

TEST(QZSpectrumWindowTest, AveragingFollowsEachNewSpectrum)
{
    Fixture f(testsupport::noise(20000, 0.1f));
    // Averaging is switched on before the first selection, so that the first spectrum already
    // arrives averaged.
    f.window->averageCheckbox()->setChecked(true);
    f.window->averagingWindowSize()->setCurrentText(QStringLiteral("256"));
    f.select(0, 8192);
    // The unaveraged spectrum is kept beside the averaged one: 8192 / 2 = 4096 values here,
    // against 256 / 2 = 128 on display. The bin width follows the averaging size, 500000 / 256 =
    // 1953 Hz, and so stays the same for the shorter selection below.
    EXPECT_EQ(f.window->savedSpectrumData()->size(), 4096u);
    EXPECT_EQ(f.window->FFTSize(), 8192);
    EXPECT_TRUE(f.window->averagedDisplay());
    EXPECT_EQ(f.count(), 128u);
    EXPECT_EQ(f.resolution(), QStringLiteral("1953 Hz"));

    f.select(0, 1024);
    EXPECT_EQ(f.window->FFTSize(), 1024);
    EXPECT_EQ(f.count(), 128u);
    EXPECT_EQ(f.resolution(), QStringLiteral("1953 Hz"));

    // Off again: the unaveraged spectrum and its own bin width.
    f.window->averageCheckbox()->setChecked(false);
    // The return to the unaveraged values is waited for, not expected at once. They belong to the
    // latest selection: 1024 / 2 = 512.
    EXPECT_TRUE(waitUntil([&] { return f.count() == 512u; }));
    EXPECT_EQ(f.resolution(), QStringLiteral("488 Hz"));
}

TEST(QZSpectrumWindowTest, AveragingTitleWithoutAUsableNumberKeepsTheDisplay)
{
    // One title is zero, one is no number and one is far larger than the 1024 transform of this
    // selection. A new fixture for each keeps the added title and the display of one round out of
    // the next.
    for (const char* title : {"0", "abc", "999999"}) {
        Fixture f(testsupport::noise(5000, 0.1f));
        f.window->averagingWindowSize()->addItem(QString::fromLatin1(title));
        f.window->averagingWindowSize()->setCurrentText(QString::fromLatin1(title));
        f.window->averageCheckbox()->setChecked(true);
        f.select(0, 1000);
        EXPECT_EQ(f.count(), 512u) << title;
        EXPECT_FALSE(f.window->averagedDisplay()) << title;
        // The curve stays unaveraged with its 512 values, but the bin width is left blank, not
        // shown as 488 Hz.
        EXPECT_EQ(f.resolution(), QStringLiteral("---")) << title;
    }
}

TEST(QZSpectrumWindowTest, PeakBarAtTheTone)
{
    Fixture f(toneInNoise(20000));
    f.window->markPeak()->setChecked(true);
    f.select(0, 4096);
    const auto* plot = f.window->spectrumViewCtrl();
    ASSERT_TRUE(plot->peakPos);
    EXPECT_EQ(*plot->peakPos, spectrummath::peakIndex(*f.window->spectrumData()));
    // The peak is an index into the spectrum, and one step is 500000 / 4096 = 122.07 Hz. 40 kHz
    // falls at 327.68 steps, between two values, so the test allows one step either way: index 328
    // stands for 40039 Hz.
    EXPECT_NEAR(double(*plot->peakPos) * 500000.0 / 4096.0, 40000.0, 500000.0 / 4096.0);
    EXPECT_FALSE(plot->maxPeakLayer()->isHidden());
    // Unchecking takes effect at once, without a new spectrum: the position is cleared and the
    // layer hidden.
    f.window->markPeak()->setChecked(false);
    EXPECT_FALSE(plot->peakPos);
    EXPECT_TRUE(plot->maxPeakLayer()->isHidden());
}

TEST(QZSpectrumWindowTest, TableRowsOfAFourValueSpectrum)
{
    Fixture f(testsupport::noise(100, 0.1f));
    // Eight samples give four values, 500000 / 8 = 62500 Hz apart, few enough to compare the table
    // row by row.
    f.select(10, 8);
    ASSERT_EQ(f.count(), 4u);
    const QList<QByteArray> lines = f.window->tableText().split('\n');
    ASSERT_EQ(lines.size(), 6); // header, four rows, the empty rest after the last line feed
    EXPECT_EQ(lines[0], "Hz;dBV");
    const char* hz[] = {"0", "62500", "125000", "187500"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i + 1].split(';')[0], hz[i]);
        EXPECT_EQ(lines[i + 1].split(';')[1],
            spectrummath::levelText((*f.window->spectrumData())[size_t(i)]).toLatin1());
    }
    EXPECT_TRUE(lines[5].isEmpty());

    // The export puts the table on the clipboard before it asks for a file.
    f.window->csvExport();
    EXPECT_EQ(QApplication::clipboard()->text().toUtf8(), f.window->tableText());
    // A file dialog still open under the window is dismissed here, so that it does not stay up
    // during the checks below.
    for (QFileDialog* dialog : f.window->findChildren<QFileDialog*>())
        dialog->reject();

    const QString path = f.dir.filePath(QStringLiteral("table.csv"));
    ASSERT_TRUE(f.window->writeTable(path));
    EXPECT_EQ(testsupport::readBytes(path), f.window->tableText());
    // A folder that cannot hold the file: an error for the user, the old file untouched.
    testsupport::writeBytes(f.dir.filePath(QStringLiteral("plain")), "x");
    QString error;
    EXPECT_FALSE(f.window->writeTable(f.dir.filePath(QStringLiteral("plain/table.csv")), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(QZSpectrumWindowTest, MarkerListRoundTrip)
{
    Fixture f(testsupport::noise(5000, 0.1f));
    f.window->resize(800, 400);
    f.window->show();
    f.select(0, 1000);
    auto* plot = f.window->spectrumViewCtrl();
    SpectrumMarker a;
    a.markerFreq = 40;
    a.origin = {10, 120};
    a.labelPosition = {10, 120};
    a.comment = QStringLiteral("40.000");
    SpectrumMarker b = a;
    b.markerFreq = 125.5;
    b.labelPosition = {0, 77};
    b.comment = QStringLiteral("FM call");
    plot->userMarkers = std::vector<SpectrumMarker> {a, b};
    const QString path = f.dir.filePath(QStringLiteral("markers"));
    ASSERT_TRUE(f.window->writeMarkers(path));

    // The list is read into a second window, so nothing can be left over from the one that wrote
    // it.
    Fixture g(testsupport::noise(5000, 0.1f));
    g.window->resize(800, 400);
    g.window->show();
    g.select(0, 1000);
    ASSERT_TRUE(g.window->readMarkers(path));
    auto* loaded = g.window->spectrumViewCtrl();
    ASSERT_TRUE(loaded->userMarkers);
    ASSERT_EQ(loaded->userMarkers->size(), 2u);
    const double width = loaded->cursorLayer()->frame().width();
    const auto& m = (*loaded->userMarkers)[1];
    EXPECT_EQ(m.comment, QStringLiteral("FM call"));
    // The x place is worked out anew from the frequency and the plot's width; the 10 stored as the
    // marker's origin is not used.
    EXPECT_DOUBLE_EQ(m.origin.x(), 125.5 * width / 250.0);
    ASSERT_EQ(loaded->markerLabels.size(), 2u);
    // The label keeps its stored height of 77 but takes its x from the new origin. Its width is 9
    // for each character: 63 for the seven of "FM call" and 54 for the six of "40.000".
    EXPECT_EQ(loaded->markerLabels[1]->frame(), QRectF(m.origin.x(), 77, 9 * 7, 18));
    EXPECT_EQ(loaded->markerLabels[0]->frame(), QRectF(40 * width / 250.0, 120, 9 * 6, 18));
    EXPECT_EQ(loaded->markerLayer()->sublayers().size(), 2u);
}

TEST(QZSpectrumWindowTest, BadMarkerListsNameTheFileAndKeepTheMarkers)
{
    Fixture f(testsupport::noise(5000, 0.1f));
    f.select(0, 1000);
    auto* plot = f.window->spectrumViewCtrl();
    SpectrumMarker kept;
    kept.markerFreq = 20;
    kept.comment = QStringLiteral("kept");
    plot->userMarkers = std::vector<SpectrumMarker> {kept};

    SpectrumMarker broken = kept;
    // This list is properly encoded and fails only by its frequency, so it shows that values are
    // checked as well as the file's form.
    broken.markerFreq = std::nan("");
    const std::pair<const char*, QByteArray> files[] = {
        {"garbage.plist", QByteArray("not a property list")},
        {"empty.plist", QByteArray()},
        {"nan.plist", markerarchive::encode(std::vector<SpectrumMarker> {broken})},
    };
    for (const auto& [name, bytes] : files) {
        const QString path = testsupport::writeBytes(f.dir, QString::fromLatin1(name), bytes);
        QString error;
        EXPECT_FALSE(f.window->readMarkers(path, &error)) << name;
        EXPECT_TRUE(error.contains(QString::fromLatin1(name))) << error.toStdString();
        // A list that fails must leave the markers as they were, so they may be replaced only once
        // the new list has been accepted.
        ASSERT_EQ(plot->userMarkers->size(), 1u);
        EXPECT_EQ(plot->userMarkers->front().comment, QStringLiteral("kept"));
    }
    QString error;
    EXPECT_FALSE(f.window->readMarkers(f.dir.filePath(QStringLiteral("missing")), &error));
}

TEST(NothingLostLargeListsReadBehindASheet, ALargeMarkerListLoadsWhileTheEventLoopTurns)
{
    // Markers with comments of their own, past the size read in a job.
    std::vector<SpectrumMarker> many;
    for (int k = 0; k < 3000; ++k) {
        SpectrumMarker m;
        // Frequencies run from 10 to 209 kHz, inside the plot's 250 kHz.
        m.markerFreq = 10 + k % 200;
        m.origin = {double(k % 300), 50};
        m.labelPosition = m.origin;
        // The number makes each comment different, and the padding brings the list to over 1.2
        // million characters.
        m.comment = QStringLiteral("call %1 ").arg(k) + QString(400, QLatin1Char('x'));
        many.push_back(m);
    }
    const struct {
        const char* name;
        QByteArray bytes;
        bool read;
    } cases[] = {
        {"many.plist", markerarchive::encode(many), true},
        {"bomb.plist", hostileplists::referenceBomb(2'000'000), false},
    };
    // Only a visible sheet counts, as one that is already hidden may still be among the window's
    // children.
    const auto sheetShows = [](QWidget& over) {
        for (auto* sheet : over.findChildren<ProgressController*>())
            if (sheet->isVisible() && sheet->message() == QStringLiteral("Opening markers ..."))
                return true;
        return false;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A smaller file would not have to go through a job, and the checks on the sheet below
        // would then mean nothing.
        ASSERT_GE(c.bytes.size(), QZSpectrumWindow::backgroundReadMinimumBytes);
        Fixture f(testsupport::noise(5000, 0.1f));
        f.window->resize(800, 400);
        f.window->show();
        f.select(0, 1000);
        auto* plot = f.window->spectrumViewCtrl();
        SpectrumMarker kept;
        kept.markerFreq = 20;
        kept.comment = QStringLiteral("kept");
        plot->userMarkers = std::vector<SpectrumMarker> {kept};
        const QString path = testsupport::writeBytes(f.dir, QString::fromLatin1(c.name), c.bytes);
        // Releases the jobs in its destructor, so that a test that ends early does not leave them
        // held for the tests that follow.
        struct Held {
            Held() { DocumentJobs::holdNewJobs(true); }
            ~Held() { DocumentJobs::holdNewJobs(false); }
        };
        // Jobs are held only after the spectrum is on display; held any earlier, the spectrum's
        // own job would wait and select() would fail.
        auto held = std::make_unique<Held>();
        QString error;
        // True here means only that the read has begun. The refused list gives true as well, and
        // its failure shows up later.
        EXPECT_TRUE(f.window->readMarkers(path, &error));
        // Back in the event loop with the read held: the sheet shows, the markers stay.
        EXPECT_GT(DocumentJobs::heldJobCount(), 0u);
        EXPECT_TRUE(sheetShows(*f.window));
        EXPECT_EQ(plot->userMarkers->size(), 1u);
        // Lets the read run; the sheet goes away whether the list is accepted or refused.
        held.reset();
        EXPECT_TRUE(waitUntil([&] { return !sheetShows(*f.window); }));
        if (c.read) {
            ASSERT_EQ(plot->userMarkers->size(), many.size());
            EXPECT_EQ(plot->userMarkers->at(2999).comment, many.back().comment);
            EXPECT_EQ(plot->markerLabels.size(), many.size());
        } else {
            ASSERT_EQ(plot->userMarkers->size(), 1u);
            EXPECT_EQ(plot->userMarkers->front().comment, QStringLiteral("kept"));
            QString told;
            // The call has long returned, so the refusal reaches the user in a message box. It may
            // open after the sheet has gone, hence a second wait.
            EXPECT_TRUE(waitUntil([&] {
                for (auto* box : f.window->findChildren<QMessageBox*>())
                    if (box->isVisible())
                        told = box->text();
                return !told.isEmpty();
            }));
            EXPECT_TRUE(told.startsWith(QStringLiteral("“bomb.plist” is not a marker list.")))
                << told.toStdString();
        }
    }
}

TEST(QZSpectrumWindowTest, PlacedBesideTheDocumentWindowAndRemembered)
{
    Fixture f(testsupport::noise(5000, 0.1f));
    QWidget parent;
    parent.setGeometry(100, 80, 900, 600);
    parent.show();
    // The source names the document window, and the spectrum window takes its place from there.
    f.source.window = &parent;
    f.window->resize(500, 300);
    f.window->showWindow();
    // A window wider than the test screen starts at the screen's left edge instead, and has no
    // horizontal place to keep.
    const QRect screen = f.window->screen()->availableGeometry();
    const bool fitsAcross = f.window->frameGeometry().width() <= screen.width();
    EXPECT_EQ(f.window->frameGeometry().left(),
        fitsAcross ? parent.frameGeometry().left() + 15 : screen.left());
    EXPECT_EQ(f.window->frameGeometry().top(), parent.frameGeometry().top());

    f.window->move(f.window->frameGeometry().topLeft() + QPoint(fitsAcross ? 40 : 0, 25));
    // If the window fits across, the offset is now 15 + 40 = 55 to the right and 25 down.
    const QPoint offset = f.window->frameGeometry().topLeft() - parent.frameGeometry().topLeft();
    f.window->close(); // deletes the window
    // Closing only schedules the deletion, so the pointer turns null once the event loop has run.
    EXPECT_TRUE(waitUntil([&] { return f.window.isNull(); }));
    // The document window moves between the two, which tells a remembered offset from a remembered
    // screen position: only the offset still matches below.
    parent.move(parent.pos() + QPoint(fitsAcross ? -50 : 0, 30));

    // Shares nothing with the closed window but the source and the settings, so the place must
    // come from the settings. The fixture does not own it, hence the delete at the end.
    auto* next = new QZSpectrumWindow(&f.source);
    next->setSettings(&f.settings);
    next->resize(500, 300);
    next->showWindow();
    EXPECT_EQ(next->frameGeometry().topLeft() - parent.frameGeometry().topLeft(), offset);
    delete next;
}

TEST(QZSpectrumWindowTest, NewerRequestWins)
{
    Fixture f(testsupport::noise(600000, 0.1f));
    int shown = 0;
    QObject::connect(f.window, &QZSpectrumWindow::spectrumDisplayed, [&] { ++shown; });
    // The long request is still to be finished when the short one follows. Waiting for all jobs to
    // end gives the older result its chance to arrive, and it must not replace the newer one.
    f.window->updateSpectrum(0, 500000);
    f.window->updateSpectrum(0, 1000);
    EXPECT_TRUE(waitUntil([&] { return f.window->jobs().runningCount() == 0 && shown > 0; }));
    EXPECT_EQ(f.count(), 512u);
    EXPECT_EQ(f.window->sizeSamples(), 1000);
}

TEST(QZSpectrumWindowTest, ToneInNoiseScreenshot)
{
    Fixture f(toneInNoise(50000));
    f.window->resize(900, 460);
    f.window->show();
    f.window->markPeak()->setChecked(true);
    f.select(0, 8192);
    const auto* plot = f.window->spectrumViewCtrl();
    const QImage image = plot->renderImage(true);
    // The purple bar stands over 40 kHz: x = 40 + 40/250 of the plot width.
    const double plotWidth = plot->spectrumLayer()->frame().width();
    // The column comes from the peak found, not from 40 kHz itself, since the bar stands on a
    // whole value: index 655 of 4096 is 39.98 kHz, within the 0.1 allowed below.
    const int x = int(std::lround(40 + double(*plot->peakPos) / 4096.0 * plotWidth));
    EXPECT_NEAR(double(*plot->peakPos) / 4096.0 * 250.0, 40.0, 0.1);
    // Purple shows as strong blue and red with little green. Limits are used in place of one exact
    // colour.
    const QColor bar = image.pixelColor(x, image.height() / 2);
    EXPECT_GT(bar.blue(), 150);
    EXPECT_GT(bar.red(), 120);
    EXPECT_LT(bar.green(), 120);
    saveScreenshot(f.window->grab().toImage(), QStringLiteral("spectrum-window.png"));
}
