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
    closeAction->setShortcuts(closeKeys());
    closeAction->setShortcutContext(Qt::WindowShortcut);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    addAction(closeAction);
}

QZSubWindowController::~QZSubWindowController()
{
    // Actions shared with other windows (the document's menu items) forget this window now, while
    // it is still whole.
    for (QAction* a : actions())
        if (a->parent() != this)
            removeAction(a);
}

QList<QKeySequence> QZSubWindowController::closeKeys()
{
    // Every binding of the platform, not only its first (Ctrl+F4 on some), and Ctrl+W always.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W);
    if (!keys.contains(ctrlW))
        keys.prepend(ctrlW);
    return keys;
}

bool QZSubWindowController::takeCloseKey(QWidget& window, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!closeKeys().contains(QKeySequence(key->keyCombination())))
        return false;
    // Taken as an override, the key comes back as a press instead of running the parent's Close.
    event->accept();
    if (event->type() == QEvent::KeyPress)
        window.close();
    return true;
}

bool QZSubWindowController::madeHere(const QAction* action) const
{
    // Made by the window or one of its parts, not given it by another window (the document's menu
    // items); where else it is listed (the window's own context menu) does not matter.
    const QObject* owner = action->parent();
    while (owner && owner != this)
        owner = owner->parent();
    return owner != nullptr;
}

QList<QAction*> QZSubWindowController::keyActions() const
{
    QList<QWidget*> widgets = findChildren<QWidget*>();
    widgets.prepend(const_cast<QZSubWindowController*>(this));
    QList<QAction*> found;
    for (QWidget* w : widgets) {
        if (w != this && w->isWindow())
            continue; // a dialog or menu of the window has keys of its own
        for (QAction* a : w->actions())
            if (!a->shortcuts().isEmpty() && madeHere(a) && !found.contains(a))
                found << a;
    }
    return found;
}

bool QZSubWindowController::hasOwnKey(const QList<QKeySequence>& keys) const
{
    for (QAction* a : keyActions())
        for (const QKeySequence& key : a->shortcuts())
            if (keys.contains(key))
                return true;
    return false;
}

QAction* QZSubWindowController::ownAction(const QKeySequence& key) const
{
    for (QAction* a : keyActions())
        if (a->isEnabled() && a->shortcuts().contains(key))
            return a;
    return nullptr;
}

bool QZSubWindowController::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (QAction* own = ownAction(QKeySequence(key->keyCombination()))) {
            // Claimed, so that the document window's command on the same key does not run, and run
            // now: the key press itself goes to the focused control, which may keep it (a combo box
            // searches its items with it) and never pass it on to the window.
            QMetaObject::invokeMethod(own, &QAction::trigger, Qt::QueuedConnection);
            event->accept();
            return true;
        }
    }
    return QMainWindow::event(event);
}

void QZSubWindowController::keyPressEvent(QKeyEvent* event)
{
    // A key of the window's own command ran when it was claimed.
    if (ownAction(QKeySequence(event->keyCombination()))) {
        event->accept();
        return;
    }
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
