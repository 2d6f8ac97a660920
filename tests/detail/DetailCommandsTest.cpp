// The commands of the detail sonagram that only menus reach: the blend mode of a pasted piece and
// the high-resolution time axis in the picture's context menu, and the document's selected call
// pushed into an open detail sonagram ("Refresh detail sonagram: When a call is selected").

#include "DetailTestSupport.h"
#include "DetailUiDriving.h"
#include "app/ChildWindowIds.h"
#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "detail/DetailActions.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "inspect/CallListController.h"
#include "inspect/CallListPopover.h"
#include "inspect/InspectActions.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "sound/SonagramSettings.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace detailtest;

namespace {

struct Window {
    Window()
        : source(sound(sweeps()))
        , settings(dir.filePath(QStringLiteral("settings.plist")))
    {
        source.setSelection(0, 15000);
        window = new QZSonagramWindow(&source, &settings);
        detaildrive::showAndRender(*window, 0, 15000);
    }
    ~Window() { delete window.data(); }
    static std::vector<float> sweeps()
    {
        auto samples = testsupport::noise(15000, 0.003f, 3);
        testsupport::addSweep(samples, 500000, 0.004, 0.004, 90000, 40000, 0.5f);
        return samples;
    }
    QZSonagrammView* view() const { return window->sonaViewCtrl()->view(); }
    // Widget pixel of a view point.
    QPoint at(double x, double y) const
    {
        const QRectF v = view()->visibleRect();
        return QPoint(int(x - v.x()), int(view()->height() - (y - v.y())));
    }
    void menuCommand(const QString& title, const QPoint& where)
    {
        QMenu* menu = detaildrive::openContextMenu(view(), where);
        ASSERT_NE(menu, nullptr) << title.toStdString();
        detaildrive::clickMenuItem(menu, title);
    }

    QTemporaryDir dir;
    FakeSource source;
    SettingsStore settings;
    QPointer<QZSonagramWindow> window;
};

} // namespace

TEST(DetailCommands, BlendModeSubmenuChangesThePastedPiece)
{
    Window w;
    // A piece with the first sweep, copied and pasted back over the empty part on the right.
    QTest::mousePress(w.view(), Qt::LeftButton, {}, w.at(40, 40));
    QTest::mouseMove(w.view(), w.at(140, 160));
    QTest::mouseRelease(w.view(), Qt::LeftButton, {}, w.at(140, 160));
    ASSERT_TRUE(w.view()->selectionRect());
    w.menuCommand(QStringLiteral("Copy"), w.at(80, 80));
    w.menuCommand(QStringLiteral("Paste"), w.at(300, 60));
    const auto piece = w.window->sonaViewCtrl()->sonaOverlay();
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->blendMode(), QPainter::CompositionMode_Difference); // nothing chosen yet

    // The context menu's last item holds the blend modes.
    QMenu* menu = detaildrive::openContextMenu(w.view(), w.at(80, 80));
    ASSERT_NE(menu, nullptr);
    const QString last = menu->actions().last()->text();
    QMenu* modes = detaildrive::clickMenuItem(menu, last);
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->actions().size(), QZSonagramViewController::compositeTitles().size());
    const QImage difference = w.window->sonaViewCtrl()->renderImage();
    detaildrive::clickMenuItem(modes, QStringLiteral("Multiply"));
    QCoreApplication::processEvents();
    EXPECT_EQ(piece->blendMode(), QPainter::CompositionMode_Multiply);
    EXPECT_EQ(w.settings.stringSetting(DefaultsKey::ExtraSonaOverlayComposite), QStringLiteral("Multiply"));
    // The blended pixels under the piece changed, those beside it did not.
    const QImage multiply = w.window->sonaViewCtrl()->renderImage();
    const QRect under = piece->frame().toAlignedRect().adjusted(2, 2, -2, -2);
    const QRect flipped(under.x(), multiply.height() - under.bottom() - 1, under.width(), under.height());
    EXPECT_TRUE(detaildrive::differ(difference.copy(flipped), multiply.copy(flipped), 50));
    EXPECT_FALSE(detaildrive::differ(difference.copy(0, 0, 30, 30), multiply.copy(0, 0, 30, 30)));

    // Reopened, the menu shows the choice; the next piece takes it.
    menu = detaildrive::openContextMenu(w.view(), w.at(80, 80));
    ASSERT_NE(menu, nullptr);
    QMenu* again = menu->actions().last()->menu();
    ASSERT_NE(again, nullptr);
    for (QAction* a : again->actions())
        EXPECT_EQ(a->isChecked(), a->text() == QStringLiteral("Multiply")) << a->text().toStdString();
    menu->close();
    w.menuCommand(QStringLiteral("Paste"), w.at(300, 60));
    EXPECT_EQ(w.window->sonaViewCtrl()->sonaOverlay()->blendMode(), QPainter::CompositionMode_Multiply);
}

