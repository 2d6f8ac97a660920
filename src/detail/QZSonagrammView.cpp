/*
 * Turns pointer and key input over the sonagram picture into a selection, cursor readouts, markers
 * and moves of a pasted piece, and keeps the layers that show them. View y runs upward from 0 kHz
 * to the sound's highest frequency at the frame's height, so labels are linear scalings of
 * positions. A left press sets the anchor, dragging changes the selection against it, and the
 * release writes the frequency labels. While Shift is held, presses collect points in the
 * controller's newMarker instead. Range and settings come from the window, reached through the
 * controller.
 */
#include "detail/QZSonagrammView.h"

#include "detail/FloatingControlBar.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/core/DetailSonagramMath.h"

#include <QComboBox>
#include <QDebug>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {
const QColor systemOrange(255, 149, 0);
const QColor systemIndigo(88, 86, 214);
const QColor systemRed(255, 59, 48);

QString oneDecimal(double v)
{
    return QLocale().toString(v, 'f', 1);
}

// The text sublayer of a box.
std::shared_ptr<OverviewLayer> textOf(const std::shared_ptr<OverviewLayer>& box)
{
    // readoutBox() and makeBox() give a box its text as first sublayer; a null box gives null, so
    // callers can pass a box that does not exist yet.
    return box && !box->sublayers().empty() ? box->sublayers().front() : nullptr;
}

std::shared_ptr<OverviewLayer> readoutBox(const QRectF& textFrame)
{
    auto box = OverviewLayer::create(QStringLiteral("readout"));
    box->setBorder(1.5, QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    box->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.8f));
    box->setZPosition(10);
    box->setHidden(true);
    auto text = OverviewLayer::create(QStringLiteral("readoutText"));
    text->setFrame(textFrame);
    text->setTextStyle(12, Qt::black);
    box->addSublayer(text);
    return box;
}
} // namespace

