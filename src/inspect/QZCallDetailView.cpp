/*
 * Draws one selected call into cached, tile-sized pictures that paintEvent only stacks, so a
 * setter redraws just the pictures its value affects and then calls update(). showSelectedCall
 * picks the call and its time span, renders everything and starts a background job for the
 * sonagram; the result comes back through a callback that stores, scales and repaints it. The
 * pictures share two scales, width over m_msMax and height over maxFrequency(), and a lead of 2 ms
 * before the call. Coordinates run upwards from the lower-left corner, also for the buttons and
 * clickAt.
 */
#include "inspect/QZCallDetailView.h"

#include "framework/core/DocumentJobs.h"
#include "app/core/SoundDocumentModels.h"
#include "sound/SonagramSettings.h"

#include <QDebug>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const QColor kRed(255, 59, 48);
const QColor kGreen(52, 199, 89);
const QColor kBlue(0, 122, 255);
const QColor kGrey(142, 142, 147);

// Turns the painter to y upwards, so a frequency times its scale is directly a height above the
// bottom edge. Text drawn after this would be upside down unless it is flipped back, as renderGrid
// does.
void upright(QPainter& p, double height)
{
    p.translate(0, height);
    p.scale(1, -1);
}

// The curve points of a call in (ms from its start, kHz): start, "Freq<i>" every 0.1 ms, end.
std::vector<QPointF> curveOf(const CallMeasurements& call, bool withEnds)
{
    std::vector<QPointF> points;
    if (withEnds)
        points.emplace_back(0, call.value(CallValue::SFreq, NAN));
    // Sampling ends at the first index without a value, so i = 25 gives the point at 2.5 ms and
    // nothing after a gap is read. A value that is present but not finite does not end the loop;
    // callers filter it with finite().
    for (int i = 1;; ++i) {
        const auto f = call.freq(i);
        if (!f)
            break;
        points.emplace_back(i / 10.0, *f);
    }
    // A missing size or end frequency becomes NaN here, which finite() later rejects.
    if (withEnds)
        points.emplace_back(call.value(CallValue::Size, NAN), call.value(CallValue::EFreq, NAN));
    return points;
}

bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

// m_jobs has to be set in this list, before the m_imageJob slot, whose default initializer
// dereferences it.
QZCallDetailView::QZCallDetailView(QWidget* parent)
    : QWidget(parent)
    , m_jobs(new DocumentJobs(this))
{
    // Qt no longer clears the background, so render must begin by filling the whole tile.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
}

QZCallDetailView::~QZCallDetailView()
{
    // The job's callback captures this, so work is cancelled and waited for while the members it
    // writes still exist.
    m_jobs->cancelAll();
    m_jobs->waitForAll();
    qInfo().noquote() << "Deinit QZCallDetailView";
}

void QZCallDetailView::setSource(SoundDocumentModels* source)
{
    // The selected index stays as it was; currentCall checks it against the new source's list
    // before use.
    m_source = source;
    renderAll();
}

void QZCallDetailView::setFrequencyStep(int step)
{
    // Steps below 1 fall back to the default of 15 kHz. Only the grid and its labels depend on the
    // step.
    m_step = step < 1 ? 15 : step;
    renderGrid();
    update();
}

void QZCallDetailView::setMaxFrequencySegment(int segment)
{
    m_segment = segment;
    // The frequency scale is part of every curve, dot and line, so all are redrawn. The sonagram
    // at hand is refitted at once, and a new one is then requested.
    renderAll();
    updateCallSonagram();
}

void QZCallDetailView::setAlignReferencesAtEnd(bool atEnd)
{
    m_alignAtEnd = atEnd;
    renderReferences();
    update();
}

void QZCallDetailView::setReferenceMeasures(std::optional<References> references)
{
    m_references = std::move(references);
    renderReferences();
    update();
}

void QZCallDetailView::setSonaOpacity(double opacity)
{
    // Opacity is applied while painting, so no cached picture has to be redrawn.
    m_sonaOpacity = std::clamp(opacity, 0.0, 1.0);
    update();
}

void QZCallDetailView::setCallOpacity(double opacity)
{
    m_callOpacity = std::clamp(opacity, 0.0, 1.0);
    update();
}

std::vector<int> QZCallDetailView::frequencyLines() const
{
    return calltile::frequencyLines(maxFrequency(), m_step);
}

