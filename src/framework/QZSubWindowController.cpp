#include "framework/QZSubWindowController.h"

#include <QAction>
#include <QKeySequence>

QZSubWindowController::QZSubWindowController(QWidget* parent)
    : QMainWindow(parent)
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
