// The bar of colour controls over the detail sonagram's bottom edge: hidden until the pointer comes
// near that edge, kept while the pointer stays within reach of it or on it, gone when the pointer
// leaves the picture; it floats, so nothing under or beside it moves when it comes. The red cursor
// lines go with the pointer too. The pointer moves as a user's does, through the shown window.

#include "DetailUiDriving.h"
#include "SonagramViewFixture.h"
#include "detail/FloatingControlBar.h"
#include "detail/ValueSlider.h"
#include "framework/OverviewScrollArea.h"

#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>

using namespace detailtest;

namespace {

struct Bar : SonagramFixture {
    // 480 columns: the whole picture fits in the window, so no scroll bar is needed.
    Bar()
    {
        render(0, 15000);
        // The pointer starts off the picture (a test before may have left it where a move of
        // this one goes, which would then be no move).
        QTest::mouseMove(window->fftSizePopup());
        QCoreApplication::processEvents();
    }
    FloatingControlBar* bar() const { return window->effectView(); }
    OverviewScrollArea* area() const { return ctrl()->scrollArea(); }
    // Moves the pointer to `d` points above the bottom edge of the part in view.
    void pointerAbove(int d) const
    {
        QTest::mouseMove(view(), QPoint(view()->width() / 2, view()->height() - d));
        // The window lays itself out again for the scroll bars that came or went, as it has long
        // done before a user's hand moves on.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    }
    bool scrollBarsStay() const
    {
        return area()->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn
            && area()->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
    }
};

} // namespace

TEST(DetailControlBar, HiddenAtLoadWithTheColourControlsOnIt)
{
    Bar b;
    ASSERT_TRUE(b.bar());
    EXPECT_FALSE(b.bar()->isVisible());
    EXPECT_FALSE(b.scrollBarsStay());
    const QWidget* colourControls[] = {b.ctrl()->colorsPopup(), b.ctrl()->invertCheckbox(), b.ctrl()->sliderTop(),
        b.ctrl()->sliderMiddle(), b.ctrl()->sliderBottom()};
    for (const QWidget* control : colourControls)
        EXPECT_TRUE(b.bar()->isAncestorOf(control)) << control->metaObject()->className();
    // The picture's settings stay in the window's row above the picture.
    const QWidget* pictureControls[] = {
        b.window->fftSizePopup(), b.window->overlapPopup(), b.window->windowFunctionPopup()};
    for (const QWidget* control : pictureControls) {
        EXPECT_FALSE(b.bar()->isAncestorOf(control));
        EXPECT_TRUE(control->isVisible());
    }
}

TEST(DetailControlBar, ShowsAndHidesByTheZoneAtTheBottomEdge)
{
    struct Case {
        bool shownBefore;
        int above; // points above the bottom edge of the part in view
        bool shownAfter;
    };
    const Case cases[] = {
        {false, 5, true},
        {false, 9, true},
        {false, 10, false}, // the zone of a hidden bar is 10 points
        {false, 1, false}, // on the bottom edge, the edge's resize cursor takes the pointer
        {false, 100, false},
        {true, 41, true}, // a shown bar keeps a zone of 42 points
        {true, 30, true},
        {true, 5, true},
        {true, 42, false},
        {true, 120, false},
    };
    Bar b;
    ASSERT_GT(b.view()->height(), 150);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shownBefore << " " << c.above);
        b.pointerAbove(c.shownBefore ? 5 : 150);
        ASSERT_EQ(b.bar()->isVisible(), c.shownBefore);
        b.pointerAbove(c.above);
        EXPECT_EQ(b.bar()->isVisible(), c.shownAfter);
        EXPECT_FALSE(b.scrollBarsStay());
        EXPECT_FALSE(b.area()->horizontalScrollBar()->isVisible())
            << "the picture fits: no bar needed";
    }
}

