/*
 * Opens the file dialogs for marker lists and passes the chosen path to the caller's action,
 * showing a warning box with the action's message when it returns false. Saving and loading differ
 * in how they set up the dialog and share the rest.
 */
#include "detail/MarkerFilePanels.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace markerfilepanels {

namespace {
// Supplies the translation context, which free functions do not get from a class.
QString tr(const char* text)
{
    return QCoreApplication::translate("MarkerFilePanels", text);
}

void showFailure(QWidget* parent, const QString& failure, const QString& error)
{
    auto* box = new QMessageBox(QMessageBox::Warning, failure, error, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// `parent` must not be null: it is the connection's context, so the handler is dropped when it
// goes and the captured pointer holds whenever the handler runs.
void run(QFileDialog* dialog, QWidget* parent, Action action, const QString& failure)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(
        dialog, &QFileDialog::fileSelected, parent, [parent, action, failure](const QString& path) {
            QString error;
            if (!action(path, &error))
                showFailure(parent, failure, error);
        });
    dialog->open();
}
} // namespace

void save(QWidget* parent, const QString& documentPath, Action write)
{
    auto* dialog = new QFileDialog(parent, tr("Save Markers"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!documentPath.isEmpty()) {
        const QFileInfo file(documentPath);
        dialog->setDirectory(file.absolutePath());
        // Takes off the last suffix only: "night.1.wav" suggests "night.1".
        dialog->selectFile(file.completeBaseName());
    }
    run(dialog, parent, std::move(write), tr("The markers could not be saved."));
}

void load(QWidget* parent, Action read)
{
    auto* dialog = new QFileDialog(parent, tr("Load Markers"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    run(dialog, parent, std::move(read), tr("The markers could not be loaded."));
}

void showLoadFailure(QWidget* parent, const QString& error)
{
    showFailure(parent, tr("The markers could not be loaded."), error);
}

QString readingSheetText()
{
    return tr("Opening markers ...");
}

} // namespace markerfilepanels
