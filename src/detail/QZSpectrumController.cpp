/*
 * Draws a spectrum as a stack of layers inside a horizontally scrolling view whose y axis points
 * upwards. Each layer paints through a callback into one of the const draw methods, which read the
 * data and frequency range from the delegate window at paint time, so new data needs only
 * redraw(). A change of size or zoom has to go through layoutLayers(), which sets the frames
 * before asking the window to update its marker labels. Cursor, markers, peak and curve share one
 * plot rectangle and its coordinates. Saving renders the same layer tree into an image.
 */
#include "detail/QZSpectrumController.h"

#include "framework/OverviewScrollArea.h"
#include "detail/QZSpectrumView.h"
#include "detail/QZSpectrumWindow.h"
#include "detail/core/SpectrumAxis.h"
#include "detail/ImageSavePanel.h"
#include "detail/core/ImageFile.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {
using spectrumaxis::edgeSpaceX;
using spectrumaxis::edgeSpaceY;

const QColor curveColor = QColor::fromRgbF(0.452f, 0.609f, 0.121f);
const QColor systemPurple(175, 82, 222);
const QColor systemRed(255, 59, 48);
const QColor systemBlue(0, 122, 255);
} // namespace

namespace spectrumdrawing {
// The painter is flipped to y upwards, which would mirror glyphs, so the text is flipped back
// around pos. Lifting the baseline by the descent makes pos the lower left corner of the text,
// descenders included.
void drawText(QPainter& p, const QPointF& pos, const QString& text, const QFont& font,
    const QColor& color)
{
    p.save();
    p.translate(pos);
    p.scale(1, -1);
    p.setFont(font);
    p.setPen(color);
    const QFontMetricsF metrics(font);
    p.drawText(QPointF(0, -metrics.descent()), text);
    p.restore();
}
} // namespace spectrumdrawing

QZSpectrumController::QZSpectrumController(QWidget* parent)
    : QWidget(parent)
{
    m_scrollArea = new OverviewScrollArea(this);
    m_view = new QZSpectrumView;
    m_view->setDelegate(this);
    m_scrollArea->setView(m_view);
    m_cursorField = new QLabel(this);
    m_cursorField->setObjectName(QStringLiteral("cursorField"));
    m_cursorField->setMinimumWidth(200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea, 1);
    layout->addWidget(m_cursorField);
    // Comes last because it needs the view's root layer and size.
    setupLayers();
}

QZSpectrumController::~QZSpectrumController() = default;

QZSpectrumWindow* QZSpectrumController::delegate() const
{
    return m_delegate;
}

void QZSpectrumController::setDelegate(QZSpectrumWindow* window)
{
    m_delegate = window;
}

void QZSpectrumController::setupLayers()
{
    const auto& root = m_view->rootLayer();
    root->setBorder(1, Qt::black);
    // Binds one draw method to a new layer. The callback keeps a bare `this`, so the layers must
    // not be painted once the controller is gone.
    auto make = [&](const char* name, double z, void (QZSpectrumController::*draw)(QPainter&, const OverviewLayer&) const) {
        auto layer = OverviewLayer::create(QString::fromLatin1(name));
        layer->setZPosition(z);
        layer->setPaintCallback([this, draw](QPainter& p, const OverviewLayer& l) { (this->*draw)(p, l); });
        root->addSublayer(layer);
        return layer;
    };
    m_axisLayer = make("axis", -1, &QZSpectrumController::drawAxis);
    m_axisLayer->setBackgroundColor(palette().color(QPalette::Window));
    m_gridLayer = make("grid", -1, &QZSpectrumController::drawGrid);
    m_spectrumLayer = make("spectrum", 10, &QZSpectrumController::drawSpectrum);
    m_cursorLayer = make("cursor", 0, &QZSpectrumController::drawCursor);
    // setCursorPos() stores a position without unhiding this layer; showing it is a separate step.
    m_cursorLayer->setHidden(true);
    m_maxPeakLayer = make("peak", 0, &QZSpectrumController::drawPeak);
    m_maxPeakLayer->setHidden(true);
    m_markerLayer = make("MarkerLayer", 9, &QZSpectrumController::drawMarkers);
    layoutLayers();
}

void QZSpectrumController::layoutLayers()
{
    // The content is the view's width times the zoom: 800 points at zoom 4 give a frame 3200 wide.
    const double W = std::max(1, m_view->width()) * m_zoom;
    const double H = m_view->height();
    // Differences up to half a point are ignored, so a repeated call at the same size does not
    // resize the view again.
    if (std::abs(m_view->frameWidth() - W) > 0.5)
        m_view->setFrameWidth(W);
    m_axisLayer->setFrame(QRectF(0, 0, W, H));
    // The plot is inset by the edge space plus 10 at the left and bottom, and by 10 at the right
    // and top. drawAxis() repeats these offsets, so both must change together.
    const QRectF plot(edgeSpaceX + 10, edgeSpaceY + 10, W - edgeSpaceX - 20, H - edgeSpaceY - 20);
    for (const auto& layer : {m_gridLayer, m_spectrumLayer, m_cursorLayer, m_maxPeakLayer, m_markerLayer})
        layer->setFrame(plot);
    // Must follow the new frames, as the labels are sublayers of the marker layer.
    if (m_delegate)
        m_delegate->updateMarkerLabels();
    redraw();
}

