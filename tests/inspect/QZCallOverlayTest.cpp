// The call overlay window: where a reference call's points land on the grid and how strongly, the
// frequency grid, the reference pop-up's items and a picture of a drawn reference.

#include "FakeCallSource.h"
#include "InspectTestSupport.h"

#include "calls/CallsFile.h"
#include "calls/ui/QZCallOverlayView.h"
#include "calls/ui/ReferenceMenuButton.h"
#include "inspect/QZCallOverlay.h"
#include "inspect/core/CallOverlayGrid.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using calldensity::Cell;

namespace {

// Only the values differ between the records of these tests; the other arguments are the same for
// each.
CallMeasurements record(CallMeasurements::Values values)
{
    return CallMeasurements(std::move(values), 1, {}, 0, 0, std::nullopt);
}

// The counted cells as (row, column, value).
std::vector<std::tuple<int, int, float>> cellsOf(const std::vector<Cell>& cells)
{
    std::vector<std::tuple<int, int, float>> out;
    for (const Cell& cell : cells)
        out.emplace_back(cell.row, cell.column, cell.value);
    return out;
}

float valueAt(const std::vector<Cell>& cells, int row, int column)
{
    for (const Cell& cell : cells)
        if (cell.row == row && cell.column == column)
            return cell.value;
    return 0;
}

} // namespace

TEST(QZCallOverlayTest, EndAndStartCells)
{
    // A row covers 5 kHz and a column 0.5 ms, with the end of the call set at column 56. So 40 kHz
    // gives row 8, 50 kHz row 10, and a start 5 ms earlier lies ten columns left, at 46. Each cell
    // holds one point, so both are the peak, 1.0.
    const auto cells = calloverlay::referenceCells(record({{"Size", 5}, {"SFreq", 50}, {"EFreq", 40}}));
    EXPECT_EQ(cellsOf(cells), (std::vector<std::tuple<int, int, float>> {{8, 56, 1.0f}, {10, 46, 1.0f}}));
}

TEST(QZCallOverlayTest, CurvePointsCountTowardsTheirCells)
{
    // 0.5 ms: points 5 … 2 (0.1 to 0.4 ms before the end) fall into the end column, point 1 one left.
    CallMeasurements::Values d {{"Size", 0.5f}, {"SFreq", 70}, {"EFreq", 40}};
    for (int n = 2; n <= 5; ++n)
        d[QStringLiteral("Freq%1").arg(n)] = 41;
    d["Freq1"] = 60;
    const auto cells = calloverlay::referenceCells(record(d));
    // Counts are divided by the largest: five points in cell (8, 56) give 1.0, a single point 1/5
    // = 0.2. 41 kHz shares row 8 with the 40 kHz end, while 60 and 70 kHz fall into rows 12 and
    // 14.
    EXPECT_FLOAT_EQ(valueAt(cells, 8, 56), 1.0f) << "end point and four curve points: the peak";
    EXPECT_FLOAT_EQ(valueAt(cells, 12, 55), 0.2f) << "the fifth point, one column left";
    EXPECT_FLOAT_EQ(valueAt(cells, 14, 55), 0.2f) << "the start point";
    EXPECT_EQ(cells.size(), 3u);
}

TEST(QZCallOverlayTest, PointsOffTheGridAreNotCounted)
{
    // The end and start points are kept or dropped each on its own, so one bad value still leaves
    // the other cell. 250 kHz would be row 50, just above the grid; 40 ms reach 80 columns left of
    // column 56, to -24. Without a size even the end cannot be placed, whereas a huge one loses
    // only the start.
    struct Case {
        const char* what;
        CallMeasurements::Values values;
        size_t cells; // 0: nothing drawn
    } cases[] = {
        {"negative end", {{"Size", 5}, {"SFreq", 50}, {"EFreq", -3}}, 1},
        {"negative start", {{"Size", 5}, {"SFreq", -3}, {"EFreq", 40}}, 1},
        {"negative curve point", {{"Size", 0.1f}, {"SFreq", 50}, {"EFreq", 40}, {"Freq1", -5}}, 2},
        {"end at 250 kHz", {{"Size", 5}, {"SFreq", 50}, {"EFreq", 250}}, 1},
        {"start left of column 0", {{"Size", 40}, {"SFreq", 50}, {"EFreq", 40}}, 1},
        {"no Freq keys", {{"Size", 5}, {"SFreq", 60}, {"EFreq", 40}}, 2},
        {"no Size: cannot be placed", {{"SFreq", 60}, {"EFreq", 40}, {"Freq1", 50}}, 0},
        {"NaN frequencies", {{"Size", 5}, {"SFreq", NAN}, {"EFreq", NAN}}, 0},
        {"huge Size", {{"Size", 1e30f}, {"SFreq", 60}, {"EFreq", 40}}, 1},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(calloverlay::referenceCells(record(c.values)).size(), c.cells);
    }
}