QZSonagrammView::QZSonagrammView(QWidget* parent)
    : QZProtoView(parent)
{
    setCursor(Qt::CrossCursor);
    m_frequencyDisplay = readoutBox(QRectF(8, 5, 38, 14));
    m_frequencyDisplay->setFrame(QRectF(0, -15, 40, 24));
    m_timeDisplay = readoutBox(QRectF(8, 5, 52, 14));
    m_timeDisplay->setFrame(QRectF(20, 0, 54, 24));
    rootLayer()->addSublayer(m_frequencyDisplay);
    rootLayer()->addSublayer(m_timeDisplay);
    connect(this, &QZProtoView::windowKeyPressed, this,
        [this](int key, Qt::KeyboardModifiers modifiers) {
            // Tab without Shift sends true. Another key sends false, and so does Backtab, which Qt
            // reports for Shift+Tab.
            emit callStepRequested(key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
        });
}

QZSonagrammView::~QZSonagrammView()
{
    qInfo().noquote() << "Deinit QZSonagrammView";
}

// Goes through the controller and is null while none is set, so callers have to test it.
QZSonagramWindow* QZSonagrammView::window() const
{
    return m_delegate ? m_delegate->sonaWindowController() : nullptr;
}

double QZSonagrammView::maxKHz() const
{
    const QZSonagramWindow* w = window();
    const auto sound = w ? w->sound() : std::nullopt;
    return sound ? sound->maxFrequency() : 250.0;
}

// A displayed range of 480 ms on a frame 960 wide gives 0.5. A frame without width gives 0 instead
// of a division by zero.
double QZSonagrammView::msPerPoint() const
{
    const QZSonagramWindow* w = window();
    const double sizeMs = w ? double(w->displaySizeMs().value_or(0.0f)) : 0.0;
    return frameWidth() > 0 ? sizeMs / frameWidth() : 0.0;
}

// Reads the middle of the column under the pointer. At 0.5 ms per point, x = 10.7 is column 10 and
// reads 10.5 * 0.5 = 5.25 ms after the start of the range.
double QZSonagrammView::readoutTimeMs(double x) const
{
    const QZSonagramWindow* w = window();
    const double startMs = w ? double(w->displayStartMs().value_or(0.0f)) : 0.0;
    return startMs + (std::floor(x) + 0.5) * msPerPoint();
}

double QZSonagrammView::readoutFrequency(double y) const
{
    return frameHeight() > 0 ? (std::floor(y) + 0.5) * maxKHz() / frameHeight() : 0.0;
}

// Collects what markermath needs to turn view points into samples and frequencies. Without a
// rendered range the whole sound counts, from sample 0; without a sound as well there is no frame.
std::optional<markermath::Frame> QZSonagrammView::markerFrame() const
{
    const QZSonagramWindow* w = window();
    if (!w)
        return std::nullopt;
    const auto sound = w->sound();
    const auto size = w->selectionSizeSample()
        ? w->selectionSizeSample()
        : (sound ? std::optional<int64_t>(sound->sampleCount()) : std::nullopt);
    if (!size)
        return std::nullopt;
    markermath::Frame f;
    f.start = w->selectionStartSample().value_or(0);
    f.size = *size;
    f.fftSize = w->sonagramSettings().fftSettings().fftSize;
    f.width = frameWidth();
    f.height = frameHeight();
    f.topKHz = maxKHz();
    return f;
}

// --- Selection ----------------------------------------------------------------------------------

void QZSonagrammView::updateSelectionLayer()
{
    // Brings the outline and its duration label in line with selectionRect(). The label box is
    // made together with the outline and afterwards moved and rewritten.
    const auto& rect = selectionRect();
    if (!rect) {
        if (const auto& layer = selectionLayer())
            layer->removeFromSuperlayer();
        setSelectionLayer(nullptr);
        m_anchor.reset();
        update();
        return;
    }
    if (const auto& outline = selectionLayer()) {
        outline->setFrame(*rect);
        updateSelectionDisplay(false);
    } else {
        auto layer = OverviewLayer::create(QStringLiteral("selection"));
        layer->setFrame(*rect);
        layer->setBorder(1.0, systemOrange);
        layer->setZPosition(8);
        rootLayer()->addSublayer(layer);
        setSelectionLayer(std::move(layer));
        updateSelectionDisplay(true);
    }
    if (window() && window()->autoSpectrumOn())
        emit spectrumRequested();
    update();
}

void QZSonagrammView::updateSelectionDisplay(bool create)
{
    const auto& rect = selectionRect();
    if (!rect)
        return;
    if (create) {
        if (m_selectionDisplay)
            m_selectionDisplay->removeFromSuperlayer();
        m_selectionDisplay = makeBox(QRectF(), QString());
    }
    if (!m_selectionDisplay)
        return;
    const QRectF v = visibleRect();
    // Set against the lower edge of the part in view, so the label stays visible when the picture
    // is scrolled vertically.
    m_selectionDisplay->setFrame(QRectF(rect->x(), v.y() + 5, rect->width(), 16));
    if (auto text = textOf(m_selectionDisplay)) {
        QRectF f = text->frame();
        // The label is 30 wide, so 15 less than half the selection centres it: a width of 100 puts
        // it at 35. Below a width of 30 it stays at 0.
        f.moveLeft(std::max(0.0, rect->width() * 0.5 - 15));
        text->setFrame(f);
        text->setText(oneDecimal(msPerPoint() * rect->width()));
    }
}

// The new box joins the root layer at once. Whoever drops the returned pointer must first take the
// box out of that layer.
std::shared_ptr<OverviewLayer> QZSonagrammView::makeBox(const QRectF& frame, const QString& text)
{
    auto box = OverviewLayer::create(QStringLiteral("box"));
    box->setFrame(frame);
    QColor background = systemIndigo;
    background.setAlphaF(0.8f);
    box->setBackgroundColor(background);
    box->setZPosition(10);
    auto label = OverviewLayer::create(QStringLiteral("boxText"));
    label->setFrame(QRectF(8, 0, 30, 14));
    label->setTextStyle(12, Qt::white);
    label->setText(text);
    box->addSublayer(label);
    rootLayer()->addSublayer(box);
    return box;
}

void QZSonagrammView::setBoxText(const std::shared_ptr<OverviewLayer>& box, double kHz)
{
    if (auto text = textOf(box))
        text->setText(oneDecimal(kHz));
}

void QZSonagrammView::setBoxOrigin(const std::shared_ptr<OverviewLayer>& box, const QPointF& origin)
{
    if (!box)
        return;
    QRectF f = box->frame();
    f.moveTopLeft(origin);
    box->setFrame(f);
}

void QZSonagrammView::showFrequencyLabels(double y)
{
    const auto& rect = selectionRect();
    if (!m_anchor || !rect || !(frameHeight() > 0))
        return;
    // The anchor and `y` may come in either order, as a drag can go up or down. With 0.5 kHz per
    // point, 40 and 120 give 60.0 above the upper edge at the left and 20.0 below the lower edge
    // at the right.
    const double upper = std::max(m_anchor->y(), y);
    const double lower = std::min(m_anchor->y(), y);
    const double k = maxKHz() / frameHeight();
    for (auto* box : {&m_startDisplay, &m_endDisplay})
        if (*box)
            (*box)->removeFromSuperlayer();
    m_startDisplay = makeBox(QRectF(rect->x() - 40, upper, 40, 16), oneDecimal(upper * k));
    m_endDisplay
        = makeBox(QRectF(rect->x() + rect->width(), lower - 16, 40, 16), oneDecimal(lower * k));
}

void QZSonagrammView::removeSelectionBoxes()
{
    for (auto* box : {&m_selectionDisplay, &m_startDisplay, &m_endDisplay}) {
        if (*box)
            (*box)->removeFromSuperlayer();
        box->reset();
    }
}

// Fits the selection to a frame of a new size. From height 200 to 400 the factor is 2 and y 50
// becomes 100, which is still the same frequency; so the boxes move but keep their texts.
void QZSonagrammView::rescaleSelection(double xFactor, double yFactor)
{
    const auto& rect = selectionRect();
    if (!rect)
        return;
    const QRectF s(rect->x() * xFactor, rect->y() * yFactor, rect->width() * xFactor,
        rect->height() * yFactor);
    setSelectionRect(s);
    setBoxOrigin(m_startDisplay, QPointF(s.x() - 40, s.y() + s.height()));
    setBoxOrigin(m_endDisplay, QPointF(s.x() + s.width(), s.y() - 16));
    m_anchor = s.topLeft();
}

// --- Mouse --------------------------------------------------------------------------------------

void QZSonagrammView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const QPointF p = viewPoint(event->position());
    m_pointer = p;
    // Shift held with the click counts even when its key press went elsewhere.
    if (m_delegate && bool(event->modifiers() & Qt::ShiftModifier) != m_delegate->markerActive)
        flagsChanged(event->modifiers(), p);
    // Labels come first, so a click on one opens the popover even while Shift is held and adds no
    // point.
    if (markerLabelAt(p)) {
        emit markerPopoverRequested();
        return;
    }
    if (m_delegate && m_delegate->markerActive) {
        addMarkerPoint(p);
        return;
    }
    // Drags and releases act on the selection only after this point; a press that went to a label
    // or a marker starts no gesture.
    m_gesture = true;
    m_anchor = p;
    // The flags from the last pointer movement say which part was grabbed; then the selection
    // stays and the drag changes it.
    if (isInsideSel() || isLeft() || isRight() || m_isBottom || m_isTop)
        return;
    removeSelectionBoxes();
    setSelectionRect(std::nullopt);
    // updateSelectionLayer() drops the anchor when there is no rectangle, so it is set again after
    // the clearing.
    m_anchor = p;
    setSelectionRect(QRectF(p, QSizeF(0, 0)));
}

