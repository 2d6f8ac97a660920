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

bool askOverLeftOutCalls(QWidget* window, const QString& fileName, int count, const QString& detail)
{
    const QString calls = count == 1 ? QCoreApplication::translate("CallsFile", "1 call")
                                     : QCoreApplication::translate("CallsFile", "%1 calls").arg(count);
    return ask(window,
        QCoreApplication::translate("CallsFile",
            "The calls file “%1” holds %2 that could not be read. Do you want to replace it with the "
            "calls of this document?")
            .arg(fileName, calls),
        detail);
}

} // namespace replacecallsfile
