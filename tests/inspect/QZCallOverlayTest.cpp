// The call overlay window: where a reference call's points land on the grid and how strongly, the
// frequency grid, the reference pop-up's items and a picture of a drawn reference.

#include "FakeCallSource.h"
#include "FakeReferenceLibrary.h"
#include "InspectTestSupport.h"

#include "calls/CallsFile.h"
#include "inspect/QZCallOverlay.h"
#include "inspect/core/CallOverlayGrid.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using calloverlay::Grid;

namespace {

CallMeasurements record(CallMeasurements::Values values)
{
    return CallMeasurements(std::move(values), 1, {}, 0, 0, std::nullopt);
}

// The counted cells of a grid as (row, column, value).
std::vector<std::tuple<int, int, float>> cellsOf(const Grid& grid)
{
    std::vector<std::tuple<int, int, float>> cells;
    for (int r = 0; r < calloverlay::kRows; ++r)
        for (int c = 0; c < calloverlay::kColumns; ++c)
            if (grid.at(r, c) > 0)
                cells.emplace_back(r, c, grid.at(r, c));
    return cells;
}

} // namespace

TEST(QZCallOverlayTest, EndAndStartCells)
{
    const auto grid = calloverlay::referenceGrid(record({{"Size", 5}, {"SFreq", 50}, {"EFreq", 40}}));
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(cellsOf(*grid), (std::vector<std::tuple<int, int, float>> {{8, 56, 1.0f}, {10, 46, 1.0f}}));
}

TEST(QZCallOverlayTest, CurvePointsCountTowardsTheirCells)
{
    // 0.5 ms: points 5 … 2 (0.1 to 0.4 ms before the end) fall into the end column, point 1 one left.
    CallMeasurements::Values d {{"Size", 0.5f}, {"SFreq", 70}, {"EFreq", 40}};
    for (int n = 2; n <= 5; ++n)
        d[QStringLiteral("Freq%1").arg(n)] = 41;
    d["Freq1"] = 60;
    const auto grid = calloverlay::referenceGrid(record(d));
    ASSERT_TRUE(grid.has_value());
    EXPECT_FLOAT_EQ(grid->at(8, 56), 1.0f) << "end point and four curve points: the peak";
    EXPECT_FLOAT_EQ(grid->at(12, 55), 0.2f) << "the fifth point, one column left";
    EXPECT_FLOAT_EQ(grid->at(14, 55), 0.2f) << "the start point";
    EXPECT_EQ(cellsOf(*grid).size(), 3u);
}