TEST(DetailControlBar, LiesOverThePicturesBottomEdgeAndItsControlsWork)
{
    Bar b;
    b.pointerAbove(5);
    ASSERT_TRUE(b.bar()->isVisible());
    // Over the bottom of the viewport.
    QWidget* floor = b.bar()->parentWidget();
    const QRect viewport(b.view()->mapTo(floor, QPoint(0, 0)), b.view()->size());
    EXPECT_EQ(b.bar()->geometry().bottom(), viewport.bottom());
    EXPECT_EQ(b.bar()->geometry().left(), viewport.left());
    EXPECT_GE(b.bar()->width(), std::min(viewport.width(), floor->width()));
    // A picture narrower than the bar's controls does not cut them off.
    EXPECT_GE(b.bar()->width(), std::min(b.bar()->minimumSizeHint().width(), floor->width() - viewport.left()));
    EXPECT_LE(b.bar()->height(), FloatingControlBar::maximumBarHeight);

    // The pointer goes onto the bar and uses a control there; the bar stays up meanwhile.
    QComboBox* colours = b.ctrl()->colorsPopup();
    QTest::mouseMove(colours, colours->rect().center());
    EXPECT_TRUE(b.bar()->isVisible());
    const int other = colours->currentIndex() == 0 ? 1 : 0;
    detaildrive::chooseItem(colours, other);
    EXPECT_EQ(b.window->sonagramSettings().colours.colorIndex, other);
    EXPECT_TRUE(b.bar()->isVisible());

    // Back up into the picture, away from the edge: the bar goes and the scroll bars hide again.
    b.pointerAbove(b.view()->height() / 2);
    EXPECT_FALSE(b.bar()->isVisible());
    EXPECT_TRUE(waitUntil([&] {
        return !b.area()->horizontalScrollBar()->isVisible() && !b.area()->verticalScrollBar()->isVisible();
    }, 2000)) << "the picture fits: the scroll bars hide again";
}

TEST(DetailControlBar, ShowingItMovesNothing)
{
    Bar b;
    b.pointerAbove(150);
    ASSERT_FALSE(b.bar()->isVisible());
    // Every other shown control of the window, and the picture, where they are in the window.
    const auto places = [&] {
        std::vector<std::pair<const QWidget*, QRect>> list;
        for (const QWidget* w : b.window->findChildren<QWidget*>())
            if (w->isVisible() && w != b.bar() && !b.bar()->isAncestorOf(w))
                list.emplace_back(w, QRect(w->mapTo(b.window.data(), QPoint(0, 0)), w->size()));
        return list;
    };
    const auto before = places();
    ASSERT_FALSE(before.empty());
    b.pointerAbove(5);
    ASSERT_TRUE(b.bar()->isVisible());
    const auto after = places();
    ASSERT_EQ(after.size(), before.size()) << "a scroll bar or another control came with the bar";
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i].second, before[i].second)
            << before[i].first->metaObject()->className() << " "
            << before[i].first->objectName().toStdString();
}

TEST(DetailControlBar, TheBarAndTheCursorLinesGoWhenThePointerLeavesThePicture)
{
    Bar b;
    // The pointer moves as a user's: the window system's moves, with the enter and leave events
    // Qt makes of them.
    const auto moveTo = [](QWidget* w, const QPoint& at) {
        QTest::mouseMove(w, at);
        QCoreApplication::processEvents();
    };
    QWidget* elsewhere = b.window->fftSizePopup();
    const QPoint middle(b.view()->width() / 2, b.view()->height() / 2);
    const QPoint nearBottom(b.view()->width() / 2, b.view()->height() - 5);
    const auto linesShown = [&] {
        return b.view()->xCursorLayer() && !b.view()->xCursorLayer()->isHidden()
            && b.view()->yCursorLayer() && !b.view()->yCursorLayer()->isHidden();
    };

    // Onto the picture: the lines come; near its bottom edge the bar comes too.
    moveTo(elsewhere, elsewhere->rect().center());
    moveTo(b.view(), middle);
    EXPECT_TRUE(linesShown());
    EXPECT_FALSE(b.bar()->isVisible());
    moveTo(b.view(), nearBottom);
    ASSERT_TRUE(b.bar()->isVisible());

    // Along the bar: it stays while the pointer is on it.
    moveTo(b.bar(), QPoint(b.bar()->width() - 3, b.bar()->height() / 2));
    EXPECT_TRUE(b.bar()->isVisible());

    // Off the bar to a control of the window outside the picture: the bar goes, the lines too.
    moveTo(elsewhere, elsewhere->rect().center());
    EXPECT_TRUE(waitUntil([&] { return !b.bar()->isVisible(); }, 2000))
        << "the bar stays without the pointer";
    EXPECT_FALSE(linesShown());

    // Back onto the picture and straight out of it over its top: the lines come and go again.
    moveTo(b.view(), middle);
    EXPECT_TRUE(linesShown());
    moveTo(elsewhere, elsewhere->rect().center());
    EXPECT_FALSE(linesShown());
    EXPECT_FALSE(b.bar()->isVisible());
}
