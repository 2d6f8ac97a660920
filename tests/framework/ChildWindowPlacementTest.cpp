// The stored offset of a child window beside its parent window.
#include "framework/core/ChildWindowPlacement.h"

#include "sound/SettingsStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks how child windows and popovers are placed around a parent. An offset is stored as text,
// read back and applied to the parent's present position, with a default place when nothing usable
// is stored. Further functions move a frame into the free part of the screen, hang a popover on an
// anchor, or push a new window off the parent's menu bar. Stored offsets count y upwards from the
// lower-left corners, while the rectangles count y downwards from the top.
TEST(ChildWindowPlacement, ReadsBothStoredPrecisionsAndRejectsWhatCannotBeAPlace)
{
    struct Case {
        const char* text;
        std::optional<QPointF> point;
    };
    // Blanks around the numbers and braces are free, but both braces and exactly two numbers are
    // required. "nan" and "inf" can be read as floating-point values, so they need a refusal of
    // their own.
    const Case cases[] = {
        {"{40, 25}", QPointF(40, 25)},
        {"{12,-3.5}", QPointF(12, -3.5)},
        // Written with 17 significant digits by an earlier version, with 6 by another.
        {"{0.10000000000000001, -20.333333333333332}", QPointF(0.1, -20.333333333333332)},
        {"{0.333333, 1e+06}", QPointF(0.333333, 1e6)},
        {"  { 15 , 0 }  ", QPointF(15, 0)},
        {"{1, x}", std::nullopt},
        {"{1, 2, 3}", std::nullopt},
        {"1, 2", std::nullopt},
        {"", std::nullopt},
        {"{nan, 1}", std::nullopt},
        {"{inf, 1}", std::nullopt},
        // Would overflow the pixel position when placed.
        {"{1e300, 0}", std::nullopt},
        {"{0, -2e9}", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(childplacement::pointFromString(QString::fromLatin1(c.text)), c.point);
    }
}

TEST(ChildWindowPlacement, WritesShortestTextThatReadsBackExactly)
{
    // 1/3 has no short decimal form, so this value shows whether enough digits are written.
    for (const QPointF p : {QPointF(15, 0), QPointF(-50.5, 30), QPointF(0.1, 1.0 / 3.0)}) {
        const QString text = childplacement::pointToString(p);
        EXPECT_EQ(childplacement::pointFromString(text), p) << text.toStdString();
    }
    EXPECT_EQ(childplacement::pointToString(QPointF(15, -3.5)), QStringLiteral("{15, -3.5}"));
    EXPECT_EQ(childplacement::pointToString(QPointF(0.1, 2)), QStringLiteral("{0.1, 2}"));
}

TEST(ChildWindowPlacement, StoredOffsetPlacesTheWindowWhereItWasLeft)
{
    // Declared before the store, the directory is removed only after the store is destroyed.
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("settings.plist")));
    const QString key = QStringLiteral("SpectrumWindowRelativePosition");
    const QRect parent(100, 80, 900, 600);
    // With no offset stored yet, the window goes 15 points right of the parent's left edge with
    // the tops level.
    EXPECT_EQ(
        childplacement::place(parent, QSize(500, 300), childplacement::storedOffset(settings, key)),
        QPoint(115, 80));

    const QRect window(140, 250, 500, 300);
    childplacement::storeOffset(settings, key, parent, window);
    // Lower-left corners, y upwards: 40 right, 680 − 550 = 130 up.
    EXPECT_EQ(settings.stringValue(key), QStringLiteral("{40, 130}"));
    // The parent's lower edge is now at 710. Going 130 up gives 580 for the window's lower edge,
    // and less its height of 300 the top is at 280, the old 250 plus 30.
    const QRect moved = parent.translated(-50, 30);
    EXPECT_EQ(
        childplacement::place(moved, window.size(), childplacement::storedOffset(settings, key)),
        window.topLeft() + QPoint(-50, 30));

    // An unreadable entry counts as none, so the window would go to the default place.
    settings.setValue(key, QStringLiteral("{1e300, 0}"));
    EXPECT_EQ(childplacement::storedOffset(settings, key), std::nullopt);
}