TEST(DetailCommands, HighResolutionTimeFromTheContextMenu)
{
    Window w;
    const QImage normal = w.window->origImage();
    int renders = 0;
    QObject::connect(w.window, &QZSonagramWindow::sonagramRendered, [&] { ++renders; });
    w.menuCommand(QStringLiteral("High-Resolution Time"), w.at(80, 80));
    EXPECT_TRUE(w.window->hiresTime());
    ASSERT_TRUE(waitUntil([&] { return renders > 0; }));
    EXPECT_TRUE(w.window->hiresMenuItem()->isChecked());
    // Zero-padded frames belong to the planar renderers; the byte renderers draw the same picture.
    EXPECT_EQ(detaildrive::differ(normal, w.window->origImage(), 100), planarRenderersChosen());
    // And back.
    w.menuCommand(QStringLiteral("High-Resolution Time"), w.at(80, 80));
    ASSERT_TRUE(waitUntil([&] { return renders > 1; }));
    EXPECT_FALSE(w.window->hiresTime());
    EXPECT_FALSE(detaildrive::differ(normal, w.window->origImage()));
}

TEST(DetailCommands, SelectedCallRendersInTheOpenSonagramAndSkipsTheCallList)
{
    detailactions::registerDetailActions();
    inspectactions::registerInspectActions();
    SettingsStore& store = SettingsStore::standard();
    store.setValue(keyString(DefaultsKey::DetailSonaAutoCalc), qlonglong(1));
    std::vector<float> samples = testsupport::noise(300000, 0.01f);
    testsupport::addSweep(samples, 500000, 0.1, 0.004, 80000, 40000, 0.5f);
    testsupport::addSweep(samples, 500000, 0.5, 0.004, 70000, 35000, 0.5f);
    auto doc = SoundDocument::makeFromRecording(std::move(samples), 500000);
    doc->makeWindowControllers();
    doc->window()->resize(1000, 600);
    doc->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(doc->window()));
    doc->setCallMeasures(std::vector<CallMeasurements> {call(50000, 2000, 80, 40), call(250000, 2000, 70, 35)});
    MainMenu* menu = doc->windowController()->mainMenu();
    doc->setSelectionStart(100000);
    doc->setSelectionSize(20000);
    menu->validate();
    menu->action(MainMenu::Command::ShowSonagram)->trigger();
    auto* sonagram = qobject_cast<QZSonagramWindow*>(doc->childWindow(childwindows::Sonagram));
    ASSERT_NE(sonagram, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !sonagram->origImage().isNull(); }));
    ASSERT_EQ(*sonagram->selectionStartSample(), 100000);
    // The call list, detached beside the document.
    inspectactions::showCallList(*doc);
    CallListPopover* list = inspectactions::callListOf(*doc);
    ASSERT_NE(list, nullptr);
    for (QPushButton* b : list->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Detach"))
            detaildrive::click(b);
    ASSERT_TRUE(list->isDetached());

    int renders = 0;
    QObject::connect(sonagram, &QZSonagramWindow::sonagramRendered, [&] { ++renders; });
    QWidget* strip = doc->windowController()->overviewPanel()->waveOverview();
    QTest::keyClick(strip, Qt::Key_Tab); // the first call
    ASSERT_EQ(doc->selectedCall(), 0);
    ASSERT_TRUE(waitUntil([&] { return renders > 0; }));
    // Rendered around the call (widened to 480 columns).
    EXPECT_LE(*sonagram->selectionStartSample(), 50000);
    EXPECT_GE(*sonagram->selectionStartSample() + *sonagram->selectionSizeSample(), 52000);
    QTest::qWait(300); // a wait for what must not happen
    EXPECT_EQ(list->controller()->selectedRow(), -1); // the list was not told

    // "Never": the open window keeps its range and the list follows the call.
    store.setValue(keyString(DefaultsKey::DetailSonaAutoCalc), qlonglong(0));
    const int64_t shown = *sonagram->selectionStartSample();
    renders = 0;
    QTest::keyClick(strip, Qt::Key_Tab);
    ASSERT_EQ(doc->selectedCall(), 1);
    EXPECT_TRUE(waitUntil([&] { return list->controller()->selectedRow() == 1; }));
    QTest::qWait(200); // a wait for what must not happen
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(*sonagram->selectionStartSample(), shown);
    doc->close();
}
