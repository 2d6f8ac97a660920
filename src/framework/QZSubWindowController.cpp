#include "framework/QZSubWindowController.h"

QZSubWindowController::QZSubWindowController(QWidget* parent)
    : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

QZSubWindowController::~QZSubWindowController() = default;
