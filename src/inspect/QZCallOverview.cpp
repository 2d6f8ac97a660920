/*
 * Draws every call of a sound document as red dots in one frame of frequency over time and steps
 * through them by keyboard. New calls enter through rebuildCallLayers, which settles the time
 * scale and redraws the cached pictures; painting blits m_base, m_dots, m_timeAxis and
 * m_liftedPicture and adds a border. The dots come from a background job that works on a
 * DotsRequest, so m_dots is filled later than the rest. Dots, time grid and lifted call share
 * m_msMax, which therefore has to be set before they are drawn.
 */
#include "inspect/QZCallOverview.h"

#include "app/core/SoundDocumentModels.h"

#include <QDebug>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kCallRed(255, 59, 48);

void drawDots(QPainter& p, const std::vector<QPointF>& points, const QColor& color, double side)
{
    for (const QPointF& pt : points)
        p.fillRect(QRectF(pt.x() - 0.5, pt.y() - 0.5, side, side), color);
}

// Text whose top-left corner is at (x, top) of a y-up painter.
void drawTextTop(QPainter& p, double x, double top, const QString& text)
{
    // The painter's y axis points up, which would mirror the glyphs. The origin moves to the
    // text's corner and y is flipped back for this text alone.
    p.save();
    p.translate(x, top);
    p.scale(1, -1);
    p.drawText(QRectF(0, 0, 60, 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    p.restore();
}

} // namespace

// m_jobs is declared before m_dotsJob, whose default initialiser dereferences it; swapping the two
// members would read an unset pointer.
QZCallOverview::QZCallOverview(QWidget* parent)
    : QWidget(parent)
    , m_jobs(new DocumentJobs(this))
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt skips clearing the background, since m_base fills the whole widget with the base colour.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QZCallOverview::~QZCallOverview()
{
    // A finished job writes into m_dots and calls update(), so the jobs are ended while the
    // members still exist.
    m_jobs->cancelAll();
    m_jobs->waitForAll();
    qInfo().noquote() << "Deinit QZCallOverview";
}

void QZCallOverview::setSource(SoundDocumentModels* source)
{
    m_source = source;
    rebuildCallLayers();
    // rebuildCallLayers returns early without a call list, and the time axis would then not be
    // drawn.
    renderTimeAxis();
    update();
}

void QZCallOverview::setFrequencyStep(int step)
{
    m_step = step < 1 ? 15 : step;
    renderBase();
    update();
}

const std::vector<CallMeasurements>* QZCallOverview::calls() const
{
    return m_source ? m_source->callList() : nullptr;
}

std::vector<std::pair<int, double>> QZCallOverview::frequencyLabels() const
{
    std::vector<std::pair<int, double>> labels;
    for (int f : callstrip::frequencyLabels(m_step, kHzMax()))
        labels.emplace_back(f, f * height() / kHzMax());
    return labels;
}

std::vector<std::pair<QString, double>> QZCallOverview::timeLabels() const
{
    std::vector<std::pair<QString, double>> labels;
    const double sx = width() / m_msMax;
    for (double t : callstrip::timeLabels(m_msMax))
        labels.emplace_back(callstrip::timeLabelText(t), t * sx);
    return labels;
}

// Scales milliseconds and kHz to points with y up: at a width of 600 and an m_msMax of 20, 5 ms
// lands at x = 150.
QPointF QZCallOverview::toPoint(const QPointF& msKHz) const
{
    return {msKHz.x() * width() / m_msMax, msKHz.y() * height() / kHzMax()};
}

void QZCallOverview::rebuildCallLayers()
{
    const auto* list = calls();
    if (!list)
        return;
    m_lifted = -1;
    m_liftedPicture = QImage();
    const int count = int(list->size());
    // With 5 calls a selection of 7 becomes 4; with an empty list it becomes -1, so nothing is
    // selected.
    if (m_selectedCall >= count)
        m_selectedCall = count - 1;
    if (const auto ms = callstrip::msMaxFor(*list))
        m_msMax = *ms;
    // Set before renderBase, as drawCalls and dotsRequest read both this flag and m_msMax.
    m_hasCallLayers = count > 0;
    renderBase();
    renderTimeAxis();
    update();
}

// Redraws the lifted picture alone, which keeps a step cheap however many calls there are. A
// selection outside the list lifts nothing.
void QZCallOverview::highlightSelectedCall()
{
    const auto* list = calls();
    m_lifted = (list && m_selectedCall >= 0 && m_selectedCall < int(list->size())) ? m_selectedCall : -1;
    renderLifted();
    update();
}

QImage QZCallOverview::newPicture() const
{
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels: a 600 by 200 widget at a ratio of 2 gets 1200 by 400. The minimum of
    // 1 keeps a widget without a size from giving a null image, which cannot be painted on.
    QImage image(QSize(std::max(1, int(width() * dpr)), std::max(1, int(height() * dpr))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

void QZCallOverview::renderBase()
{
    m_base = newPicture();
    ++m_baseRenders;
    QPainter p(&m_base);
    p.translate(0, height());
    p.scale(1, -1);
    p.fillRect(QRectF(0, 0, width(), height()), palette().color(QPalette::Base));
    // Frequency grid and labels.
    QPainterPath grid;
    for (const auto& [f, y] : frequencyLabels()) {
        const double line = std::ceil(y);
        grid.moveTo(0, line + 0.5);
        grid.lineTo(width(), line);
    }
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    p.drawPath(grid);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    // The text box is 16 high and hangs from y + 16, so a label stands on its grid line: for a
    // line at 40 it reaches from 56 down to 40.
    for (const auto& [f, y] : frequencyLabels())
        drawTextTop(p, 2, y + 16, QString::number(f));
    drawCalls();
}

QZCallOverview::DotsRequest QZCallOverview::dotsRequest() const
{
    DotsRequest r;
    if (const auto* list = calls(); list && m_hasCallLayers) {
        // The values are shared with the document's calls, not copied: a change of them there
        // leaves these as they were.
        r.calls.reserve(list->size());
        for (const CallMeasurements& call : *list)
            r.calls.push_back(call.callData);
    }
    r.msMax = m_msMax;
    r.size = size();
    r.dpr = devicePixelRatioF();
    return r;
}

// Static and fed by the request alone, so it can run off the window's thread without touching the
// widget. render calls it directly with a null `cancel`, and then it runs to the end.
QImage QZCallOverview::paintCallDots(const DotsRequest& r, const DocumentJobs::CancelFlag* cancel)
{
    QImage image(
        QSize(std::max(1, int(r.size.width() * r.dpr)), std::max(1, int(r.size.height() * r.dpr))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(r.dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.translate(0, r.size.height());
    p.scale(1, -1);
    std::vector<QPointF> points;
    // Every call, in list order.
    for (size_t i = 0; i < r.calls.size(); ++i) {
        // The flag is looked at before calls 0, 256, 512 and so on. A cancelled run gives a null
        // image.
        if (cancel && (i % 256) == 0 && *cancel)
            return {};
        const auto dots = callstrip::callDots(r.calls[i], r.msMax);
        if (!dots)
            continue;
        points.clear();
        for (const QPointF& d : *dots)
            points.emplace_back(
                d.x() * r.size.width() / r.msMax, d.y() * r.size.height() / callstrip::kHzMax);
        drawDots(p, points, kCallRed, 2);
    }
    return image;
}

void QZCallOverview::drawCalls()
{
    if (!m_hasCallLayers || !calls()) {
        // The job is cancelled before the picture is emptied, or a late result would bring back
        // the dots of calls that are gone.
        m_dotsJob.cancel();
        m_dots = QImage();
        return;
    }
    // dotsRequest() runs here, as the lambda is made, so the job holds its own request and reads
    // no member. The second function stores the picture and repaints.
    m_dotsJob.start<QImage>(
        [request = dotsRequest()](
            const DocumentJobs::CancelFlag& cancel) { return paintCallDots(request, &cancel); },
        [this](QImage dots) {
            m_dots = std::move(dots);
            update();
        });
}

void QZCallOverview::renderTimeAxis()
{
    m_timeAxis = newPicture();
    QPainter p(&m_timeAxis);
    p.translate(0, height());
    p.scale(1, -1);
    QPainterPath lines;
    for (const auto& [text, x] : timeLabels()) {
        lines.moveTo(x, 0);
        lines.lineTo(x, height());
    }
    const QColor ink = palette().color(QPalette::WindowText);
    p.setPen(QPen(ink, 1));
    p.drawPath(lines);
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(10);
    p.setFont(font);
    for (const auto& [text, x] : timeLabels()) {
        p.save();
        p.translate(x + 2, 2);
        p.scale(1, -1);
        p.drawText(QPointF(0, 0), text);
        p.restore();
    }
}

void QZCallOverview::renderLifted()
{
    // Emptied first, so that each early return below leaves no call lifted.
    m_liftedPicture = QImage();
    const auto* list = calls();
    if (m_lifted < 0 || !list || m_lifted >= int(list->size()))
        return;
    const auto dots = callstrip::callDots((*list)[size_t(m_lifted)], m_msMax);
    if (!dots)
        return;
    m_liftedPicture = newPicture();
    QPainter p(&m_liftedPicture);
    p.translate(0, height());
    p.scale(1, -1);
    std::vector<QPointF> points;
    for (const QPointF& d : *dots)
        points.push_back(toPoint(d));
    // A soft shadow around the lifted dots, then the dots.
    for (const QPointF& pt : points)
        p.fillRect(QRectF(pt.x() - 2.5, pt.y() - 2.5, 6, 6), QColor(0, 0, 0, 40));
    // A dot reaches from -0.5 to 1.5 around its point and its shadow from -2.5 to 3.5, which
    // leaves a rim of 2 on each side. All shadows come first, or they would darken neighbouring
    // dots.
    drawDots(p, points, kCallRed, 2);
}

// While a job runs m_dots may be out of date, so the dots are painted here and now; the job and
// m_dots are left alone.
void QZCallOverview::render(QPainter& painter)
{
    // A picture exported now shows the calls as they are now.
    paintPictures(painter, m_dotsJob.isRunning() ? paintCallDots(dotsRequest(), nullptr) : m_dots);
}

void QZCallOverview::paintPictures(QPainter& painter, const QImage& dots)
{
    // Back to front: the opaque base has to come first and the lifted call last, above the other
    // dots and the time grid.
    painter.drawImage(QPointF(0, 0), m_base);
    if (!dots.isNull())
        painter.drawImage(QPointF(0, 0), dots);
    painter.drawImage(QPointF(0, 0), m_timeAxis);
    if (!m_liftedPicture.isNull())
        painter.drawImage(QPointF(0, 0), m_liftedPicture);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
}

void QZCallOverview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPictures(p, m_dots);
}

void QZCallOverview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // renderBase also asks for new dots; until they arrive, the picture of the old size is drawn.
    renderBase();
    renderTimeAxis();
    renderLifted();
}

bool QZCallOverview::event(QEvent* event)
{
    // Tab and Shift-Tab step the calls instead of moving the focus.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // QWidget::event would use these keys to move the focus before keyPressEvent saw them.
        // Shift-Tab usually arrives as Key_Backtab.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void QZCallOverview::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
        step(event->modifiers() & Qt::ShiftModifier ? -1 : 1);
        break;
    case Qt::Key_Backtab:
        step(-1);
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (m_source)
            m_source->deleteSelectedCall();
        break;
    default:
        // Returns without accept(), so an unused key travels on to the parent widgets.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Steps do not wrap around. Without a selection the start is -1, so Tab picks call 0, while
// Shift-Tab gives -2 and is ignored.
void QZCallOverview::step(int delta)
{
    if (!m_source)
        return;
    // The call next to the one selected when the step's turn comes (the document may be at work).
    m_source->chooseInTurn([self = QPointer<QZCallOverview>(this), delta]() {
        // The function may run after the strip or its source has gone; both are checked again.
        if (!self || !self->m_source)
            return;
        const int count = self->m_source->callCount();
        const int next = self->m_source->selectedCall().value_or(-1) + delta;
        if (next < 0 || next >= count)
            return;
        // The strip is up to date before the signal goes out, so its receivers find the new call
        // already lifted.
        self->m_selectedCall = next;
        self->highlightSelectedCall();
        emit self->selectedCallChosen(next);
    });
}
