/*
 * Builds a small window with a centred title, a hint and the menus, and leaves the decision about
 * closing to the receiver of its signal.
 */
#include "app/StartWindow.h"

#include "app/MainMenu.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

StartWindow::StartWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Sonvexa"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* title = new QLabel(QStringLiteral("Sonvexa"), central);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    auto* hint = new QLabel(tr("Open a recording with File ▸ Open…"), central);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addStretch(1);
    setCentralWidget(central);
    resize(420, 180);
    // Null stands for the missing document.
    m_menu = new MainMenu(this, nullptr);
}

// The event is refused, so the window stays until the receiver of closeRequested() acts.
void StartWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    emit closeRequested();
}
