#include "framework/ProgressController.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

ProgressController::ProgressController(QWidget* parent, const QString& message)
    : QDialog(parent, Qt::Sheet | Qt::FramelessWindowHint)
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(300, 50);
    // A busy bar (range 0 … 0) stands for the spinning indicator.
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setGeometry(15, 15, 20, 20);
    m_message = new QLabel(message, this);
    m_message->setGeometry(45, 12, 230, 26);
}

ProgressController::~ProgressController() = default;

QString ProgressController::message() const
{
    return m_message->text();
}

void ProgressController::finish()
{
    QPointer<QWidget> owner = parentWidget() ? parentWidget()->window() : nullptr;
    close();
    if (owner && owner->isVisible())
        owner->activateWindow();
}

void ProgressController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit cancelRequested();
        return;
    }
    QDialog::keyPressEvent(event);
}
