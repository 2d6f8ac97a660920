#include "framework/ProgressController.h"

#include "framework/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

ProgressController::ProgressController(QWidget* parent, const QString& message, Kind kind)
    : QDialog(parent, Qt::Sheet | Qt::FramelessWindowHint)
{
    const bool cancellable = kind == Kind::Cancellable;
    m_passesCommands = kind != Kind::Blocking;
    // A window-modal sheet would also swallow the covered window's close button and the keys of
    // its commands (the window system's input never reaches a window that a modal dialog blocks):
    // cancellable and work sheets hold the window's clicks back themselves and let those through.
    setWindowModality(m_passesCommands ? Qt::NonModal : Qt::WindowModal);
    setFixedSize(cancellable ? 380 : 300, 50);
    // A busy bar (range 0 … 0) stands for the spinning indicator.
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setGeometry(15, 15, 20, 20);
    m_message = new QLabel(message, this);
    m_message->setGeometry(45, 12, 230, 26);
    m_waiting = new QLabel(this);
    m_waiting->setGeometry(45, 40, 230, 18);
    m_waiting->hide();
    if (cancellable) {
        m_cancelButton = new QPushButton(tr("Cancel"), this);
        m_cancelButton->setGeometry(285, 11, 80, 28);
        m_cancelButton->setDefault(true);
        connect(m_cancelButton, &QPushButton::clicked, this, &ProgressController::cancelRequested);
    }
    if (m_passesCommands)
        m_covered = parent ? parent->window() : nullptr;
    m_owner = parent ? parent->window() : nullptr;
    if (m_owner)
        m_owner->installEventFilter(this);
}

ProgressController::~ProgressController()
{
    if (m_covered)
        qApp->removeEventFilter(this);
}

QString ProgressController::message() const
{
    return m_message->text();
}

void ProgressController::setWaitingCount(int count)
{
    const QString text = count <= 0 ? QString()
        : count == 1                ? tr("1 more command waits its turn")
                                    : tr("%1 more commands wait their turn").arg(count);
    if (text == m_waiting->text())
        return;
    m_waiting->setText(text);
    m_waiting->setVisible(!text.isEmpty());
    // The sheet grows by a line for the note, from its place: the window system is told that
    // place first, since a resize starts from where the window system last put the window.
    if (isVisible())
        placeOverOwner();
    setFixedSize(width(), text.isEmpty() ? 50 : 64);
    if (isVisible())
        placeOverOwner();
}

void ProgressController::placeOverOwner()
{
    windowplacement::placeSheet(this);
}

QString ProgressController::waitingText() const
{
    return m_waiting->text();
}

void ProgressController::finish()
{
    QPointer<QWidget> owner = parentWidget() ? parentWidget()->window() : nullptr;
    // The keyboard goes back to the window, unless a dialog the user answers meanwhile (a file
    // panel) holds the window back: that one keeps it.
    const QWidget* modal = QApplication::activeModalWidget();
    m_finished = true;
    close();
    if ((!modal || modal == this) && owner && owner->isVisible())
        owner->activateWindow();
}

void ProgressController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit cancelRequested();
        return;
    }
    if (m_covered && (forwardToWindow(m_covered, *event) || endsWindow(*event)))
        return;
    const QKeySequence pressed(event->keyCombination());
    if (m_passedKeys.contains(pressed)) {
        emit keyPassed(pressed);
        return;
    }
    // Quit is never lost behind work that cannot be cancelled: the window's owner waits for it.
    if (!m_covered && m_owner && isQuit(*event)) {
        forwardToWindow(m_owner, *event);
        return;
    }
    QDialog::keyPressEvent(event);
}

void ProgressController::closeEvent(QCloseEvent* event)
{
    // Only the window system's close is spontaneous: the program's own close ends the sheet.
    if (event->spontaneous() && !m_finished) {
        QPointer<ProgressController> self(this);
        if (m_cancelButton)
            emit cancelRequested();
        if (!self)
            return;
        // An owner that ends the work at once finishes the sheet in answer; that close, asked
        // inside this one, is this one.
        if (!m_finished) {
            event->ignore();
            return;
        }
    }
    QDialog::closeEvent(event);
}

void ProgressController::showEvent(QShowEvent* event)
{
    m_finished = false;
    // Placed before the dialog would centre itself (it does not once the sheet has been moved),
    // and once more after the window system has shown it where it chose.
    placeOverOwner();
    QDialog::showEvent(event);
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            placeOverOwner();
    });
    if (m_covered)
        qApp->installEventFilter(this);
}

void ProgressController::hideEvent(QHideEvent* event)
{
    if (m_covered)
        qApp->removeEventFilter(this);
    QDialog::hideEvent(event);
}

bool ProgressController::endsWindow(const QKeyEvent& event)
{
    // The standard keys, and Ctrl+W and Ctrl+Q where the platform names none.
    const QKeySequence pressed(event.keyCombination());
    return event.matches(QKeySequence::Close) || isQuit(event)
        || pressed == QKeySequence(Qt::CTRL | Qt::Key_W);
}

bool ProgressController::isQuit(const QKeyEvent& event)
{
    return event.matches(QKeySequence::Quit)
        || QKeySequence(event.keyCombination()) == QKeySequence(Qt::CTRL | Qt::Key_Q);
}

bool ProgressController::forwardToWindow(QWidget* window, const QKeyEvent& event)
{
    const QKeySequence pressed(event.keyCombination());
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->isEnabled() && action->shortcuts().contains(pressed)) {
            // Queued: the command may close this sheet and the window.
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
            return true;
        }
    }
    return false;
}

bool ProgressController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_owner && isVisible()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeOverOwner();
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!m_covered || !widget || widget->window() != m_covered)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Not accepted here: the window's commands take their keys and wait their turn or say
        // why not themselves.
        return false;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Tab and Shift+Tab choose the next or previous call: a choice, which waits its turn.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return false;
        return !endsWindow(*key);
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click on the window brings the sheet forward again, as a modal sheet would.
        raise();
        activateWindow();
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}