const CallMeasurements* QZCallDetailView::currentCall() const
{
    const auto* list = m_source ? m_source->callList() : nullptr;
    if (!list || m_selectedCall < 0 || m_selectedCall >= int(list->size()))
        return nullptr;
    // This points into the source's own list, so use it at once and don't keep it across changes
    // to the list.
    return &(*list)[size_t(m_selectedCall)];
}

int QZCallDetailView::samplerate() const
{
    const auto sound = m_source ? m_source->soundSnapshot() : std::nullopt;
    // Without a sound the rate is 0, which clickAt treats like an unsupported one.
    return sound ? int(sound->header().samplerate) : 0;
}

void QZCallDetailView::showSelectedCall(int index)
{
    const auto* list = m_source ? m_source->callList() : nullptr;
    if (!list || index < 0 || index >= int(list->size()))
        return;
    m_selectedCall = index;
    // The time span must be known before renderAll, because every horizontal scale divides by
    // m_msMax.
    m_msMax = calltile::msMaxFor(double((*list)[size_t(index)].value(CallValue::Size, NAN)));
    renderAll();
    updateCallSonagram();
}

void QZCallDetailView::updateCallSonagram()
{
    const CallMeasurements* call = currentCall();
    if (!call)
        return;
    auto sound = m_source->soundSnapshot();
    if (!sound)
        return;
    const auto range = calltile::sonagramRange(*call, m_msMax, int(sound->header().samplerate), sound->sampleCount());
    if (!range)
        return;
    m_lastRange = range;
    m_awaitingSonagram = true;
    // Start and span are copied now, so the callback stores the values the picture was requested
    // with, even if the selection has moved on.
    const double callStart = double(call->value(CallValue::Startsample));
    const double msMax = m_msMax;
    const calltile::Coloring coloring = m_coloring;
    const calltile::SonagramRange r = *range;
    m_imageJob.start<QImage>(
        [sound = std::move(*sound), r, coloring](const DocumentJobs::CancelFlag& cancel) {
            const QImage grey = sound.rangeSonagram(r.start, r.length, 1024, 6, false, r.overlap,
                SonagramSettings {}, &cancel);
            // A cancelled calculation may have left an incomplete picture, so it is replaced by a
            // null image, which the callback ignores.
            return cancel ? QImage() : calltile::colorize(grey, coloring);
        },
        [this, r, callStart, msMax](QImage colored) {
            m_awaitingSonagram = false;
            // No image keeps what the tile shows.
            if (colored.isNull())
                return;
            // Picture, range, call start and time span belong together: sonagramRect places the
            // image from all four, and a mix of old and new would shift or stretch it.
            m_sonaImage = std::move(colored);
            m_sonaRange = r;
            m_sonaCallStart = callStart;
            m_sonaMsMax = msMax;
            scaleSonagram();
            update();
        });
}

QRectF QZCallDetailView::sonagramRect() const
{
    if (!m_sonaRange)
        return {};
    // The time span is the one stored with the picture, while size and frequency range are the
    // current ones, so a resize or another range refits the same picture.
    return calltile::sonagramRect(m_sonaImage.size(), size(), m_sonaMsMax, maxFrequency(), 500000, *m_sonaRange,
        m_sonaCallStart);
}