TEST(QZCallOverlayTest, FrequencyGridLines)
{
    // The height is cut into tenths of 20 kHz each; the line at the full height, 200 kHz, is left
    // out, which makes nine. The extra 0.5 puts a one-pixel line on the middle of a pixel so that
    // it stays sharp.
    const auto lines = calloverlay::frequencyLines(400);
    ASSERT_EQ(lines.size(), 9u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_DOUBLE_EQ(lines[i].y, 40.0 * double(i + 1) + 0.5);
        EXPECT_EQ(lines[i].label, 20 * int(i + 1));
    }
    EXPECT_TRUE(calloverlay::frequencyLines(19).empty()) << "lower than 20 points: no lines";
    EXPECT_EQ(calloverlay::histogramColumns(300), (std::vector<double> {30.5, 60.5, 90.5, 120.5, 150.5, 180.5, 210.5, 240.5, 270.5}));
}

namespace {

// Members are destroyed in reverse order, so the window goes first, then the library and the
// settings, and the temporary folder that holds their files last.
struct Overlay {
    QTemporaryDir dir;
    SettingsStore settings {dir.filePath("settings.plist")};
    ReferenceLibrary library {dir.path()};
    std::unique_ptr<QZCallOverlay> window;

    Overlay()
    {
        CallMeasurements::Values d {{"Size", 5}, {"SFreq", 50}, {"EFreq", 40}};
        // A straight fall from 50 towards 40 kHz in steps of 0.1 ms: point 25 is at 2.5 ms and 45
        // kHz, point 49 at 4.9 ms and 40.2 kHz.
        for (int n = 1; n <= 49; ++n) {
            d[QStringLiteral("Time%1").arg(n)] = float(n / 10.0);
            d[QStringLiteral("Freq%1").arg(n)] = float(50 - 10.0 * n / 50);
        }
        std::vector<CallMeasurements> calls {CallMeasurements(d, 1, {}, 0, 0, std::nullopt),
            CallMeasurements({{"Size", 3}, {"SFreq", 90}, {"EFreq", 45}}, 2, {}, 0, 0, std::nullopt)};
        // The file has to be there before the window gets the library, since the tests expect it
        // in the pop-up without a reload.
        write(QStringLiteral("Myotis/X.qzCalls"), callsfile::encode(calls));
        window = std::make_unique<QZCallOverlay>(QStringLiteral("night1.wav"), &settings);
        window->setReferenceLibrary(library);
    }
    void write(const QString& relativePath, const QByteArray& bytes)
    {
        const QString path = QDir(library.libraryFolder()).filePath(relativePath);
        // A new temporary library has no Myotis folder yet, so it is made before the file is
        // written.
        QDir().mkpath(QFileInfo(path).absolutePath());
        testsupport::writeBytes(path, bytes);
    }
    QMenu* menu() const { return window->referencePopup()->referenceMenu(); }
};

} // namespace

