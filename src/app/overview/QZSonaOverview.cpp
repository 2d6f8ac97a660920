/*
 * Turns mouse, key, scroll and resize events on the sonagram strip into calls on its controller,
 * and cuts and colours the picture of the selected part. A drag goes through the controller to the
 * document; when the controller is given a selection start or size, it has this view refresh its
 * rectangle and then its picture. That picture is remade only when the rectangle, the source image
 * or the colours change, or when the layer has been emptied. The controller is held weakly, so the
 * handlers check it before use.
 */
#include "app/overview/QZSonaOverview.h"

#include "app/overview/OverviewFormat.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "framework/OverviewScrollArea.h"
#include "sound/Checked.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QResizeEvent>

#include <cmath>

namespace {
// Between the sonagram images (−1) and the frequency axis (0).
constexpr double selectionZ = -0.5;
} // namespace

QZSonaOverview::QZSonaOverview(QWidget* parent)
    : QZProtoView(parent)
{
    // A null gradient selects the built-in one, so a selection can be coloured before settings
    // arrive.
    m_colorTable = selectioncoloring::gradientTable(QImage());
}

QZSonaOverview::~QZSonaOverview()
{
    // The filter is installed when the mouse enters, and the view can be destroyed with the mouse
    // still over it.
    qApp->removeEventFilter(this);
    qInfo("Deinit QZSonaOverview");
}

void QZSonaOverview::setDelegate(QZSonaOverviewController* controller)
{
    m_delegate = controller;
    setViewDelegate(controller);
}

void QZSonaOverview::setSelectionColorMap(const QImage& gradient)
{
    m_colorTable = selectioncoloring::gradientTable(gradient);
    // The picture's cache key does not include the colours, so the remembered rectangle is dropped
    // to make the next updateSelectionImage colour again.
    m_renderedRect.reset();
}

void QZSonaOverview::updateSelectionLayer()
{
    if (!selectionRect())
        m_renderedRect.reset();
    // Its picture is cut from the sonagram image, which keeps the lowest frequency in row 0. It
    // lies over the sonagram images and under the axis, its labels and the call marks.
    showSelectionLayer(Qt::black, true, selectionZ);
}

OverviewDocument* QZSonaOverview::overviewDocument() const
{
    return m_delegate ? m_delegate->delegate() : nullptr;
}

void QZSonaOverview::selectionDragged(double x, double width)
{
    if (m_delegate)
        m_delegate->setSelection(x, width);
}

void QZSonaOverview::hideReadout()
{
    if (m_delegate)
        m_delegate->frequencyDisplay()->setHidden(true);
}

QImage QZSonaOverview::selectionImage() const
{
    if (!m_delegate || !selectionRect())
        return {};
    const QRectF sel = *selectionRect();
    QImage image = m_delegate->sonaLayer()->contents();
    double cropX = 0;
    double cropWidth = 0;
    const auto& detail = m_delegate->detailLayer();
    // The detail image spans only the visible rectangle, so the crop is measured from its left
    // edge. With 400 points visible from x 200 and an image 800 pixels wide, a selection at 300
    // that is 50 wide gives a crop at 200, 100 wide.
    if (detail && !detail->contents().isNull()) {
        image = detail->contents();
        const QRectF visible = visibleRect();
        cropX = (sel.x() - visible.x()) / visible.width() * image.width();
        cropWidth = sel.width() / visible.width() * image.width();
        // A selection that begins left of the visible part has a negative cropX; it passes here
        // and is trimmed by the intersection with the image below.
        if (cropX > image.width() || cropWidth == 0)
            return {};
    } else {
        if (image.isNull())
            return {};
        cropX = sel.x() / frameWidth() * image.width();
        cropWidth = sel.width() / frameWidth() * image.width();
        if (cropX == 0 && cropWidth == 0)
            return {};
    }
    // A zero width in the divisions above gives infinity or NaN, which must not reach the integer
    // conversion.
    if (!std::isfinite(cropX) || !std::isfinite(cropWidth))
        return {};
    // Whole pixels covering the crop, as an image crop rounds outwards.
    const int x0 = sonvexa::checkedInt<int>(std::floor(cropX));
    // A crop at 10.4 that is 5.2 wide ends at 15.6, so it takes pixels 10 up to 16, six columns.
    const int x1 = sonvexa::checkedInt<int>(std::ceil(cropX + cropWidth));
    const QRect crop = QRect(x0, 0, x1 - x0, image.height()).intersected(image.rect());
    if (crop.isEmpty()) {
        qWarning("Crop error");
        return {};
    }
    return selectioncoloring::colorize(image.copy(crop), m_colorTable);
}