void QZSpectrumController::redraw()
{
    m_view->update();
}

// Without a window the range is 500, so the axis, grid and cursor text still have something to
// scale by.
double QZSpectrumController::maxFrequency() const
{
    return m_delegate ? m_delegate->maxFrequency() : 500.0;
}

bool QZSpectrumController::darkAppearance() const
{
    return palette().color(QPalette::Window).lightness() < 128;
}

// The position is in plot coordinates, as drawCursor() uses it unchanged. Clearing it repaints but
// leaves the last read-out in the field.
void QZSpectrumController::setCursorPos(const std::optional<QPointF>& pos)
{
    m_cursorPos = pos;
    redraw();
    if (!pos)
        return;
    const QRectF frame = m_cursorLayer->frame();
    m_cursorField->setText(
        spectrumaxis::cursorText(pos->x(), pos->y(), frame.width(), frame.height(), maxFrequency()));
}

bool QZSpectrumController::zoomIn()
{
    // Qt caps widget sizes at QWIDGETSIZE_MAX, so a doubling that would pass it is refused and the
    // zoom stays as it was.
    if (m_view->frameWidth() * 2 > QWIDGETSIZE_MAX) {
        QApplication::beep();
        return false;
    }
    m_zoom *= 2;
    layoutLayers();
    return true;
}

bool QZSpectrumController::zoomOut()
{
    // Zoom 1, where the content just fills the view, is the lower limit.
    if (!(m_view->frameWidth() > m_view->width()) || m_zoom <= 1.0)
        return false;
    m_zoom /= 2;
    layoutLayers();
    return true;
}

std::shared_ptr<OverviewLayer> QZSpectrumController::makeLabel(
    const SpectrumMarker& marker, const QRectF& frame)
{
    auto label = OverviewLayer::create(QStringLiteral("label"));
    label->setFrame(frame);
    label->setBorder(1, Qt::red);
    label->setBackgroundColor(Qt::white);
    const QString text = marker.comment;
    // The comment is captured by value, so the label does not depend on the marker's lifetime and
    // does not follow later edits to it.
    label->setPaintCallback([text](QPainter& p, const OverviewLayer& l) {
        QFont font;
        font.setPixelSize(13);
        p.save();
        // Moves to the top edge and flips, so that AlignTop means the visible top of the box.
        p.translate(0, l.bounds().height());
        p.scale(1, -1);
        p.setFont(font);
        p.setPen(Qt::red);
        p.drawText(QRectF(QPointF(0, 0), l.bounds().size()), Qt::AlignHCenter | Qt::AlignTop, text);
        p.restore();
    });
    m_markerLayer->addSublayer(label);
    return label;
}

void QZSpectrumController::drawAxis(QPainter& p, const OverviewLayer& layer) const
{
    const QRectF b = layer.bounds();
    const QColor textColor = darkAppearance() ? Qt::white : Qt::black;
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(11);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // Two open brackets, 10 points outside the plot's left and bottom sides, with end arms
    // pointing away from it.
    QPainterPath axes;
    axes.moveTo(edgeSpaceX - 10, edgeSpaceY + 10);
    axes.lineTo(edgeSpaceX, edgeSpaceY + 10);
    axes.lineTo(edgeSpaceX, b.height() - 10);
    axes.lineTo(edgeSpaceX - 10, b.height() - 10);
    axes.moveTo(edgeSpaceX + 10, edgeSpaceY - 10);
    axes.lineTo(edgeSpaceX + 10, edgeSpaceY);
    axes.lineTo(b.width() - 10, edgeSpaceY);
    axes.lineTo(b.width() - 10, edgeSpaceY - 10);
    p.drawPath(axes);

    const double plotWidth = b.width() - edgeSpaceX - 20;
    for (const auto& tick : spectrumaxis::frequencyTicks(maxFrequency(), plotWidth)) {
        const double x = tick.x + edgeSpaceX + 10;
        // Long ticks reach the plot's edge, short ones stop halfway.
        p.drawLine(QPointF(x, edgeSpaceY), QPointF(x, edgeSpaceY + (tick.isLong ? 10 : 5)));
        if (tick.isLong)
            spectrumdrawing::drawText(p, QPointF(x - 7.5, 5), QString::number(tick.label), font, textColor);
    }
    // The literals 40 and 30 stand for edgeSpaceY + 20 and edgeSpaceY + 10, so they match the plot
    // rectangle only while edgeSpaceY is 20.
    for (const auto& tick : spectrumaxis::levelTicks(b.height() - 40)) {
        const double y = tick.y + 30;
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(QPointF(edgeSpaceX, y), QPointF(edgeSpaceX + 5, y));
        spectrumdrawing::drawText(p, QPointF(5, y - 2.5), QString::number(tick.label), font, textColor);
    }
}