// The part grabbed at the press decides what changes: the position, one edge or, with none
// grabbed, a new rectangle from the anchor. Each step starts from the selection as the last one
// left it.
void QZSonagrammView::mouseDragged(QMouseEvent* event)
{
    const auto& current = selectionRect();
    if ((m_delegate && m_delegate->markerActive) || !current || !m_gesture || !m_anchor)
        return;
    const QPointF p = viewPoint(event->position());
    m_pointer = p;
    QRectF s = *current;
    const QPointF a = *m_anchor;
    const double W = frameWidth();
    const double H = frameHeight();
    if (isInsideSel()) {
        if ((p.x() > a.x() && s.x() + s.width() >= W) || (p.x() < a.x() && s.x() <= 0))
            return;
        s.translate(p.x() - a.x(), p.y() - a.y());
        // Kept inside the picture vertically: no selection of negative frequencies.
        s.moveTop(std::clamp(s.y(), 0.0, std::max(0.0, H - s.height())));
        setSelectionRect(s);
        // Steps are measured from the last position: from 50 to 57 the selection moves by 7, and
        // the next step counts from 57.
        m_anchor = p;
    } else if (isLeft()) {
        if (s.x() > 0) {
            // The right edge stays put: with x 20, width 30 and the anchor at 20, a pointer at 15
            // gives width 20 - 15 + 30 = 35, which still ends at 50.
            s = QRectF(p.x(), s.y(), a.x() - p.x() + s.width(), s.height());
            setSelectionRect(s);
        }
        m_anchor->setX(p.x());
    } else if (isRight()) {
        if (s.x() + s.width() < W) {
            s.setWidth(p.x() - s.x());
            setSelectionRect(s);
        }
    } else if (m_isTop) {
        if (s.y() + s.height() < H) {
            s.setHeight(p.y() - s.y());
            setSelectionRect(s);
        }
    } else if (m_isBottom) {
        if (s.y() > 0) {
            s = QRectF(s.x(), p.y(), s.width(), std::abs(s.height() + s.y() - p.y()));
            setSelectionRect(s);
        }
        m_anchor->setY(p.y());
    } else {
        // min and abs keep the size positive whichever way the drag goes: anchor (50, 40) and
        // pointer (30, 60) give a rectangle from (30, 40), 20 by 20.
        setSelectionRect(QRectF(std::min(a.x(), p.x()), std::min(a.y(), p.y()),
            std::abs(p.x() - a.x()), std::abs(p.y() - a.y())));
    }
}

