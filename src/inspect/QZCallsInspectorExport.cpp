// The call inspector's picture: what the window shows, composed into one image and saved as PNG.

#include "inspect/QZCallDetailView.h"
#include "framework/SaveFileDialog.h"
#include "inspect/QZCallOverview.h"
#include "inspect/QZCallsInspectorController.h"
#include "inspect/VRXGraphViewController.h"
#include "sound/AtomicFile.h"

#include <QBuffer>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPainter>

namespace {

// The width follows the left graph, the height does not. With graphs 220 high the strip and the
// tile end at 560 and the reference line's baseline is at 585, inside the 610.
constexpr int kPictureHeight = 610;

// The size is set in pixels, not points, so the captions keep their size in the picture whatever
// the screen's resolution.
QFont exportFont()
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(14);
    return font;
}

} // namespace

// Only the last suffix is dropped: "night.2.wav" with a reference "Ppip" loaded gives
// "night.2-Ppip".
QString QZCallsInspectorController::proposedExportName() const
{
    const QString document = m_source ? m_source->displayName() : QString();
    QString name = QFileInfo(document).completeBaseName();
    // A name that is nothing but a suffix, such as ".wav", has an empty base name, so the whole
    // name stands in for it.
    if (name.isEmpty())
        name = document;
    const QString reference = referenceName();
    if (!reference.isEmpty())
        name += QLatin1Char('-') + reference;
    return name;
}

// All measures come from the live widgets, so the window must be laid out before this is called.
// The right graph is placed by the left one's width: with 300 the picture is 650 wide and the
// right graph starts at 335.
QImage QZCallsInspectorController::inspectorImage()
{
    const QWidget* leftView = m_hosts[0]->view();
    const int wL = leftView->width();
    const int hL = leftView->height();
    const int wS = m_callOverview->width();
    const int W = 2 * wL + 50;
    const int H = kPictureHeight;

    QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 1));
    // The half pixel puts the one-wide pen on pixel centres, so the frame fills exactly the
    // outermost pixels.
    p.drawRect(QRectF(0.5, 0.5, W - 1, H - 1));
    p.setFont(exportFont());
    p.setPen(palette().color(QPalette::WindowText));
    // Positions below are the top-left corners of the panes (y down): the graphs' tops 40 below the
    // picture's top, the strip's and the tile's bottoms 300 below the graphs' bottoms.
    p.drawText(QPointF(5, 18), m_source ? m_source->displayName() : QString());

    p.drawImage(QPointF(10, 40), m_hosts[0]->renderImage());
    p.drawImage(QPointF(10 + wL + 25, 40), m_hosts[1]->renderImage());

    // Strip and tile share this bottom edge, and each is moved up by its own height. With graphs
    // 220 high it is 560, so a strip 200 high starts at 360.
    const double paneBottom = 340.0 + hL;
    // Each pane draws from its own origin; without save and restore the tile's offset would be
    // added to the strip's.
    p.save();
    p.translate(10, paneBottom - m_callOverview->height());
    m_callOverview->render(p);
    p.restore();
    p.save();
    p.translate(10 + wS + 46, paneBottom - m_callDetailView->height());
    m_callDetailView->render(p, false);
    p.restore();

    const QString reference = referenceName();
    if (!reference.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QPointF(10, paneBottom + 25), tr("Reference displayed: ") + reference);
    }
    return image;
}

bool QZCallsInspectorController::writeInspectorImage(const QString& path, QString* error)
{
    const QImage image = inspectorImage();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoding goes to memory first, so a picture that cannot be made leaves an existing file at
    // the path untouched.
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        qWarning() << "Error creating sona image!";
        if (error)
            *error = tr("The picture could not be made.");
        return false;
    }
    return atomicfile::write(path, bytes, error);
}

void QZCallsInspectorController::exportResult()
{
    QString path = savefiledialog::getSaveFileName(
        this, tr("Export"), proposedExportName() + QStringLiteral(".png"), tr("PNG image (*.png)"));
    if (path.isEmpty())
        return;
    // Only a name without a suffix gets one: "night" becomes "night.png", while "night.v2" stays
    // as it is and still receives PNG data.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    QString error;
    if (!writeInspectorImage(path, &error)) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), tr("The picture could not be saved."),
            QMessageBox::Ok, this);
        box.setInformativeText(error);
        box.setWindowModality(Qt::WindowModal);
        box.exec();
    }
}