void QZSonaOverview::updateSelectionImage()
{
    if (!selectionRect())
        return;
    const auto& layer = selectionLayer();
    if (!layer)
        return;
    // The cache key: the rectangle and the image it is cut from.
    const auto& detail = m_delegate ? m_delegate->detailLayer() : nullptr;
    // For the detail image the visible x is mixed in, in steps of 1/4096 point, because the same
    // image gives another crop once the strip has scrolled.
    qint64 key = 0;
    if (detail && !detail->contents().isNull())
        key = detail->contents().cacheKey() ^ qint64(visibleRect().x() * 4096);
    else if (m_delegate)
        key = m_delegate->sonaLayer()->contents().cacheKey();
    // The controller empties the layer when a new whole-file image arrives or the selection goes;
    // the null check then forces a new picture although rectangle and key may still match.
    if (m_renderedRect == selectionRect() && m_renderedImageKey == key
        && !layer->contents().isNull())
        return;
    layer->setContents(QImage());
    layer->setContents(selectionImage());
    m_renderedRect = selectionRect();
    m_renderedImageKey = key;
    update();
}

void QZSonaOverview::scrollToSelection()
{
    const auto& rect = selectionRect();
    OverviewScrollArea* area = scrollArea();
    if (!rect || !area)
        return;
    // A selection wider than the visible part is shown from its start, a narrower one is centred:
    // at x 500, 100 wide, with 400 points visible, the strip scrolls to 350.
    const QRectF visible = visibleRect();
    if (rect->width() > visible.width())
        area->scrollToPoint(QPointF(rect->x(), 0));
    else
        area->scrollToPoint(QPointF(rect->x() - (visible.width() - rect->width()) / 2, 0));
}

void QZSonaOverview::adjustScroll()
{
    if (!m_delegate)
        return;
    // The axis layer is as tall as the strip and moves only sideways. The controller calls this
    // after rebuilding the axis, which then starts at the root's left edge, and after changing the
    // magnification, which changes the visible part.
    const auto& axis = m_delegate->frequencyAxis();
    QRectF frame = axis->frame();
    frame.moveLeft(visibleRect().x());
    axis->setFrame(frame);
    update();
}

void QZSonaOverview::viewDidEndLiveResize()
{
    // The render of the visible part is requested here and not in resizeEvent, which rebuilds the
    // axis alone.
    if (m_delegate)
        m_delegate->fitLayersToVisibleRect();
    QZProtoView::viewDidEndLiveResize();
}

void QZSonaOverview::resizeEvent(QResizeEvent* event)
{
    QZProtoView::resizeEvent(event);
    // The labels and grid lines sit at heights proportional to the strip's height.
    if (event->oldSize().height() != event->size().height() && m_delegate)
        m_delegate->rebuildFrequencyAxis();
}

void QZSonaOverview::mouseEntered(const QPointF&)
{
    m_isMouseOverTheView = true;
    // Starting from the present state, the event filter reports only changes; a modifier already
    // held on entry has no effect until a modifier key changes.
    m_lastModifiers = QGuiApplication::keyboardModifiers();
    // Modifier keys reach the magnifier while the mouse is over the strip, whoever has the focus.
    qApp->installEventFilter(this);
}

void QZSonaOverview::mouseExited()
{
    m_isMouseOverTheView = false;
    qApp->removeEventFilter(this);
    QZProtoView::mouseExited();
    setCursor(Qt::ArrowCursor);
    if (m_delegate)
        m_delegate->frequencyDisplay()->setHidden(true);
    if (cursorGroup())
        cursorGroup()->removeCursorLines();
    else
        removeCursorLine();
    OverviewScrollArea* area = scrollArea();
    // With the filter removed, the release of the magnifying key would go unnoticed, so leaving
    // the strip ends the magnification itself.
    if (area && area->magnification() != 1.0 && m_delegate)
        m_delegate->resetMagnification(m_lastMouse);
    update();
}