TEST(QZCallOverlayTest, PointsOffTheGridAreNotCounted)
{
    struct Case {
        const char* what;
        CallMeasurements::Values values;
        size_t cells; // 0: nothing drawn
    } cases[] = {
        {"negative end", {{"Size", 5}, {"SFreq", 50}, {"EFreq", -3}}, 1},
        {"end at 250 kHz", {{"Size", 5}, {"SFreq", 50}, {"EFreq", 250}}, 1},
        {"start left of column 0", {{"Size", 40}, {"SFreq", 50}, {"EFreq", 40}}, 1},
        {"no Freq keys: the search ends at 1", {{"Size", 5}, {"SFreq", 60}, {"EFreq", 40}}, 2},
        {"no Size: no start, no curve", {{"SFreq", 60}, {"EFreq", 40}, {"Freq1", 50}}, 1},
        {"NaN end", {{"Size", 5}, {"SFreq", NAN}, {"EFreq", NAN}}, 0},
        {"empty", {}, 0},
        {"only a negative curve point", {{"Size", 0.1f}, {"Freq1", -5}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto grid = calloverlay::referenceGrid(record(c.values));
        EXPECT_EQ(grid ? cellsOf(*grid).size() : 0u, c.cells);
    }
}

TEST(QZCallOverlayTest, FrequencyGridLines)
{
    const auto lines = calloverlay::frequencyLines(400);
    ASSERT_EQ(lines.size(), 9u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_DOUBLE_EQ(lines[i].y, 40.0 * double(i + 1) + 0.5);
        EXPECT_EQ(lines[i].kHz, 20 * int(i + 1));
    }
    EXPECT_TRUE(calloverlay::frequencyLines(19).empty()) << "lower than 20 points: no lines";
    EXPECT_EQ(calloverlay::histogramColumns(300), (std::vector<double> {30.5, 60.5, 90.5, 120.5, 150.5, 180.5, 210.5, 240.5, 270.5}));
}

namespace {

struct Overlay {
    QTemporaryDir dir;
    SettingsStore settings {dir.filePath("settings.plist")};
    inspecttest::FakeReferenceLibrary library {dir.filePath("CallInspectorRef")};
    std::unique_ptr<QZCallOverlay> window;

    Overlay()
    {
        library.listed = {{QStringLiteral("Myotis"), {{QStringLiteral("X"), QStringLiteral("Myotis/X.qzCalls")}}}};
        QDir().mkpath(QDir(library.folder).filePath(QStringLiteral("Myotis")));
        CallMeasurements::Values d {{"Size", 5}, {"SFreq", 50}, {"EFreq", 40}};
        for (int n = 1; n <= 49; ++n) {
            d[QStringLiteral("Time%1").arg(n)] = float(n / 10.0);
            d[QStringLiteral("Freq%1").arg(n)] = float(50 - 10.0 * n / 50);
        }
        std::vector<CallMeasurements> calls {CallMeasurements(d, 1, {}, 0, 0, std::nullopt),
            CallMeasurements({{"Size", 3}, {"SFreq", 90}, {"EFreq", 45}}, 2, {}, 0, 0, std::nullopt)};
        testsupport::writeBytes(QDir(library.folder).filePath(QStringLiteral("Myotis/X.qzCalls")), callsfile::encode(calls));
        window = std::make_unique<QZCallOverlay>(QStringLiteral("night1.wav"), &settings);
    }
    QMenu* menu() const { return window->referencePopup()->menu(); }
};

} // namespace

TEST(QZCallOverlayTest, ReferencePopupLoadsAndClears)
{
    Overlay o;
    EXPECT_EQ(o.window->windowTitle(), QStringLiteral("night1.wav - Call overlay"));
    ASSERT_EQ(o.menu()->actions().size(), o.window->initialItemCount() + 1);
    QMenu* myotis = o.menu()->actions().last()->menu();
    ASSERT_NE(myotis, nullptr);
    myotis->actions().first()->trigger();
    EXPECT_EQ(o.window->referenceTitle(), QStringLiteral("X"));
    EXPECT_EQ(o.window->referenceGrids().size(), 2u);

    // The tag-99 item clears the title without asking for a file.
    QAction* none = o.menu()->actions().first();
    EXPECT_EQ(none->data().toInt(), QZCallOverlay::kClearTag);
    none->trigger();
    EXPECT_TRUE(o.window->referenceTitle().isEmpty());
    EXPECT_TRUE(o.window->referenceGrids().empty());

    // A file that is no calls file draws nothing; the title shows what was chosen.
    testsupport::writeBytes(QDir(o.library.folder).filePath(QStringLiteral("Myotis/Bad.qzCalls")), "not a plist");
    o.window->loadInternalReference(QStringLiteral("Myotis/Bad.qzCalls"), QStringLiteral("Bad"));
    EXPECT_TRUE(o.window->referenceGrids().empty());
    EXPECT_TRUE(o.window->lastMessage().isEmpty());
    // A reference gone from the library is told.
    o.window->loadInternalReference(QStringLiteral("Myotis/Gone.qzCalls"), QStringLiteral("Gone"));
    EXPECT_FALSE(o.window->lastMessage().isEmpty());

    // Downloads go to the overlay archive, one at a time.
    o.settings.setValue(keyString(DefaultsKey::ReferenceArchiveHost), QStringLiteral("http://127.0.0.1:8123"));
    o.window->downloadReferences();
    o.window->downloadReferences();
    EXPECT_EQ(o.library.downloads, QStringList {QStringLiteral("http://127.0.0.1:8123/Sonvexa/RefObjects.zip")});
    o.library.listed.push_back({QStringLiteral("Nyctalus"), {}});
    o.library.finish(true, {});
    EXPECT_EQ(o.menu()->actions().last()->text(), QStringLiteral("Nyctalus"));
}

TEST(QZCallOverlayTest, PictureShowsTheReferenceCellsUnderTheGrid)
{
    Overlay o;
    o.window->resize(640, 760);
    o.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(o.window.get()));
    o.window->loadInternalReference(QStringLiteral("Myotis/X.qzCalls"), QStringLiteral("X"));
    QTest::qWait(30);
    QWidget* view = o.window->overlayView();
    const QImage picture = view->grab().toImage();
    inspecttest::saveScreenshot(o.window->grab().toImage(), QStringLiteral("call-overlay.png"));

    const int H = view->height();
    // The end cell (8, 56) of the first call: the curve's last points make it the peak.
    const QColor end = picture.pixelColor(5 * 56 + 2, H - (10 * 8 + 5));
    EXPECT_LT(end.red(), 200);
    EXPECT_GT(end.blue(), end.red()) << "the reference colour";
    // A cell no call reaches stays the background.
    EXPECT_EQ(picture.pixelColor(5 * 100 + 2, H - (10 * 30 + 5)), view->palette().color(QPalette::Base));
    // A grid line at a tenth of the height.
    const int lineY = H - int(std::floor(H / 10.0) + 0.5) - 1;
    bool grey = false;
    for (int dy = -1; dy <= 1; ++dy)
        grey = grey || picture.pixelColor(400, lineY + dy) != view->palette().color(QPalette::Base);
    EXPECT_TRUE(grey);
}
