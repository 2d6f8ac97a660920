#include "inspect/CallListPopover.h"

#include "inspect/CallListController.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

CallListPopover::CallListPopover(SoundDocumentModels* source, bool colored, QWidget* parent)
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
    m_controller = new CallListController(source, colored);
    layout->addWidget(m_controller, 1);
    connect(m_detachButton, &QPushButton::clicked, this, &CallListPopover::detach);
}

void CallListPopover::showBeside(const QRect& a)
{
    m_controller->reloadCalls();
    if (m_detached || a.isEmpty()) {
        show();
        raise();
        return;
    }
    adjustSize();
    QPoint at(a.right() + 1, a.top());
    const QScreen* screen = QGuiApplication::screenAt(a.center());
    if (!screen)
        screen = this->screen();
    if (screen) {
        if (at.x() + width() > screen->availableGeometry().right())
            at.setX(std::max(screen->availableGeometry().left(), a.left() - width()));
    }
    move(at);
    show();
}

void CallListPopover::detach()
{
    if (m_detached)
        return;
    m_detached = true;
    const QPoint at = pos();
    setWindowFlags(Qt::Tool);
    m_detachButton->hide();
    move(at);
    show();
}
