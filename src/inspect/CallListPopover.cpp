/*
 * Wraps the call list in a popup that can become a tool window. showBeside reloads the calls and
 * then places the widget, by the anchor or just on the screen; detach changes the same widget's
 * window flags, so the controller and its choices carry over. m_detached is never reset, and from
 * then on it turns off anchoring and turns on the close key.
 */
#include "inspect/CallListPopover.h"

#include "framework/QZSubWindowController.h"
#include "framework/WindowPlacement.h"
#include "inspect/CallListController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CallListPopover::CallListPopover(SoundDocumentModels* source, SettingsStore* settings, QWidget* parent)
    : QWidget(parent, Qt::Popup)
{
    setWindowTitle(tr("Call list"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Call list")));
    top->addStretch();
    m_detachButton = new QPushButton(tr("Detach"));
    top->addWidget(m_detachButton);
    layout->addLayout(top);
    m_controller = new CallListController(source, settings);
    layout->addWidget(m_controller, 1);
    connect(m_detachButton, &QPushButton::clicked, this, &CallListPopover::detach);
}

void CallListPopover::showBeside(const QRect& a)
{
    m_controller->reloadCalls();
    if (m_detached || a.isEmpty()) {
        windowplacement::showOnScreen(this, parentWidget());
        return;
    }
    adjustSize();
    windowplacement::showPopover(this, a, childplacement::PopoverEdge::Right);
}

void CallListPopover::detach()
{
    if (m_detached)
        return;
    m_detached = true;
    // Read before the flags change: setWindowFlags hides the widget and may move it, so it has to
    // be shown again, at the place where the popup stood.
    const QPoint at = pos();
    setWindowFlags(Qt::Tool);
    m_detachButton->hide();
    windowplacement::showOnScreen(this, parentWidget(), at);
}

bool CallListPopover::event(QEvent* event)
{
    // Detached, the list is a window of its own: Ctrl+W closes it, not the document.
    if (m_detached && QZSubWindowController::takeCloseKey(*this, event))
        return true;
    return QWidget::event(event);
}