void QZSonaOverview::mouseMoved(QMouseEvent* event)
{
    if (!m_delegate)
        return;
    const auto& box = m_delegate->frequencyDisplay();
    // The old place is noted before the box moves so that both places get repainted; a hidden box
    // has no old place.
    const QRectF oldBox = box->isHidden() ? QRectF() : box->frame();
    if (box->isHidden())
        box->setHidden(false);
    QZProtoView::mouseMoved(event);
    const QPointF p = viewPoint(event->position());
    m_lastMouse = p;
    if (cursorGroup()) {
        cursorGroup()->moveCursorLines(p.x());
    } else {
        addCursorLine(p.x());
        moveCursorLine(p.x());
    }

    const double F = m_delegate->topFrequency();
    // Height 0 is 0 kHz, and the middle of the point row is read. In a strip 200 points high with
    // a top of 250 kHz, y 100.3 becomes 100.5 and reads 125.625 kHz.
    const double kHz = (std::floor(p.y()) + 0.5) / (frameHeight() / F);
    m_delegate->frequencyText()->setText(
        overviewformat::localized(kHz, 1) + QStringLiteral(" kHz"));

    const QRectF visible = visibleRect();
    const double boxWidth = box->frame().width();
    double px = std::floor(p.x()) + 0.5;
    const double rightEdge = visible.x() + visible.width();
    // With the visible part ending at 400 and a box 70 wide, the mouse at 380 would put the box's
    // end at 450.5, so px is pulled back to 330.
    if (px + boxWidth > rightEdge)
        px = rightEdge - boxWidth;
    double py = std::floor(p.y()) + 0.5;
    if (py > visible.y() + visible.height() - 25)
        py -= 25;
    box->setPosition(QPointF(px, py));
    if (!oldBox.isNull())
        updateViewRect(oldBox);
    updateViewRect(box->frame());
}

void QZSonaOverview::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !takePress())
        return;
    OverviewDocument* doc = overviewDocument();
    // Cleared ahead of the rectangle checks, so the document leaves the drag state even when no
    // selection came of the press.
    if (doc)
        doc->setSelectionDrag(false);
    const auto& rect = selectionRect();
    if (!rect)
        return;
    const QPointF p = viewPoint(event->position());
    // Less than 3 points of width counts as a click rather than a selection.
    if (rect->width() < 3) {
        dropTinySelection(doc, p);
        return;
    }
    if (isInsideSel() && clickCount() == 2 && doc)
        doc->editSelection();
    if (doc)
        doc->setSelectedCall(std::nullopt);
}

bool QZSonaOverview::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && m_delegate
        && m_isMouseOverTheView) {
        auto* key = static_cast<QKeyEvent*>(event);
        Qt::KeyboardModifier changed = Qt::NoModifier;
        switch (key->key()) {
        case Qt::Key_Alt:
            changed = Qt::AltModifier;
            break;
        case Qt::Key_Control:
            changed = Qt::ControlModifier;
            break;
        case Qt::Key_Shift:
            changed = Qt::ShiftModifier;
            break;
        case Qt::Key_Meta:
            changed = Qt::MetaModifier;
            break;
        default:
            break;
        }
        if (changed != Qt::NoModifier && !key->isAutoRepeat()) {
            // Platforms differ in whether the modifier of its own press is already in modifiers().
            Qt::KeyboardModifiers mods = key->modifiers();
            // Setting or clearing the key by hand gives the state after the event: a press of Alt
            // counts as Alt held even if modifiers() does not report it yet.
            if (event->type() == QEvent::KeyPress)
                mods |= changed;
            else
                mods &= ~Qt::KeyboardModifiers(changed);
            // A key event passes the application filter once for every widget it propagates to.
            if (mods != m_lastModifiers) {
                m_lastModifiers = mods;
                m_delegate->flagsChanged(mods, m_lastMouse);
            }
        }
    }
    // The keys are only observed here; the base class decides whether the event goes on to its
    // receiver.
    return QZProtoView::eventFilter(watched, event);
}
