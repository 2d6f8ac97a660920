// The call inspector's picture: its size follows the left graph, the proposed name and the caption
// follow the loaded reference, the tile's buttons stay out of it, and a failed write says so.

#include "FakeCallSource.h"
#include "InspectTestSupport.h"

#include "inspect/QZCallDetailView.h"
#include "inspect/QZCallOverview.h"
#include "inspect/QZCallsInspectorController.h"
#include "inspect/VRXGraphViewController.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using inspecttest::makeCall;

namespace {

// Keeps the inspector together with what it points to. Members are destroyed in reverse order, so
// the inspector goes before the source and the settings whose addresses it holds, and the folder
// of the settings file goes last.
struct Exported {
    QTemporaryDir dir;
    SettingsStore settings {dir.filePath("settings.plist")};
    inspecttest::FakeCallSource source;
    std::unique_ptr<QZCallsInspectorController> inspector;

    Exported()
    {
        std::vector<CallMeasurements> calls;
        // The remainders vary the values within fixed ranges: the third argument climbs from 2.5
        // to 5.4 at i = 29 and then starts over, the fourth stays within 74 to 90, the fifth
        // within 38 to 46.
        for (int i = 0; i < 40; ++i)
            calls.push_back(makeCall(i + 1, 20.0 * i, 2.5 + 0.1 * (i % 30), 90 - (i % 17), 38 + (i % 9)));
        source.callsModel().setCallMeasures(std::move(calls));
        source.setFileNames(QString(), QStringLiteral("night1.wav"));
        inspector = std::make_unique<QZCallsInspectorController>(&source, &settings);
        // The panes as the window lays them out, the left graph 400 × 240.
        setLeftGraph(400);
        inspector->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(inspector.get(), 10000));
        testsupport::processQueued();
    }
    void setLeftGraph(int width)
    {
        // Qt posts layout changes as events, so the queue is worked off before a test measures or
        // draws.
        inspector->graphController(0)->view()->setFixedSize(width, 240);
        testsupport::processQueued();
    }
    // The 240 must match the height set in setLeftGraph; the sum, 580, is what the tests use to
    // find the caption and the tile.
    int paneBottom() const { return 340 + 240; }
    void loadReference()
    {
        QZCallsInspectorController::ReferenceMeasures measures;
        measures[QStringLiteral("X")] = {makeCall(1, 0, 5, 70, 35), makeCall(2, 50, 6, 65, 34)};
        inspector->setReference(QStringLiteral("X"), measures, std::nullopt);
    }
};

// Whether any pixel in `area` of `image` differs from white.
bool painted(const QImage& image, const QRect& area)
{
    // QRect's bottom and right are the last row and column inside it, hence <=. An empty area runs
    // no loop and gives false.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

} // namespace

TEST(InspectorExportTest, PictureSizeFollowsTheLeftGraph)
{
    Exported e;
    const QImage picture = e.inspector->inspectorImage();
    // Both widths are twice the left graph plus 50: 2 × 400 + 50 = 850, and 2 × 500 + 50 = 1050
    // below. The height does not change.
    EXPECT_EQ(picture.size(), QSize(850, 610));
    e.setLeftGraph(500);
    EXPECT_EQ(e.inspector->inspectorImage().size(), QSize(1050, 610));
}

TEST(InspectorExportTest, NameAndCaptionFollowTheReference)
{
    Exported e;
    struct Case {
        const char* document;
        const char* reference;
        const char* proposed;
    } cases[] = {{"night1.wav", "", "night1"}, {"night1.wav", "X", "night1-X"},
        {"Untitled", "", "Untitled"}, {"night.1.wav", "X", "night.1-X"}};
    // The cases share one inspector, so a case without a reference must clear the one loaded
    // before it, as "Untitled" does after X. "night.1.wav" loses just its last suffix.
    for (const Case& c : cases) {
        e.source.setFileNames(QString(), QString::fromUtf8(c.document));
        if (*c.reference)
            e.loadReference();
        else
            e.inspector->setReference(QString(), std::nullopt, std::nullopt);
        EXPECT_EQ(e.inspector->proposedExportName(), QString::fromUtf8(c.proposed)) << c.document << c.reference;
    }

    // The caption's line lies 25 below the panes' bottom (340 below the graphs' top).
    const QRect captionLine(10, e.paneBottom() + 10, 300, 18);
    // The last case left X loaded.
    e.inspector->setReference(QString(), std::nullopt, std::nullopt);
    EXPECT_FALSE(painted(e.inspector->inspectorImage(), captionLine));
    e.loadReference();
    const QImage withReference = e.inspector->inspectorImage();
    EXPECT_TRUE(painted(withReference, captionLine));
    inspecttest::saveScreenshot(withReference, QStringLiteral("inspector-export.png"));
}

TEST(InspectorExportTest, TileButtonsStayOutOfThePicture)
{
    Exported e;
    QZCallDetailView* tile = e.inspector->callDetailView();
    // The sonagram button's middle, in the tile (y down) and in the picture.
    const QRectF button = tile->sonaButtonRect();
    // The button's rectangle is y-up, so its middle is subtracted from the tile's height to get a
    // row counted from the top.
    const QPoint inTile(int(button.center().x()), int(tile->height() - button.center().y()));
    const QPoint tileOrigin(10 + e.inspector->callOverview()->width() + 46, e.paneBottom() - tile->height());

    const QColor before = tile->grab().toImage().pixelColor(inTile);
    const QImage picture = e.inspector->inspectorImage();
    // Grabbed again because a button left hidden by the export would show here as a changed
    // colour.
    const QColor after = tile->grab().toImage().pixelColor(inTile);
    EXPECT_NE(before, QColor(Qt::white)) << "the button shows in the window";
    EXPECT_EQ(after, before) << "and again after the export";
    EXPECT_NE(picture.pixelColor(tileOrigin + inTile), before) << "but not in the picture";
}

TEST(InspectorExportTest, WritesPngOrSaysWhyNot)
{
    Exported e;
    const QString path = e.dir.filePath(QStringLiteral("night1.png"));
    QString error;
    ASSERT_TRUE(e.inspector->writeInspectorImage(path, &error)) << error.toStdString();
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    EXPECT_EQ(reader.size(), QSize(850, 610));

    // The missing folder is not created; the write fails and fills the error text.
    EXPECT_FALSE(e.inspector->writeInspectorImage(e.dir.filePath(QStringLiteral("missing/x.png")), &error));
    EXPECT_FALSE(error.isEmpty());
}