void QZCallDetailView::scaleSonagram()
{
    const QRectF r = sonagramRect();
    if (m_sonaImage.isNull() || r.isEmpty()) {
        // An empty scaled image makes render leave the sonagram out.
        m_sonaScaled = QImage();
        return;
    }
    // Row 0 is the lowest frequency: flip so that it lands at the bottom on screen.
    m_sonaScaled = m_sonaImage.mirrored(false, true).scaled(int(std::lround(r.width())),
        std::max(1, int(std::lround(r.height()))), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage QZCallDetailView::newPicture() const
{
    // At least 1 × 1, since a zero-sized QImage is null and QPainter cannot paint on it.
    QImage image(QSize(std::max(1, width()), std::max(1, height())), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void QZCallDetailView::renderGrid()
{
    m_grid = newPicture();
    QPainter p(&m_grid);
    upright(p, height());
    const double maxFreq = maxFrequency();
    QPainterPath lines;
    const std::vector<int> steps = frequencyLines();
    for (int f : steps) {
        const double y = std::ceil(f * height() / maxFreq);
        lines.moveTo(0, y + 0.5);
        lines.lineTo(width(), y);
    }
    // Points per millisecond: a tile 420 wide with a span of 30 ms gives 14, and one vertical line
    // is drawn per whole millisecond.
    const double sx = width() / m_msMax;
    for (int t = 0; t <= m_msMax; ++t) {
        lines.moveTo(t * sx, 0);
        lines.lineTo(t * sx, height());
    }
    const QColor ink = palette().color(QPalette::WindowText);
    p.setPen(QPen(ink, 1));
    p.drawPath(lines);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    for (int f : steps) {
        p.save();
        // The second flip makes the text readable and lets its box run downwards, so the origin is
        // raised by the box height of 16. The label then stands directly on its frequency line.
        p.translate(2, f * height() / maxFreq + 16);
        p.scale(1, -1);
        p.drawText(QRectF(0, 0, 25, 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::number(f));
        p.restore();
    }
}

void QZCallDetailView::renderCurve()
{
    m_curve = newPicture();
    const CallMeasurements* call = currentCall();
    if (!call)
        return;
    // The curve is drawn 2 ms in from the left edge, so m_callsize is the tile time at which it
    // ends: 8 for a call of 6 ms. renderReferences aligns ends to it.
    m_callsize = double(call->value(CallValue::Size, 0)) + 2;
    const double sx = width() / m_msMax, sy = height() / maxFrequency();
    QPainterPath path;
    bool started = false;
    for (const QPointF& pt : curveOf(*call, true)) {
        if (!finite(pt))
            continue;  // a missing value leaves its point out
        // With 14 points per ms and 3 points per kHz, the value 40 kHz at 5 ms lands at ((2 + 5) *
        // 14, 40 * 3) = (98, 120).
        const QPointF at((2 + pt.x()) * sx, pt.y() * sy);
        // The path begins at the first finite point, whichever that is; later gaps are bridged by
        // a straight line.
        if (!started)
            path.moveTo(at);
        else
            path.lineTo(at);
        started = true;
    }
    QPainter p(&m_curve);
    p.setRenderHint(QPainter::Antialiasing);
    upright(p, height());
    p.setPen(QPen(kRed, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

void QZCallDetailView::renderExtras()
{
    m_extras = newPicture();
    const CallMeasurements* call = currentCall();
    if (!call)
        return;
    const double sx = width() / m_msMax, sy = height() / maxFrequency();
    QPainter p(&m_extras);
    p.setRenderHint(QPainter::Antialiasing);
    upright(p, height());
    p.setPen(QPen(kGreen, 2));
    // A mark needs both its frequency and its position. Positions count steps of 0.1 ms like the
    // curve's samples, so 25 means 2.5 ms into the call, drawn at 4.5 ms with the lead.
    if (call->kneeFreq && call->kneePos && std::isfinite(*call->kneeFreq) && std::isfinite(*call->kneePos)) {
        const double x = (2 + *call->kneePos * 0.1) * sx, y = *call->kneeFreq * sy;
        p.drawLine(QPointF(x - 4, y), QPointF(x + 4, y));
        p.drawLine(QPointF(x, y - 4), QPointF(x, y + 4));
    }
    if (call->myoFreq && call->myoPos && std::isfinite(*call->myoFreq) && std::isfinite(*call->myoPos))
        p.drawEllipse(QRectF((2 + *call->myoPos * 0.1) * sx - 3, *call->myoFreq * sy - 3, 6, 6));
}

void QZCallDetailView::renderReferences()
{
    m_referencesPicture = newPicture();
    if (!m_references)
        return;
    const double sx = width() / m_msMax, sy = height() / maxFrequency();
    QPainter p(&m_referencesPicture);
    upright(p, height());
    // White dots stand out on the sonagram and grey ones on the plain background, so switching the
    // sonagram has to redraw this picture.
    p.setPen(QPen(m_sonaHidden ? kGrey : QColor(Qt::white), 1));
    p.setBrush(Qt::NoBrush);
    for (const auto& calls : std::as_const(*m_references)) {
        for (const CallMeasurements& r : calls) {
            const double size = r.value(CallValue::Size, NAN);
            // The offset is subtracted from each time. At the start, -2 gives the same lead as the
            // red curve. At the end, a reference of 4 ms against m_callsize 8 gives -4, so its
            // last point lands at 8, where the curve ends.
            const double o = m_alignAtEnd ? size - m_callsize : -2.0;
            for (const QPointF& pt : curveOf(r, true)) {
                const QPointF at((pt.x() - o) * sx, pt.y() * sy);
                // Checked after the offset: without a size, end alignment draws no dots for that
                // call, while start alignment loses only the end point.
                if (finite(at))
                    p.drawRect(QRectF(at.x() - 1, at.y() - 1, 2, 2));
            }
        }
    }
}

void QZCallDetailView::renderButtons()
{
    m_buttons = newPicture();
    QPainter p(&m_buttons);
    p.setRenderHint(QPainter::Antialiasing);
    upright(p, height());
    const auto button = [&](const QRectF& r, const QColor& fill) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(r);
    };
    // "Sonagram": three white frequency sweeps.
    const QRectF s = sonaButtonRect();
    button(s, kBlue);
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        // With y upwards, top() is the button's lower edge, so each stroke starts high and falls
        // to the right.
        const double x = s.left() + 7 + i * 4;
        p.drawLine(QPointF(x, s.top() + 17), QPointF(x + 2, s.top() + 7));
    }
    // "CallExtras": a knee cross and a myotis circle.
    const QRectF e = extraButtonRect();
    button(e, kGreen);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(e.left() + 5, e.top() + 14), QPointF(e.left() + 11, e.top() + 14));
    p.drawLine(QPointF(e.left() + 8, e.top() + 11), QPointF(e.left() + 8, e.top() + 17));
    p.drawEllipse(QRectF(e.left() + 13, e.top() + 6, 6, 6));
}

void QZCallDetailView::renderAll()
{
    renderGrid();
    // The curve comes before the references, because it sets the m_callsize that their end
    // alignment reads.
    renderCurve();
    renderExtras();
    renderReferences();
    renderButtons();
    scaleSonagram();
    update();
}

void QZCallDetailView::render(QPainter& painter, bool withButtons)
{
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (!m_sonaHidden && !m_sonaScaled.isNull()) {
        painter.save();
        painter.setOpacity(m_sonaOpacity);
        // The painter is not flipped here, so the scaled height is subtracted to rest the picture
        // on the bottom edge.
        painter.drawImage(QPointF(std::lround(sonagramRect().x()), height() - m_sonaScaled.height()), m_sonaScaled);
        painter.restore();
    }
    painter.drawImage(QPointF(0, 0), m_grid);
    painter.drawImage(QPointF(0, 0), m_referencesPicture);
    painter.save();
    // Only the call curve fades with this opacity; grid, reference dots and marks keep full
    // strength.
    painter.setOpacity(m_callOpacity);
    painter.drawImage(QPointF(0, 0), m_curve);
    painter.restore();
    if (!m_extrasHidden)
        painter.drawImage(QPointF(0, 0), m_extras);
    if (withButtons)
        painter.drawImage(QPointF(0, 0), m_buttons);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
}

void QZCallDetailView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    render(p);
}

void QZCallDetailView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Every cached picture has the tile's size and scales, so none survives a resize.
    renderAll();
}

void QZCallDetailView::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt counts y from the top: in a tile 300 high, a click at 10 becomes 290, inside the buttons'
    // band from 272 to 296.
    clickAt(QPointF(event->position().x(), height() - event->position().y()));
}

void QZCallDetailView::clickAt(const QPointF& point)
{
    if (sonaButtonRect().contains(point)) {
        if (samplerate() != 500000) {
            // The box deletes itself on closing, which clears the QPointer. A further click while
            // it is open therefore reuses it instead of stacking a second one.
            if (!m_alert) {
                m_alert = new QMessageBox(QMessageBox::Warning, tr("Samplerate not supported"),
                    tr("Samplerate not supported"), QMessageBox::Ok, this);
                m_alert->setInformativeText(tr("Sonagram calculations can only be done with a samplerate of "
                                               "500 kHz. Please adjust the samplerate and proceed afterwards."));
                m_alert->setAttribute(Qt::WA_DeleteOnClose);
            }
            m_alert->open();
            return;
        }
        // No calculation starts here: showSelectedCall requests the sonagram even while it is
        // hidden.
        m_sonaHidden = !m_sonaHidden;
        emit sonagramVisibilityChanged(!m_sonaHidden);
        renderReferences();
        update();
    } else if (extraButtonRect().contains(point)) {
        m_extrasHidden = !m_extrasHidden;
        update();
    }
}
