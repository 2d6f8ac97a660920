/*
 * Opens a save dialog that deletes itself, hands the chosen path and format to the caller's
 * function, and shows that function's message in a warning box when it returns false.
 */
#include "detail/ImageSavePanel.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace imagesavepanel {

void open(QWidget* parent, const QString& title, Writer write)
{
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({QCoreApplication::translate("imagesavepanel", "PNG image (*.png)"),
        QCoreApplication::translate("imagesavepanel", "JPG image (*.jpg)")});
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [dialog, parent, write](const QString& path) {
        // The filter decides, not the path's ending. The match is case-sensitive and runs on the
        // translated text, so a translation has to keep the letters "jpg".
        const QByteArray format = dialog->selectedNameFilter().contains(QLatin1String("jpg")) ? "JPG" : "PNG";
        QString error;
        if (!write(path, format, &error)) {
            auto* box = new QMessageBox(QMessageBox::Warning,
                QCoreApplication::translate("imagesavepanel", "The image could not be saved."), error,
                QMessageBox::Ok, parent);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
    });
    dialog->open();
}

} // namespace imagesavepanel