TEST(QZCallOverlayTest, ReferencePopupLoadsAndClears)
{
    Overlay o;
    EXPECT_EQ(o.window->windowTitle(), QStringLiteral("night1.wav - Call overlay"));
    // The folder Myotis adds exactly one item, a submenu holding its file.
    ASSERT_EQ(o.menu()->actions().size(), o.window->referencePopup()->initialItemCount() + 1);
    QMenu* myotis = o.menu()->actions().last()->menu();
    ASSERT_NE(myotis, nullptr);
    myotis->actions().first()->trigger();
    EXPECT_EQ(o.window->referenceTitle(), QStringLiteral("X"));
    EXPECT_EQ(o.window->referenceCalls().size(), 2u);

    // The tag-99 item clears the title without asking for a file.
    QAction* none = o.menu()->actions().first();
    EXPECT_EQ(ReferenceMenuButton::tag(none), 99);
    none->trigger();
    EXPECT_TRUE(o.window->referenceTitle().isEmpty());
    EXPECT_TRUE(o.window->referenceCalls().empty());

    // A file that is no calls file draws nothing; the title shows what was chosen.
    o.write(QStringLiteral("Myotis/Bad.qzCalls"), "not a plist");
    o.window->loadInternalReference(QStringLiteral("Myotis/Bad.qzCalls"));
    EXPECT_EQ(o.window->referenceTitle(), QStringLiteral("Bad"));
    EXPECT_TRUE(o.window->referenceCalls().empty());
    EXPECT_TRUE(o.window->lastMessage().isEmpty());
    // A reference gone from the library, or a path out of it, is told.
    for (const char* path : {"Myotis/Gone.qzCalls", "../X.qzCalls"}) {
        o.window->loadInternalReference(QString::fromLatin1(path));
        EXPECT_FALSE(o.window->lastMessage().isEmpty()) << path;
    }

    // Downloads go to the overlay archive.
    o.settings.setValue(QLatin1String(SettingsKey::ReferenceLibraryDownloadAddress), QStringLiteral("http://127.0.0.1:8123/x.zip?a=1"));
    EXPECT_EQ(o.window->referenceArchiveAddress(), QStringLiteral("http://127.0.0.1:8123/Sonvexa/RefObjects.zip"));
}

TEST(QZCallOverlayTest, KeysOfTheViewReachTheWindow)
{
    Overlay o;
    // The cast picks the interface part of the window, whose address may differ from that of the
    // whole object.
    EXPECT_EQ(o.window->overlayView()->delegate(), static_cast<CallOverlayProtocol*>(o.window.get()));
    EXPECT_EQ(o.window->overlayView()->controller(), o.window.get());
    QTest::keyClick(o.window->overlayView(), Qt::Key_Tab); // no function, no crash
}

TEST(QZCallOverlayTest, PictureShowsTheReferenceCellsUnderTheGrid)
{
    Overlay o;
    o.window->resize(640, 760);
    o.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(o.window.get()));
    o.window->loadInternalReference(QStringLiteral("Myotis/X.qzCalls"));
    QWidget* view = o.window->overlayView();
    const int H = view->height();
    // The reference is drawn once it is loaded: its colour at the end cell of the first call.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Cells are 5 pixels wide and 10 high, with rows counted from the bottom: the end cell (8,
        // 56) is probed near its middle, at x 282 and 85 pixels up.
        const QColor end = view->grab().toImage().pixelColor(5 * 56 + 2, H - (10 * 8 + 5));
        return end.blue() > end.red();
    }, 10000)) << "the reference was not drawn";
    const QImage picture = view->grab().toImage();
    inspecttest::saveScreenshot(o.window->grab().toImage(), QStringLiteral("call-overlay.png"));

    // The end cell (8, 56) of the first call: the curve's last points make it the peak.
    const QColor end = picture.pixelColor(5 * 56 + 2, H - (10 * 8 + 5));
    EXPECT_LT(end.red(), 200);
    EXPECT_GT(end.blue(), end.red()) << "the reference colour";
    // A cell no call reaches stays the background.
    EXPECT_EQ(picture.pixelColor(5 * 100 + 2, H - (10 * 30 + 5)), view->palette().color(QPalette::Base));
    // A grid line at a tenth of the height.
    const int lineY = H - int(std::floor(H / 10.0) + 0.5) - 1;
    // Rounding may move the line by a pixel, so three rows are tried. At x 400, which is column
    // 80, no call can colour the pixel, because calls end at column 56.
    bool grey = false;
    for (int dy = -1; dy <= 1; ++dy)
        grey = grey || picture.pixelColor(400, lineY + dy) != view->palette().color(QPalette::Base);
    EXPECT_TRUE(grey);
}
