/*
 * Draws the detail sonagram with its axes, layers and caption onto a canvas and saves it as PDF,
 * JPEG or PNG. writeImageFile() fixes the exported rectangle, checks it and picks the format; PDF
 * and raster output then share drawExportImage(), which works in view points and differs only by
 * the scale. Two sets of options meet here: those passed in choose format, part and resolution,
 * while the window's own image settings choose the layers and the font size. The file is built in
 * memory, so a failure before writeBytes() leaves the target path untouched.
 */
#include "detail/DetailSonagramExport.h"

#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "detail/core/DetailSonagramMath.h"
#include "detail/core/ExportPicture.h"
#include "sound/AtomicFile.h"

#include <QApplication>
#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <cmath>

namespace detailexport {

namespace {
constexpr double maxPixels = 268435456.0; // 2^28

const DetailSonagramSettings::Image& options(const QZSonagramWindow& w)
{
    return w.sonagramSettings().image;
}

// Layers are drawn in y-up view points; on the canvas the view point (vx, vy) lies at
// (vx − x + 25, vy + 25) from the bottom-left corner.
void renderLayer(QPainter& p, const OverviewLayer& layer, const QRectF& r, double canvasHeight)
{
    p.save();
    // For r.x() = 100 and a canvas height of 420, the view point (100, 0) lands at (25, 395): the
    // translation sets the origin and the negative scale turns y upwards.
    p.translate(25 - r.x(), canvasHeight - 25);
    p.scale(1, -1);
    layer.render(p);
    p.restore();
}

void renderShown(QPainter& p, const std::shared_ptr<OverviewLayer>& layer, const QRectF& r,
    double canvasHeight, std::optional<QRectF> frame = std::nullopt)
{
    if (!layer)
        return;
    // These are the layers the open window itself uses, so the hidden flag and the frame are
    // changed only for this drawing and put back afterwards. A return added in between would leave
    // the window altered.
    const bool hidden = layer->isHidden();
    const QRectF old = layer->frame();
    layer->setHidden(false);
    if (frame)
        layer->setFrame(*frame);
    renderLayer(p, *layer, r, canvasHeight);
    layer->setFrame(old);
    layer->setHidden(hidden);
}
} // namespace

QRectF exportRect(const QZSonagramWindow& window, bool visibleOnly)
{
    const QZSonagrammView* view = window.sonaViewCtrl()->view();
    const double h = view->frameHeight();
    if (!visibleOnly)
        return QRectF(0, 0, view->frameWidth(), h);
    const QRectF v = view->visibleRect();
    // Scrolled to 800 in a view 1000 wide with 400 visible, only 200 remain to export. The height
    // is the full height in either case.
    return QRectF(v.x(), 0, std::min(v.width(), view->frameWidth() - v.x()), h);
}

double scaleFactor(const Options& options)
{
    // View points count as 1/72 inch, so high resolution enlarges by 300 / 72, about 4.17. PDF
    // stays at 1, whatever hiRes says.
    return options.format != Format::PDF && options.hiRes ? 300.0 / 72.0 : 1.0;
}

QString settingsText(const QZSonagramWindow& window)
{
    const DetailSonagramSettings& v = window.sonagramSettings();
    // Titles "Hann", "512" and "75" would give "Hann 512@75%". A missing title leaves its place
    // empty. The text goes into both the caption and the Exif block.
    return QZSonagramWindow::windowFunctionTitles().value(v.windowType) + QLatin1Char(' ')
        + v.fftSizeTitle.value_or(QString()) + QLatin1Char('@') + v.overlapTitle.value_or(QString())
        + QLatin1Char('%');
}

QString informationLine(const QZSonagramWindow& window)
{
    const QString path = window.delegate() ? window.delegate()->filePath() : QString();
    const QString name = path.isEmpty() ? QObject::tr("Not saved") : QFileInfo(path).fileName();
    return name + QStringLiteral(" FFT ") + settingsText(window);
}

namespace {
void drawImageAxes(
    QPainter& p, const QZSonagramWindow& window, const QRectF& r, double canvasHeight)
{
    const QZSonagrammView* view = window.sonaViewCtrl()->view();
    const double x = r.x(), w = r.width(), h = r.height();
    // View point → canvas point (y down).
    auto at = [&](double vx, double vy) { return QPointF(vx - x + 25, canvasHeight - (vy + 25)); };
    QFont font(QStringLiteral("Helvetica"));
    // Sizes are in pixels because the painter is already scaled; a point size would also follow
    // the image's 300 dpi and so be enlarged twice.
    font.setPixelSize(options(window).largeFont ? 13 : 10);
    p.setFont(font);
    p.setPen(Qt::black);
    QPainterPath grid;

    const auto sound = window.sound();
    const double top = sound ? sound->maxFrequency() : 250.0;
    const int spacing = int(window.sonagramSettings().frequencyAxis);
    for (const auto& tick : exportpicture::frequencyTicks(top, spacing, view->frameHeight(), h)) {
        p.drawText(at(x - 23, tick.position - 2), QString::number(tick.label));
        grid.moveTo(at(x, tick.position));
        grid.lineTo(at(x + w + 25, tick.position));
    }
    const double durationMs = double(window.displaySizeMs().value_or(0.0f));
    // Positions count from the left edge of the exported part, so x is added here and at() takes
    // it off again.
    for (const auto& tick : exportpicture::timeTicks(durationMs, view->frameWidth(), w)) {
        p.drawText(at(x - 5 + tick.position, -10), QString::number(tick.label));
        grid.moveTo(at(x + tick.position, 0));
        grid.lineTo(at(x + tick.position, h));
    }
    p.save();
    // Difference keeps the grid visible on light and dark parts alike: in a raster image, white at
    // 0.33 opacity turns black into 0.33 grey and white into 0.67 grey. The mode must not reach
    // the frame and caption, hence the save and restore.
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    QPen dashed(QColor::fromRgbF(1, 1, 1, 0.33f), 1);
    dashed.setDashPattern({2, 2});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawPath(grid);
    p.restore();

    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    const QPointF bottomLeft = at(x, 0);
    // The margin is 25 but the canvas is only 20 larger than the picture, so the frame is 5
    // shorter each way to end at the canvas edge: for w = 600 it runs from 25 to 620. The
    // half-point inset keeps the line inside.
    p.drawRect(QRectF(bottomLeft.x(), bottomLeft.y() - (h - 5), w - 5, h - 5)
                   .adjusted(0.5, 0.5, -0.5, -0.5));

    QFont info(QStringLiteral("Helvetica"));
    info.setPixelSize(10);
    p.setFont(info);
    p.setPen(Qt::black);
    p.drawText(at(x + 5, -20), informationLine(window));
}
} // namespace

void drawExportImage(QPainter& p, const QZSonagramWindow& window, const QRectF& r, double s)
{
    const QZSonagramViewController* ctrl = window.sonaViewCtrl();
    const double w = r.width(), h = r.height();
    const double canvasHeight = h + 20;
    p.save();
    // From here on everything is given in points and the scale alone makes the pixels. Later
    // drawing covers earlier drawing, so the white ground and the picture come first and the axes
    // go over the layers.
    p.scale(s, s);
    p.fillRect(QRectF(0, 0, w + 20, h + 20), Qt::white);

    // The coloured picture holds the lowest frequency in row 0.
    const QImage& coloured = ctrl->filteredImage();
    if (!coloured.isNull()) {
        // One image column is taken per view point, while all rows are taken and stretched to h.
        // QImage puts row 0 at the top, so the part is mirrored vertically to bring the lowest
        // frequency to the bottom.
        const QImage part
            = coloured.copy(QRect(int(r.x()), 0, int(std::ceil(w)), coloured.height()))
                  .mirrored(false, true);
        p.drawImage(QRectF(25, canvasHeight - 25 - h, w, h), part);
    }
    if (options(window).wave) {
        // At the top edge of the exported part, wherever the window had scrolled to.
        const QRectF strip = ctrl->waveOverlay()->frame();
        renderShown(p, ctrl->waveOverlay(), r, canvasHeight,
            QRectF(strip.x(), h - strip.height(), strip.width(), strip.height()));
    }
    if (options(window).dBScale) {
        // At the right edge of the exported part.
        const QRectF scale = ctrl->dBScaleLayer()->frame();
        const QRectF overlay = ctrl->dBScaleLayerOverlay()->frame();
        renderShown(p, ctrl->dBScaleLayer(), r, canvasHeight,
            QRectF(r.x() + w - 30, scale.y(), scale.width(), scale.height()));
        renderShown(p, ctrl->dBScaleLayerOverlay(), r, canvasHeight,
            QRectF(r.x() + w - 32, overlay.y(), overlay.width(), overlay.height()));
    }
    if (window.userMarkers() && !window.userMarkers()->empty())
        renderLayer(p, *ctrl->markerLayer(), r, canvasHeight);
    if (options(window).callOverlay)
        renderLayer(p, *ctrl->callOverlay(), r, canvasHeight);
    if (options(window).callInfo)
        renderLayer(p, *ctrl->callInfo(), r, canvasHeight);
    drawImageAxes(p, window, r, canvasHeight);
    const QIcon icon = QApplication::windowIcon();
    // Ends 1 point inside the right edge of the canvas (w − 45 + 64 = w + 19) and 15 above its
    // bottom.
    if (!icon.isNull())
        p.drawPixmap(QRectF(w - 45, canvasHeight - 15 - 64, 64, 64), icon.pixmap(64, 64), QRectF());
    p.restore();
}

namespace {
bool writeBytes(const QString& path, const QByteArray& bytes, QString* error)
{
    QString reason;
    if (!atomicfile::write(path, bytes, &reason)) {
        if (error)
            *error = QObject::tr("“%1” could not be written: %2")
                         .arg(QFileInfo(path).fileName(), reason);
        return false;
    }
    return true;
}

bool writePdf(const QZSonagramWindow& window, const QString& path, const QRectF& r, QString* error)
{
    QByteArray bytes;
    {
        // The inner scope closes the painter, writer and buffer before the bytes are used;
        // painter.end() completes the document.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&buffer);
        pdf.setCreator(QStringLiteral("Sonvexa"));
        // At 72 dpi one device unit is one point, so the drawing needs no scale. Resolution, page
        // size and margins must be set before the painter begins, or the first page would miss
        // them.
        pdf.setResolution(72);
        pdf.setPageSize(QPageSize(QSizeF(r.width() + 20, r.height() + 20), QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&pdf)) {
            if (error)
                *error = QObject::tr("The PDF could not be made.");
            return false;
        }
        drawExportImage(painter, window, r, 1.0);
        painter.end();
    }
    return writeBytes(path, bytes, error);
}
} // namespace

bool writeImageFile(
    const QZSonagramWindow& window, const QString& path, const Options& options, QString* error)
{
    const QRectF r = exportRect(window, options.visibleOnly);
    // Written as !(x > 0) so that a NaN size is refused as well as zero and negative ones.
    if (window.sonaViewCtrl()->filteredImage().isNull() || !(r.width() > 0) || !(r.height() > 0)) {
        if (error)
            *error = QObject::tr("There is no sonagram to save.");
        return false;
    }
    if (options.format == Format::PDF)
        return writePdf(window, path, r, error);

    const double s = scaleFactor(options);
    const double width = std::floor((r.width() + 20) * s);
    const double height = std::floor((r.height() + 20) * s);
    // Worked out in double, since the product could overflow an int. A part of 50000 × 400 points
    // at high resolution needs about 208416 × 1750, some 365 million pixels, and is refused; at 72
    // dpi it is about 21 million and passes. PDF has returned before this limit.
    if (width * height > maxPixels) {
        if (error)
            *error = QObject::tr(
                "The picture would be %1 × %2 pixels, too large to make. Save the visible part or "
                "turn high resolution off.")
                         .arg(width)
                         .arg(height);
        return false;
    }
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        qWarning().noquote() << "Error creating sona image!";
        if (error)
            *error = QObject::tr("The picture could not be made: not enough memory.");
        return false;
    }
    // Comparing with 1.0 is exact because scaleFactor() returns that very constant. The densities
    // become 2835 or 11811 dots per metre, so the picture has nearly the same physical size either
    // way.
    const double dpi = s == 1.0 ? 72.0 : 300.0;
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    {
        // The painter has to be finished before the image is converted or encoded below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawExportImage(painter, window, r, s);
    }
    const bool jpeg = options.format == Format::JPG;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
    // JPEG has no alpha channel, so the image is converted first; the white ground already covers
    // the canvas.
    if (!writer.write(jpeg ? image.convertToFormat(QImage::Format_RGB32) : image)) {
        qWarning().noquote() << "Error creating sona image!";
        if (error)
            *error = QObject::tr("The picture could not be encoded: %1").arg(writer.errorString());
        return false;
    }
    const QString source = window.delegate() ? window.delegate()->filePath() : QString();
    const QByteArray exif
        = exportpicture::exifBlock(QStringLiteral("Sonvexa: ") + settingsText(window),
            source.isEmpty() ? QStringLiteral("No sound file") : QFileInfo(source).fileName());
    const auto tagged = jpeg ? exportpicture::withExifInJpeg(encoded, exif)
                             : exportpicture::withExifInPng(encoded, exif);
    // If the Exif block could not be inserted, the picture is saved without it instead of failing.
    return writeBytes(path, tagged.value_or(encoded), error);
}

} // namespace detailexport