void QZSonagrammView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_delegate && m_delegate->markerActive) {
        redrawMarkers();
        return;
    }
    if (!m_gesture)
        return;
    m_gesture = false;
    const auto rect = selectionRect();
    // Less than 3 wide counts as a click, which clears the selection instead of leaving a sliver.
    if (!rect || rect->width() < 3) {
        setSelectionRect(std::nullopt);
        if (m_selectionDisplay)
            m_selectionDisplay->removeFromSuperlayer();
        m_selectionDisplay.reset();
        update();
        return;
    }
    const QRectF s = *rect;
    const double k = frameHeight() > 0 ? maxKHz() / frameHeight() : 0.0;
    const double top = s.y() + s.height();
    // A move changes both frequencies, a top or bottom drag one of them, and a left or right drag
    // none, so there only the box's x changes. The box at the upper left belongs to the upper
    // edge, the one at the lower right to the lower edge.
    if (isInsideSel()) {
        setBoxOrigin(m_startDisplay, QPointF(s.x() - 40, top));
        setBoxText(m_startDisplay, top * k);
        setBoxOrigin(m_endDisplay, QPointF(s.x() + s.width(), s.y() - 16));
        setBoxText(m_endDisplay, s.y() * k);
    } else if (isLeft()) {
        if (m_startDisplay)
            setBoxOrigin(m_startDisplay, QPointF(s.x() - 40, m_startDisplay->frame().y()));
    } else if (isRight()) {
        if (m_endDisplay)
            setBoxOrigin(m_endDisplay, QPointF(s.x() + s.width(), m_endDisplay->frame().y()));
    } else if (m_isTop) {
        setBoxText(m_startDisplay, top * k);
        if (m_startDisplay)
            setBoxOrigin(m_startDisplay, QPointF(m_startDisplay->frame().x(), top));
    } else if (m_isBottom) {
        setBoxText(m_endDisplay, s.y() * k);
        if (m_endDisplay)
            setBoxOrigin(m_endDisplay, QPointF(m_endDisplay->frame().x(), s.y() - 16));
    } else {
        showFrequencyLabels(viewPoint(event->position()).y());
    }
    update();
}

