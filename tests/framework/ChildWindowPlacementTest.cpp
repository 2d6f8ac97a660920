// The stored offset of a child window beside its parent window.
#include "framework/core/ChildWindowPlacement.h"

#include "sound/SettingsStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ChildWindowPlacement, ReadsBothStoredPrecisionsAndRejectsWhatCannotBeAPlace)
{
    struct Case {
        const char* text;
        std::optional<QPointF> point;
    };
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
    for (const QPointF p : {QPointF(15, 0), QPointF(-50.5, 30), QPointF(0.1, 1.0 / 3.0)}) {
        const QString text = childplacement::pointToString(p);
        EXPECT_EQ(childplacement::pointFromString(text), p) << text.toStdString();
    }
    EXPECT_EQ(childplacement::pointToString(QPointF(15, -3.5)), QStringLiteral("{15, -3.5}"));
    EXPECT_EQ(childplacement::pointToString(QPointF(0.1, 2)), QStringLiteral("{0.1, 2}"));
}

TEST(ChildWindowPlacement, StoredOffsetPlacesTheWindowWhereItWasLeft)
{
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("settings.plist")));
    const QString key = QStringLiteral("SpectrumWindowRelativePosition");
    const QRect parent(100, 80, 900, 600);
    EXPECT_EQ(
        childplacement::place(parent, QSize(500, 300), childplacement::storedOffset(settings, key)),
        QPoint(115, 80));

    const QRect window(140, 250, 500, 300);
    childplacement::storeOffset(settings, key, parent, window);
    // Lower-left corners, y upwards: 40 right, 680 − 550 = 130 up.
    EXPECT_EQ(settings.stringValue(key), QStringLiteral("{40, 130}"));
    const QRect moved = parent.translated(-50, 30);
    EXPECT_EQ(
        childplacement::place(moved, window.size(), childplacement::storedOffset(settings, key)),
        window.topLeft() + QPoint(-50, 30));

    settings.setValue(key, QStringLiteral("{1e300, 0}"));
    EXPECT_EQ(childplacement::storedOffset(settings, key), std::nullopt);
}

} // namespace