void QZSpectrumController::drawGrid(QPainter& p, const OverviewLayer& layer) const
{
    const QRectF b = layer.bounds();
    QPen pen(QColor::fromRgbF(0.5f, 0.5f, 0.5f), 0.5);
    pen.setDashPattern({2 / 0.5, 2 / 0.5}); // Qt dashes count in pen widths
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(b);
    for (const double x : spectrumaxis::gridLines(maxFrequency(), b.width()))
        p.drawLine(QPointF(x, 0), QPointF(x, b.height()));
    // Fifteen lines cut the height into sixteenths; at height 480 they are 30 apart. One step
    // equals 16 level units on the scale of drawSpectrum().
    for (int k = 6; k <= 90; k += 6) {
        const double y = k * b.height() / 96;
        p.drawLine(QPointF(0, y), QPointF(b.width(), y));
    }
}

void QZSpectrumController::drawSpectrum(QPainter& p, const OverviewLayer& layer) const
{
    if (!m_delegate || !m_delegate->spectrumData() || m_delegate->spectrumData()->empty())
        return;
    const auto& v = *m_delegate->spectrumData();
    const QRectF b = layer.bounds();
    const double n = double(v.size());
    const double h = b.height();
    QPainterPath path;
    for (size_t i = 0; i < v.size(); ++i) {
        // QPainterPath drops points with NaN or infinite coordinates, so such values are replaced
        // by a finite one.
        const double level = std::isfinite(v[i]) ? double(v[i]) : -h;
        // Level 0 lies at the top and -256 at the bottom: -64 at height 400 gives y = 300.
        // Dividing by n puts the last value one step short of the right edge.
        const QPointF point(double(i) * b.width() / n, h * (1 + level / 256));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(curveColor, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void QZSpectrumController::drawPeak(QPainter& p, const OverviewLayer& layer) const
{
    if (!peakPos)
        return;
    const auto* data = m_delegate ? m_delegate->spectrumData() : nullptr;
    // The fallback of 1 avoids dividing by zero when there is no data.
    const double n = data && !data->empty() ? double(data->size()) : 1.0;
    const QRectF b = layer.bounds();
    // Uses the curve's x scale, so the band sits on its value: index 128 of 512 at width 1024
    // gives x = 256, and the band covers 255 to 258.
    p.fillRect(QRectF(double(*peakPos) / n * b.width() - 1, 0, 3, b.height()), systemPurple);
}

void QZSpectrumController::drawCursor(QPainter& p, const OverviewLayer& layer) const
{
    const QRectF b = layer.bounds();
    const QPointF c = m_cursorPos.value_or(QPointF(0, 0));
    p.setPen(QPen(systemRed, 1));
    p.drawLine(QPointF(0, c.y()), QPointF(b.width(), c.y()));
    p.drawLine(QPointF(c.x(), 0), QPointF(c.x(), b.height()));
    // Without a position the cross falls back to the origin, but no harmonics are drawn.
    if (harmonics && m_cursorPos) {
        p.setPen(QPen(systemBlue, 1));
        for (const double x : spectrumaxis::harmonics(c.x(), layer.frame().x(), b.width()))
            p.drawLine(QPointF(x, 0), QPointF(x, b.height()));
    }
}

void QZSpectrumController::drawMarkers(QPainter& p, const OverviewLayer&) const
{
    if (!userMarkers)
        return;
    QPen pen(Qt::red, 0.5);
    // Qt counts dashes in pen widths, so dividing by 0.5 gives dashes and gaps of 4 points,
    // shifted by 1.
    pen.setDashPattern({4 / 0.5, 4 / 0.5});
    pen.setDashOffset(1 / 0.5);
    p.setPen(pen);
    // Origins are used as stored, without scaling, so they must already fit the current plot
    // width. Each line drops from the origin to the plot's bottom.
    for (const auto& marker : *userMarkers)
        p.drawLine(marker.origin, QPointF(marker.origin.x(), 0));
}

QImage QZSpectrumController::renderImage(bool visibleOnly) const
{
    const QRectF visible = m_view->visibleRect();
    const double x = visibleOnly ? visible.x() : 0.0;
    const int w = int(visibleOnly ? visible.width() : m_view->frameWidth());
    const int h = m_view->height();
    QImage image(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
    // QImage is null when its memory cannot be allocated; it is returned unpainted for the caller
    // to handle.
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    QPainter painter(&image);
    // Maps the y-up content to the image's y-down rows and moves the left edge x to column 0. With
    // x = 300 and h = 400, content point (350, 100) lands on pixel (50, 300).
    painter.translate(-x, h);
    painter.scale(1, -1);
    m_view->rootLayer()->render(painter);
    return image;
}

bool QZSpectrumController::writeImage(const QString& path, const QByteArray& format, QString* error) const
{
    // Only the part scrolled into view is written, at its current zoom.
    return imagefile::write(path, renderImage(true), format, error);
}

void QZSpectrumController::saveImage()
{
    // The picture is rendered when the panel calls back, not when it opens, and the controller
    // must still exist then.
    imagesavepanel::open(window(), tr("Save Image"), [this](const QString& path, const QByteArray& format, QString* error) {
        return writeImage(path, format, error);
    });
}