void QZSonagrammView::mouseMoved(QMouseEvent* event)
{
    QZProtoView::mouseMoved(event);
    const QPointF p = viewPoint(event->position());
    m_pointer = p;
    const auto& s = selectionRect();
    const bool outside = !s || !s->contains(p);
    // The upper and lower edges are tested only outside the rectangle and when neither a side edge
    // nor the inside is flagged. With the lower edge at 50, y 48.5 counts as that edge.
    if (!isLeft() && !isRight() && !isInsideSel() && outside) {
        m_isBottom = false;
        m_isTop = false;
        setCursor(Qt::CrossCursor);
        // Without a selection the picture's own lower edge takes this place.
        if (s ? std::abs(p.y() - s->y()) < 2 : std::abs(p.y()) < 2) {
            m_isBottom = true;
            setCursor(Qt::SizeVerCursor);
            return;
        }
        if (s && std::abs(p.y() - (s->y() + s->height())) < 2) {
            m_isTop = true;
            setCursor(Qt::SizeVerCursor);
            return;
        }
        updateControlBar(p);
    }
    moveCursorLines(p.x(), p.y());
    updateCursorReadouts(p);
    if (m_delegate && m_delegate->toggleWaveDisplay) {
        const QRectF v = visibleRect();
        const double top = std::min(v.y() + v.height(), frameHeight());
        const double d = std::abs(std::floor(p.y()) + 0.5 - top);
        const auto& wave = m_delegate->waveOverlay();
        // The strip shows within 60 points of that edge: with the edge at 400, y 345.2 is 54.5
        // away and shows it, y 335.2 is 64.5 away and hides it. Testing the present state limits
        // the redraw to a change.
        if (d < 60 && wave->isHidden()) {
            wave->setHidden(false);
            m_delegate->redraw();
        } else if (d > 60 && !wave->isHidden()) {
            wave->setHidden(true);
            m_delegate->redraw();
        }
    }
    update();
}

void QZSonagrammView::updateControlBar(const QPointF& p)
{
    QZSonagramWindow* w = window();
    FloatingControlBar* bar = w ? w->effectView() : nullptr;
    if (!bar || !m_delegate)
        return;
    // The zone is taller while the bar is shown, so that the pointer can reach its controls.
    const bool shown = bar->isVisible();
    const double zone = shown ? FloatingControlBar::maximumBarHeight : 10;
    const bool near = p.y() < visibleRect().y() + zone;
    if (near == shown)
        return;
    // The bar floats over the picture: showing it lays nothing out again, so neither the picture
    // nor the controls below it move.
    bar->setVisible(near);
}

void QZSonagrammView::updateCursorReadouts(const QPointF& p)
{
    if (auto text = textOf(m_timeDisplay))
        text->setText(oneDecimal(readoutTimeMs(p.x())));
    if (auto text = textOf(m_frequencyDisplay))
        text->setText(oneDecimal(readoutFrequency(p.y())));
}

void QZSonagrammView::mouseEntered(const QPointF& p)
{
    m_pointer = p;
    createCursorLines(p.x(), p.y());
    setCursorLinesHidden(false);
    m_frequencyDisplay->setHidden(false);
    m_timeDisplay->setHidden(false);
    // Lines from an earlier visit are reused at their old place, so they are moved to the pointer
    // here.
    moveCursorLines(p.x(), p.y());
    updateCursorReadouts(p);
    update();
}

void QZSonagrammView::mouseExited()
{
    QZProtoView::mouseExited();
    m_frequencyDisplay->setHidden(true);
    m_timeDisplay->setHidden(true);
    // The lines mark where the pointer is: with it gone they would mark a place nobody points at.
    setCursorLinesHidden(true);
    // The control bar watches the pointer leave by itself.
    update();
}

void QZSonagrammView::setCursorLinesHidden(bool hidden)
{
    for (const auto& line : {m_xCursorLayer, m_yCursorLayer})
        if (line)
            line->setHidden(hidden);
}

void QZSonagrammView::createCursorLines(double x, double y)
{
    auto line = [this](const QRectF& frame) {
        auto layer = OverviewLayer::create(QStringLiteral("cursor"));
        layer->setFrame(frame);
        layer->setBackgroundColor(systemRed);
        layer->setZPosition(9);
        rootLayer()->addSublayer(layer);
        return layer;
    };
    // Named after the axis they run along: the y line is vertical and spans the height, the x line
    // is horizontal and spans the width. Each is made once.
    if (!m_yCursorLayer)
        m_yCursorLayer = line(QRectF(x, 0, 1, frameHeight()));
    if (!m_xCursorLayer)
        m_xCursorLayer = line(QRectF(0, y, frameWidth(), 1));
}

