#include "framework/SaveFileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// A save dialog whose name field holds one literal name, quotes and all.
class LiteralSaveDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // The path chosen when the dialog took the name itself; empty when Qt's reading of the field
    // was kept (a name without quotes, or a native dialog, which has no such field).
    const QString& literalPath() const { return m_literalPath; }

    void accept() override
    {
        m_literalPath.clear();
        auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = field ? field->text() : QString();
        if (!typed.contains(u'"')) {
            QFileDialog::accept();
            return;
        }
        const QString path = QDir(directory()).absoluteFilePath(typed);
        const QFileInfo info(path);
        if (info.isDir()) {
            setDirectory(path);
            field->clear();
            return;
        }
        if (info.exists()
            && QMessageBox::warning(this, windowTitle(),
                   tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName()),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                != QMessageBox::Yes)
            return;
        m_literalPath = path;
        QDialog::accept();
    }

private:
    QString m_literalPath;
};

} // namespace

namespace savefiledialog {

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& proposedPath,
    const QString& filter, QString* selectedFilter)
{
    const QFileInfo proposed(proposedPath);
    LiteralSaveDialog dialog(parent, caption, proposed.absolutePath(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    dialog.selectFile(proposed.fileName());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    if (!dialog.literalPath().isEmpty())
        return dialog.literalPath();
    return dialog.selectedFiles().value(0);
}

} // namespace savefiledialog
