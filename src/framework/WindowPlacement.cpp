#include "framework/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace windowplacement {

namespace {

QMargins marginsOf(const QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible())
        return {};
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom()};
}

QSize minimumOf(const QWidget* window)
{
    return window->minimumSize().expandedTo(window->minimumSizeHint());
}

// The size the window will have when shown: what show() gives one never shown nor sized, and
// never less than its layout allows (a size set before the first show may be).
QSize openingSize(QWidget* window)
{
    if (!window->testAttribute(Qt::WA_WState_ExplicitShowHide)
        && !window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    return window->size().expandedTo(minimumOf(window));
}

} // namespace

QRect availableGeometry(const QWidget* reference)
{
    const QScreen* screen = reference ? reference->window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameMargins(const QWidget* window, const QWidget* reference)
{
    QMargins margins = marginsOf(window);
    if (margins.isNull() && reference)
        margins = marginsOf(reference->window());
    if (margins.isNull()) {
        // A window manager frames all windows alike: any framed window tells how.
        for (const QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip)
                continue;
            margins = marginsOf(top);
            if (!margins.isNull())
                break;
        }
    }
    return margins;
}

void showOnScreen(QWidget* window, const QWidget* reference, std::optional<QPoint> frameTopLeft)
{
    if (!window)
        return;
    if (window->isMaximized() || window->isFullScreen()) {
        window->show();
        window->raise();
        return;
    }
    const QWidget* owner = reference ? reference->window() : nullptr;
    QSize size = openingSize(window);
    const QMargins margins = frameMargins(window, owner);
    const QRect available = availableGeometry(owner ? owner : window);
    if (!available.isEmpty())
        size = size.boundedTo(available.size().shrunkBy(margins)).expandedTo(minimumOf(window));
    const QSize frameSize = size.grownBy(margins);

    const bool centred = !frameTopLeft && !window->testAttribute(Qt::WA_WState_ExplicitShowHide)
        && !window->testAttribute(Qt::WA_Moved);
    QPoint topLeft;
    if (frameTopLeft)
        topLeft = *frameTopLeft;
    else if (!centred)
        topLeft = window->geometry().topLeft() - QPoint(margins.left(), margins.top());
    else
        topLeft = childplacement::centredOver(owner ? owner->frameGeometry() : available, frameSize);
    topLeft = childplacement::fitInside(QRect(topLeft, frameSize), available).topLeft();

    if (margins.isNull()) {
        // No window has been framed yet (the first window of the program): the frame is unknown,
        // so the spot is given as the frame's corner and the window manager puts its title bar
        // there, inside the screen.
        window->resize(size);
        window->move(topLeft);
        window->show();
        // A platform that frames the window at once tells its frame now: centred with it.
        const QMargins framed = marginsOf(window);
        if (centred && !framed.isNull()) {
            const QPoint corner = childplacement::fitInside(
                QRect(childplacement::centredOver(owner ? owner->frameGeometry() : available, size.grownBy(framed)),
                    size.grownBy(framed)),
                available).topLeft();
            window->move(corner);
        }
    } else {
        // The client area's geometry, so that the window manager's frame goes round it where it
        // was reckoned, whether or not the window has been framed yet.
        window->setGeometry(QRect(topLeft + QPoint(margins.left(), margins.top()), size));
    }
    window->show();
    window->raise();
}

void showBeside(
    QWidget* window, const QWidget* documentWindow, const std::optional<QPointF>& storedOffset)
{
    if (!window)
        return;
    if (!documentWindow) {
        showOnScreen(window, nullptr);
        return;
    }
    const QWidget* owner = documentWindow->window();
    const QSize frameSize = openingSize(window).grownBy(frameMargins(window, owner));
    const QPoint spot = childplacement::place(owner->frameGeometry(), frameSize, storedOffset);
    showOnScreen(
        window, owner, childplacement::clearOfMenuBar(QRect(spot, frameSize), menuBarRect(owner)));
}

QRect menuBarRect(const QWidget* documentWindow)
{
    const auto* main
        = qobject_cast<const QMainWindow*>(documentWindow ? documentWindow->window() : nullptr);
    const QWidget* bar = main ? main->menuWidget() : nullptr;
    if (!bar || !bar->isVisible())
        return {};
    return QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
}

void showChildOf(QWidget* window, const QWidget* documentWindow)
{
    if (!window)
        return;
    const QWidget* owner = documentWindow ? documentWindow->window() : nullptr;
    if (!owner) {
        showOnScreen(window, nullptr);
        return;
    }
    const QSize frameSize = openingSize(window).grownBy(frameMargins(window, owner));
    const QPoint spot = childplacement::centredOver(owner->frameGeometry(), frameSize);
    showOnScreen(
        window, owner, childplacement::clearOfMenuBar(QRect(spot, frameSize), menuBarRect(owner)));
}

void placeSheet(QWidget* sheet)
{
    const QWidget* owner
        = sheet && sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
    if (!owner)
        return;
    // Where the window system shows the window's content now, not where Qt last heard it was.
    const QRect content(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    const QRect bar = menuBarRect(owner);
    const int top = bar.isEmpty() ? content.top() : bar.bottom() + 1;
    const QRect spot(
        QPoint(content.left() + (content.width() - sheet->width()) / 2, top), sheet->size());
    const QPoint place = childplacement::fitInside(spot, content).topLeft();
    sheet->move(place);
    // A window manager that frames the shown sheet may leave Qt believing its window lies at the
    // corner of the frame it was built in (the screen's top-left), while the widget stays where
    // it was put: a move to the same place is then no move at all, and the next resize starts
    // from that corner. The window itself is told its place whenever the two disagree.
    QWindow* window = sheet->windowHandle();
    if (window && sheet->isVisible() && window->position() != place)
        window->setPosition(place);
}

void showPopover(QWidget* popover, const QRect& anchor, childplacement::PopoverEdge edge)
{
    if (!popover)
        return;
    if (!popover->testAttribute(Qt::WA_Resized))
        popover->adjustSize();
    const QWidget* owner = popover->parentWidget() ? popover->parentWidget()->window() : nullptr;
    const QRect available = availableGeometry(owner ? owner : popover);
    // Shown first: a popup is not placed by a window manager, and only a shown one knows whether
    // the platform draws a frame round it.
    popover->show();
    const QMargins margins = marginsOf(popover);
    QSize size = popover->size();
    if (!available.isEmpty())
        size = size.boundedTo(available.size().shrunkBy(margins)).expandedTo(minimumOf(popover));
    const QPoint frameTopLeft
        = childplacement::popoverOrigin(anchor, size.grownBy(margins), edge, available);
    popover->setGeometry(QRect(frameTopLeft + QPoint(margins.left(), margins.top()), size));
    popover->raise();
}

void showPopover(QWidget* popover, const QWidget* anchor, childplacement::PopoverEdge edge)
{
    if (!anchor)
        return;
    showPopover(popover, QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()), edge);
}

} // namespace windowplacement