void QZSonagrammView::moveCursorLines(double x, double y)
{
    if (!m_xCursorLayer || !m_yCursorLayer)
        createCursorLines(x, y);
    setCursorLinesHidden(false);
    QRectF h = m_xCursorLayer->frame();
    h.moveTop(y);
    m_xCursorLayer->setFrame(h);
    QRectF v = m_yCursorLayer->frame();
    v.moveLeft(x);
    m_yCursorLayer->setFrame(v);
    const QRectF visible = visibleRect();
    // The frequency box is 40 wide and 24 high: 45 leaves a gap of 5 to the right edge in view,
    // and 12 centres it on the line. The time box rides along the lower edge in view.
    setBoxOrigin(m_frequencyDisplay, QPointF(visible.x() + visible.width() - 45, y - 12));
    setBoxOrigin(m_timeDisplay, QPointF(x, visible.y()));
}

// --- Markers ------------------------------------------------------------------------------------

bool QZSonagrammView::markerLabelAt(const QPointF& p) const
{
    const QZSonagramWindow* w = window();
    if (!w || !w->showMarker() || !w->userMarkers())
        return false;
    for (const SonagramMarker& m : *w->userMarkers())
        if (m.labelLayer.frame.contains(p))
            return true;
    return false;
}

void QZSonagrammView::addMarkerPoint(const QPointF& p)
{
    QZSonagramWindow* w = window();
    const auto frame = markerFrame();
    if (!w || !frame)
        return;
    // Both values are needed: a point that lacks one is dropped whole, so corners and sampleFreq
    // stay equally long and match by index.
    const auto sample = markermath::samplePosition(p.x(), *frame);
    const auto kHz = markermath::frequency(p.y(), *frame);
    if (!sample || !kHz)
        return;
    auto& marker = m_delegate->newMarker;
    if (!marker) {
        SonagramMarker m;
        m.origin = p;
        m.corners = {p};
        m.sampleFreq = {QPointF(*sample, *kHz)};
        m.labelPosition = p;
        m.labelOrientationRight = false;
        m.labelAttach = SonagramMarkerAttach::bottomRight;
        // The comment starts as the frequency of the first point, 45.23 becoming "45.2 kHz"; later
        // points leave it alone.
        m.comment = QString::asprintf("%.1f kHz", *kHz);
        m.lastFFTSize = frame->fftSize;
        m.lastOverlap = w->overlapTitle();
        marker = std::move(m);
    } else {
        marker->corners.append(p);
        marker->sampleFreq.append(QPointF(*sample, *kHz));
    }
    redrawMarkers();
}

// Shift drives the marker: its press starts an empty one, mouse presses add points, and its
// release hands over the finished one or drops it. `modifiers` is the state after the change.
void QZSonagrammView::flagsChanged(Qt::KeyboardModifiers modifiers, const QPointF& pointer)
{
    if (!m_delegate)
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    auto& marker = m_delegate->newMarker;
    if (!m_delegate->markerActive) {
        if (shift) {
            marker.reset();
            m_delegate->markerActive = true;
            redrawMarkers();
        }
        return;
    }
    if (shift) {
        // Shift again, or another modifier while Shift is held: the points drawn so far go.
        marker.reset();
        redrawMarkers();
        return;
    }
    m_delegate->markerActive = false;
    // One corner makes no line, and attachment() below needs the last two.
    if (!marker || marker->corners.size() < 2) {
        marker.reset();
        redrawMarkers();
        return;
    }
    QZSonagramWindow* w = window();
    if (!w) {
        marker.reset();
        return;
    }
    SonagramMarker finished = *marker;
    const auto n = finished.corners.size();
    finished.labelAttach = markermath::attachment(finished.corners[n - 2], finished.corners[n - 1]);
    w->appendUserMarker(std::move(finished));
    redrawMarkers();
    emit markerFinished(pointer);
}