TEST(ChildWindowPlacement, FramesAreBroughtInsideTheAvailableGeometry)
{
    // A screen whose available part starts below a 30-point panel.
    const QRect available(0, 30, 1600, 970);
    struct Case {
        const char* name;
        QRect frame;
        QRect fitted;
    };
    // Frames are moved first and shrunk only if they are larger than the screen. The lower limit
    // is 30 + 970 = 1000, so a height of 560 puts the top at 440. Edges here mean y + height;
    // QRect::bottom() and right() are one less, which matters when changing this arithmetic.
    const Case cases[] = {
        {"inside stays", QRect(100, 100, 400, 300), QRect(100, 100, 400, 300)},
        {"title bar above the top", QRect(15, -20, 900, 445), QRect(15, 30, 900, 445)},
        {"off the bottom", QRect(700, 800, 840, 560), QRect(700, 440, 840, 560)},
        {"off the right", QRect(1400, 100, 400, 300), QRect(1200, 100, 400, 300)},
        {"off the left and top", QRect(-300, -300, 400, 300), QRect(0, 30, 400, 300)},
        {"larger than the screen", QRect(200, 100, 2000, 1200), QRect(0, 30, 1600, 970)},
        {"exactly the screen", QRect(0, 30, 1600, 970), QRect(0, 30, 1600, 970)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(childplacement::fitInside(c.frame, available), c.fitted) << c.name;
    // An empty available rectangle must not shrink the frame to nothing.
    EXPECT_EQ(childplacement::fitInside(QRect(-5, -5, 10, 10), QRect()), QRect(-5, -5, 10, 10))
        << "no screen: left as it is";
}

TEST(ChildWindowPlacement, PopoversHangFromTheirEdgeFlipOrSlideToStayOnTheScreen)
{
    using childplacement::PopoverEdge;
    const QRect screen(0, 0, 1600, 1000);
    const QSize size(200, 100);
    struct Case {
        const char* name;
        QRect anchor;
        PopoverEdge edge;
        QPoint origin;
    };
    // The popover is centred along its edge: 750 − 100 = 650 in the first case. If it does not fit
    // on the wanted side it flips to the opposite one, and along the edge it slides, as 1475
    // becomes 1600 − 200 = 1400. For the strip as wide as the screen both sides have no room, and
    // the tie stays with the wanted right side.
    const Case cases[] = {
        {"above a button, centred", QRect(700, 500, 100, 30), PopoverEdge::Top, QPoint(650, 400)},
        {"above a button at the right edge slides left", QRect(1550, 500, 50, 30),
            PopoverEdge::Top, QPoint(1400, 400)},
        {"above a button at the top flips below", QRect(700, 20, 100, 30), PopoverEdge::Top,
            QPoint(650, 50)},
        {"under a strip at the bottom flips above", QRect(0, 900, 1600, 100),
            PopoverEdge::Bottom, QPoint(700, 800)},
        {"right of a strip", QRect(0, 100, 1000, 200), PopoverEdge::Right, QPoint(1000, 150)},
        {"right of a strip at the right edge flips left", QRect(600, 100, 1000, 200),
            PopoverEdge::Right, QPoint(400, 150)},
        // No room on either side: the side with more room, then onto the screen.
        {"beside a strip as wide as the screen", QRect(0, 100, 1600, 200), PopoverEdge::Right,
            QPoint(1400, 150)},
        {"beside a strip at the top, taller popover slides down", QRect(0, 0, 1000, 40),
            PopoverEdge::Right, QPoint(1000, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(childplacement::popoverOrigin(c.anchor, size, c.edge, screen), c.origin) << c.name;
}

} // namespace

// Checks that a new window which would cover the parent's menu bar is moved down to the bar's
// lower edge, 200 + 25 = 225. Only y changes, and only if the frame overlaps the bar in both
// directions. One shared row is enough, as the frame starting at 224 shows, while a frame ending
// at 199 or starting right of 700 stays where it is. An empty bar moves nothing.
TEST(ChildWindowPlacement, ANewChildWindowLeavesTheMenuBarOfItsParentUncovered)
{
    const QRect bar(100, 200, 600, 25); // inside the parent window, below its title bar
    struct Case {
        const char* what;
        QRect frame;
        QPoint expected;
    };
    const Case cases[] = {
        {"tops level: just below the bar", {115, 170, 300, 200}, {115, 225}},
        {"over the bar's lower edge", {300, 224, 100, 100}, {300, 225}},
        {"just below it already", {300, 225, 100, 100}, {300, 225}},
        {"beside the window", {710, 170, 300, 200}, {710, 170}},
        {"above the window", {115, 0, 300, 199}, {115, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(childplacement::clearOfMenuBar(c.frame, bar), c.expected) << c.what;
    EXPECT_EQ(childplacement::clearOfMenuBar(QRect(115, 170, 300, 200), QRect()), QPoint(115, 170))
        << "no menu bar";
}
