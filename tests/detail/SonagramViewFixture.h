/*
 * Gives each test its own window over generated noise, with settings in a temporary folder, so no
 * test sees another's state. The constructor waits until the window is active, because the key
 * helpers send to whatever widget has the focus. hover, drag and click all end in mouse(), which
 * converts the point with at() and delivers the event to the view. The pressed flag carries the
 * held button from one event to the next. Tests that need a picture call render() first, which
 * returns once it is there.
 */
#pragma once
// A shown detail sonagram window on a fake document, rendered, with helpers that drive its view as
// a user does: mouse events at view points (y upwards) and keys to the focused widget.

#include "DetailTestSupport.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "detail/SonagramMarkerList.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace detailtest {

struct SonagramFixture {
    // The default of 150000 samples leaves room for the ranges the tests render, the longest being
    // 0 to 100000.
    explicit SonagramFixture(int64_t count = 150000)
        : source(sound(testsupport::noise(count, 0.01f, 5)))
        , settings(dir.filePath(QStringLiteral("settings.plist")))
    {
        window = new QZSonagramWindow(&source, &settings);
        window->resize(1000, 500);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // Runs before the members are destroyed, so the window goes while the source and settings it
    // points to still exist. If the window is already gone the pointer is null and the delete does
    // nothing.
    ~SonagramFixture() { delete window.data(); }
    void render(int64_t start, int64_t size) { renderAndWait(*window, start, size); }
    QZSonagramViewController* ctrl() const { return window->sonaViewCtrl(); }
    QZSonagrammView* view() const { return ctrl()->view(); }
    SonagramMarkerList* list() const { return window->markerList(); }

    // Widget position of a view point (no scrolling).
    QPointF at(const QPointF& p) const
    {
        // Turns y over: in a view 300 high, the view point y 20 is 280 from the top of the widget.
        return QPointF(p.x() - view()->visibleRect().x(), view()->height() - p.y());
    }
    // Follows Qt's rule for the two button values: a press or release names the left button as its
    // cause, a move names none. The held buttons include the left one on a press and on moves
    // until the release, but no longer on the release itself.
    void mouse(QEvent::Type type, const QPointF& p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons
            = (type == QEvent::MouseButtonPress || (type == QEvent::MouseMove && pressed))
            ? Qt::LeftButton
            : Qt::NoButton;
        if (type == QEvent::MouseButtonPress)
            pressed = true;
        if (type == QEvent::MouseButtonRelease)
            pressed = false;
        const QPointF w = at(p);
        QMouseEvent e(type, w, view()->mapToGlobal(w), button, buttons, mods);
        // Delivered at once, so the view has handled the event when this returns. The position
        // keeps its fractions, which the selection widths in the tests rely on.
        QApplication::sendEvent(view(), &e);
    }
    void hover(const QPointF& p) { mouse(QEvent::MouseMove, p); }
    void drag(const QPointF& from, const QPointF& to, int steps = 1,
        Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        hover(from);
        mouse(QEvent::MouseButtonPress, from, mods);
        // Evenly spaced moves, the last exactly on the target: 2 steps from 0 to 10 give 5 and 10.
        // With 0 steps there is no move and no division.
        for (int i = 1; i <= steps; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * (double(i) / steps), mods);
        mouse(QEvent::MouseButtonRelease, to, mods);
    }
    void click(const QPointF& p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        drag(p, p, 0, mods);
    }
    // Keys go where a user's go: the focused widget of the shown window.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Qt::Key(k), mods);
    }
    // Separate from keyRelease so that a key can stay down across mouse events. Those do not pick
    // it up by themselves: the modifier has to be passed to them too.
    void keyPress(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyPress(target, Qt::Key(k), mods);
    }
    void keyRelease(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyRelease(target, Qt::Key(k), mods);
    }
    // The text of a box layer (its text sublayer).
    static QString text(const std::shared_ptr<OverviewLayer>& box)
    {
        // A missing box and a box without sublayers both read as empty text.
        return box && !box->sublayers().empty() ? box->sublayers().front()->text() : QString();
    }

    // Declared before the settings, whose file path is built from it; members are set up in this
    // order.
    QTemporaryDir dir;
    FakeSource source;
    SettingsStore settings;
    QPointer<QZSonagramWindow> window;
    bool pressed = false;
};

} // namespace detailtest
