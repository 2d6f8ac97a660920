// Editing the calls document through its table: clearing start times, copying calls to the
// clipboard and pasting them back (into this or another calls document), and exporting the
// drawing area as an image.

#include "calls/QZPastedCalls.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/CallsOverlayDisplay.h"
#include "calls/ui/QZCallsCallViewController.h"
#include "calls/ui/QZCallsDocument.h"
#include "framework/SaveFileDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

QList<int> QZCallsDocument::selectedTableRows() const
{
    return tableSelection().indexes();
}

void QZCallsDocument::reloadCallDisplays()
{
    if (!m_windowController)
        return;
    redrawCalls();
    m_windowController->callView()->reloadCallLayers();
}

void QZCallsDocument::deleteCallStarts()
{
    if (refuseWhileReading(tr("The call starts were not cleared.")))
        return;
    // The calls stay, with their numbers; the IPI of the following rows changes with the starts.
    if (m_model->clearCallStarts(selectedTableRows()) > 0)
        setEdited(true);
}

void QZCallsDocument::copy()
{
    const QList<int> rows = selectedTableRows();
    // The last selected row goes first: a copied run of rows pastes in reverse order.
    std::vector<CallMeasurements> calls;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        if (size_t(*it) < callMeasures().size())
            calls.push_back(callMeasures()[size_t(*it)]);
    if (!QZPastedCalls::fromCalls(calls).writeToClipboard(QGuiApplication::clipboard()))
        QApplication::beep();
}

void QZCallsDocument::paste()
{
    if (refuseWhileReading(tr("The calls were not pasted.")))
        return;
    QString why;
    const auto pasted = QZPastedCalls::readFromClipboard(QGuiApplication::clipboard(), &why);
    if (!pasted) {
        // Calls that are there but cannot be read are named, as a calls file that cannot be.
        if (!why.isEmpty())
            presentError(QZPastedCalls::pasteFailureText(why));
        return;
    }
    std::vector<CallMeasurements> calls = pasted->calls();
    if (calls.empty())
        return;
    const QList<int> rows = selectedTableRows();
    const int at = rows.isEmpty() ? int(callMeasures().size()) : rows.first() + 1;
    m_model->insertCalls(at, std::move(calls)); // renumbers; the table's selection moves along
    tableSelectionChanged();
    reloadCallDisplays();
    setEdited(true);
}

std::optional<QByteArray> QZCallsDocument::imageFormatForPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return QByteArray("PNG");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QByteArray("JPEG");
    return std::nullopt;
}

void QZCallsDocument::saveImage()
{
    const QString png = tr("PNG image (*.png)");
    const QString jpeg = tr("JPEG image (*.jpg *.jpeg)");
    QString filter = png;
    const QFileInfo file(filePath());
    const QString suggested = filePath().isEmpty()
        ? QString()
        : file.dir().filePath(file.completeBaseName() + QStringLiteral(".png"));
    QString path = savefiledialog::getSaveFileName(
        window(), tr("Export Image"), suggested, png + QStringLiteral(";;") + jpeg, &filter);
    if (path.isEmpty())
        return;
    // A name without an image extension gets the one of the chosen file type.
    if (!imageFormatForPath(path))
        path += filter == jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png");
    saveImageToFile(path);
}

bool QZCallsDocument::saveImageToFile(const QString& path)
{
    const auto format = imageFormatForPath(path);
    if (!m_windowController || !format) {
        presentError(
            tr("The image could not be saved: the file name must end in .png, .jpg or .jpeg."));
        return false;
    }
    const QSize size = m_windowController->overlayView()->size();
    QString reason;
    if (!writeOverlayImage(path, *format, size.width(), size.height(), &reason)) {
        presentError(
            tr("The image “%1” could not be saved: %2").arg(QFileInfo(path).fileName(), reason));
        return false;
    }
    return true;
}
