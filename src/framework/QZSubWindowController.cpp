#include "framework/QZSubWindowController.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>

QZSubWindowController::QZSubWindowController(QWidget* parent)
    // Given its document's window, a tool window of it: the window manager keeps it above that
    // window, on its workspace, and minimises it with it. Without one it is a window of its own.
    : QMainWindow(parent, parent ? Qt::Tool : Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Child windows carry no menu bar, so the usual close key needs its own action here.
    auto* closeAction = new QAction(tr("Close"), this);
    closeAction->setShortcut(QKeySequence::Close);
    closeAction->setShortcutContext(Qt::WindowShortcut);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    addAction(closeAction);
}

QZSubWindowController::~QZSubWindowController() = default;

void QZSubWindowController::keyPressEvent(QKeyEvent* event)
{
    // A Tab reaches the window only when no control could take the focus from it.
    const bool backtab = event->key() == Qt::Key_Backtab
        || (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier));
    if ((event->key() == Qt::Key_Tab || backtab)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        emit tabKeyUnhandled(!backtab);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