void QZSonagrammView::redrawMarkers()
{
    if (m_delegate)
        m_delegate->redraw();
}

// --- Keys ---------------------------------------------------------------------------------------

namespace {
std::optional<Qt::KeyboardModifier> modifierOf(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
        return Qt::MetaModifier;
    default:
        return std::nullopt;
    }
}
} // namespace

void QZSonagrammView::keyPressEvent(QKeyEvent* event)
{
    if (const auto modifier = modifierOf(event->key())) {
        // The pressed key is added by hand, so flagsChanged() sees it as held whatever the event's
        // own modifiers say; keyReleaseEvent() takes it away in the same manner.
        flagsChanged(event->modifiers() | *modifier, m_pointer.value_or(QPointF()));
        return;
    }
    const auto& piece = m_delegate ? m_delegate->sonaOverlay() : nullptr;
    if (!piece) {
        QZProtoView::keyPressEvent(event);
        return;
    }
    const double step = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    QRectF f = piece->frame();
    switch (event->key()) {
    case Qt::Key_Right:
        f.translate(step, 0);
        break;
    case Qt::Key_Left:
        f.translate(-step, 0);
        break;
    case Qt::Key_Up:
        // y grows upward, so Up raises the piece to higher frequencies.
        f.translate(0, step);
        break;
    case Qt::Key_Down:
        f.translate(0, -step);
        break;
    case Qt::Key_PageUp:
        // Kept within 0 … 1.
        if (piece->opacity() < 1)
            piece->setOpacity(std::min(1.0, piece->opacity() + 0.1));
        m_delegate->redraw();
        return;
    case Qt::Key_PageDown:
        if (piece->opacity() > 0)
            piece->setOpacity(std::max(0.0, piece->opacity() - 0.1));
        m_delegate->redraw();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The overlay is removed by this call, so the frame must not be set below.
        m_delegate->removeSonaOverlay();
        return;
    default:
        QZProtoView::keyPressEvent(event);
        return;
    }
    piece->setFrame(f);
    m_delegate->redraw();
}

void QZSonagrammView::keyReleaseEvent(QKeyEvent* event)
{
    if (const auto modifier = modifierOf(event->key())) {
        flagsChanged(
            event->modifiers() & ~Qt::KeyboardModifiers(*modifier), m_pointer.value_or(QPointF()));
        return;
    }
    QZProtoView::keyReleaseEvent(event);
}

// --- Layout -------------------------------------------------------------------------------------

void QZSonagrammView::updateOverlayPositions()
{
    // The overlays follow the left edge in view, so scrolling does not carry them away.
    if (m_delegate)
        m_delegate->moveAxisOverlays(visibleRect().x());
    if (m_selectionDisplay && selectionRect())
        updateSelectionDisplay(false);
}

void QZSonagrammView::viewWillStartLiveResize()
{
    QZProtoView::viewWillStartLiveResize();
    // Its place depends on the frame, which keeps changing during the resize;
    // viewDidEndLiveResize() shows it again.
    if (m_selectionDisplay)
        m_selectionDisplay->setHidden(true);
}

void QZSonagrammView::viewDidEndLiveResize()
{
    QZProtoView::viewDidEndLiveResize();
    // Placed anew while still hidden, so it does not appear at its old spot.
    updateSelectionDisplay(false);
    if (m_selectionDisplay)
        m_selectionDisplay->setHidden(false);
    toggleWaveLayer();
    updateOverlayPositions();
}

void QZSonagrammView::frameChanged()
{
    // A new picture changes the frame without a resize: the cursor lines span it either way.
    if (m_xCursorLayer) {
        QRectF f = m_xCursorLayer->frame();
        f.setWidth(frameWidth());
        m_xCursorLayer->setFrame(f);
    }
    if (m_yCursorLayer) {
        QRectF f = m_yCursorLayer->frame();
        f.setHeight(frameHeight());
        m_yCursorLayer->setFrame(f);
    }
    // The dB scale, the axis and the wave strip keep to the edges of the part in view.
    updateOverlayPositions();
}

void QZSonagrammView::toggleWaveLayer()
{
    if (m_delegate)
        m_delegate->toggleWaveLayer();
}
