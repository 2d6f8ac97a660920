#include "calls/ui/ReplaceCallsFilePrompt.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace replacecallsfile {

bool ask(QWidget* window, const QString& question, const QString& detail)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("CallsFile", "Sonvexa"),
        question, QMessageBox::Yes | QMessageBox::Cancel, window);
    box.button(QMessageBox::Yes)->setText(QCoreApplication::translate("CallsFile", "Replace"));
    box.setInformativeText(detail + QStringLiteral("\n")
        + QCoreApplication::translate("CallsFile", "What the file holds now will be lost."));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    return box.exec() == QMessageBox::Yes;
}

} // namespace replacecallsfile
