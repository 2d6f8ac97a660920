/*
 * Drives shown widgets with synthetic mouse, wheel and key events and compares the pictures that
 * result. Popups open and close through the event loop, so the helpers that open one poll the
 * application's active popup, or the submenu's visibility, for up to two seconds. Keys go to
 * whichever widget has the focus, so a test must click a field before it types. A failed ASSERT
 * leaves only the helper; the calling test runs on.
 */
#include "DetailUiDriving.h"

#include "DetailTestSupport.h"
#include "detail/QZSonagramWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace detaildrive {

void showAndRender(QZSonagramWindow& window, int64_t start, int64_t size)
{
    window.showWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    detailtest::renderAndWait(window, start, size);
}

void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    QCoreApplication::processEvents();
}

void chooseItem(QComboBox* combo, int index)
{
    click(combo);
    ASSERT_TRUE(detailtest::waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // The popup opens on the current item, so the keys count from there: from row 1, index 3 takes
    // two Downs and index 0 takes one Up. The index isn't checked against the number of items.
    const int from = combo->view()->currentIndex().row();
    for (int i = from; i < index; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    for (int i = from; i > index; --i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Waits for the popup to close, so that the next click doesn't land in it.
    detailtest::waitUntil([] { return QApplication::activePopupWidget() == nullptr; }, 2000);
}

QMenu* openContextMenu(QWidget* widget, const QPoint& at)
{
    QTest::mouseClick(widget, Qt::RightButton, {}, at);
    // The window system turns a right press into a context-menu event; QTest's widget events do
    // not pass through it, so the event follows here as the platform would send it.
    if (!QApplication::activePopupWidget()) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &event);
    }
    detailtest::waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 2000);
    // Null when nothing popped up, and also when the popup is not a QMenu.
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The title must equal the action's whole text, including any & that marks a shortcut letter. Null
// comes back both for a plain item that was clicked and for a missing one; only the missing one
// records a test failure.
QMenu* clickMenuItem(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() != title)
            continue;
        // The geometry is in the menu's own coordinates, which the mouse calls below expect.
        const QPoint at = menu->actionGeometry(action).center();
        QMenu* sub = action->menu();
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, {}, at);
        if (sub) {
            detailtest::waitUntil([sub] { return sub->isVisible(); }, 2000);
            return sub;
        }
        QCoreApplication::processEvents();
        return nullptr;
    }
    ADD_FAILURE() << "no menu item " << title.toStdString();
    return nullptr;
}

void wheel(QWidget* widget, const QPoint& at, int notches, bool shift)
{
    // Qt counts wheel angles in eighths of a degree, and 120 is one notch of a common mouse: two
    // notches down give -240.
    const QPoint delta = QPoint(0, 120 * notches);
    QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), delta, Qt::NoButton,
        shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    QCoreApplication::processEvents();
}

void typeIntoFocus(const QString& text)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, text);
    // The focus widget is asked for again, since typing may have moved the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
}

bool differ(const QImage& a, const QImage& b, int pixels)
{
    if (a.size() != b.size())
        return true;
    // Both pictures get one 32-bit format, so rows can be read as QRgb and a mere difference in
    // storage format doesn't count.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if (p[col] != q[col] && ++n >= pixels)
                return true;
    }
    return false;
}

} // namespace detaildrive
