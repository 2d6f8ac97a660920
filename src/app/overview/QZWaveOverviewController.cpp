/*
 * Builds the waveform strip's layers and paints the envelope through a callback of the sound
 * layer. Painting reads the document's envelope, magnification and normalisation afresh, thins the
 * values to about one per point and takes each from cached peak levels, so the cost follows the
 * width drawn and not the length of the sound. Selections travel both ways: a drawn rectangle goes
 * to the document as samples, and a stored start or size redraws or removes the outline. View and
 * document can disappear first, so both are checked before use.
 */
#include "app/overview/QZWaveOverviewController.h"

#include "app/overview/WaveEnvelope.h"

#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverview.h"
#include "framework/OverviewScrollArea.h"

#include <QCursor>
#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// Gradient stops are given in linear RGB; the painter works in sRGB.
double toSrgb(double linear)
{
    // The sRGB transfer function: linear near black, a power curve above. A linear 0.5 becomes
    // about 0.735.
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

QColor linearRgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(toSrgb(r)), float(toSrgb(g)), float(toSrgb(b)));
}
} // namespace

QZWaveOverviewController::QZWaveOverviewController(QZWaveOverview* view, QObject* parent)
    : OverviewStripController(parent)
    , m_view(view)
    , m_amplitudeDisplay(OverviewLayer::create(QStringLiteral("amplitudeDisplay")))
    , m_amplitudeText(OverviewLayer::create(QStringLiteral("amplitudeText")))
{
    // The read-out layers are created in the initialiser list, before the view learns its
    // delegate, because the view's mouse handlers use them without a null check. The view itself
    // must not be null here.
    view->setDelegate(this);
    setupLayers();
}

QZWaveOverviewController::~QZWaveOverviewController()
{
    qInfo("Deinit QZWaveOverviewController");
}

void QZWaveOverviewController::setDelegate(OverviewDocument* document)
{
    attachDocument(document);
    if (m_view)
        m_view->update();
}

void QZWaveOverviewController::setupLayers()
{
    const auto& root = m_view->rootLayer();
    m_soundLayer = OverviewLayer::create(QStringLiteral("soundLayer"));
    m_soundLayer->setFrame(root->bounds());
    m_soundLayer->setMasksToBounds(true);
    m_soundLayer->setBorder(1.0, Qt::black);
    m_soundLayer->setAutoresizes(true);
    m_soundLayer->setPaintCallback(
        [this](QPainter& p, const OverviewLayer& layer) { drawSoundLayer(p, layer); });
    root->addSublayer(m_soundLayer);

    m_amplitudeDisplay->setFrame(QRectF(20, 20, 120, 24));
    m_amplitudeDisplay->setBorder(1.5, QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1.0f));
    m_amplitudeDisplay->setBackgroundColor(QColor::fromRgbF(0.63f, 0.82f, 0.19f, 0.75f));
    m_amplitudeDisplay->setAnchorPoint(QPointF(-0.1, -0.1));
    m_amplitudeDisplay->setHidden(true);
    // Above the player marker, which has z position 5, so the marker never crosses the read-out.
    m_amplitudeDisplay->setZPosition(10);
    root->addSublayer(m_amplitudeDisplay);

    m_amplitudeText->setText(QStringLiteral("xxx.x kHz"));
    m_amplitudeText->setFrame(QRectF(8, 5, 110, 14));
    m_amplitudeText->setTextStyle(12, Qt::black);
    m_amplitudeDisplay->addSublayer(m_amplitudeText);
}

void QZWaveOverviewController::setSelectionStart(std::optional<int64_t> start)
{
    m_selectionStart = start;
    showSelection(start.has_value());
}

void QZWaveOverviewController::setSelectionSize(std::optional<int64_t> size)
{
    m_selectionSize = size;
    showSelection(size.has_value());
}

void QZWaveOverviewController::showSelection(bool present)
{
    if (!m_view)
        return;
    // A selection that went (a cut removes it) takes its outline with it, as in the sonagram strip.
    if (present)
        m_view->updateSelectionRect();
    else if (m_view->selectionRect())
        m_view->setSelectionRect(std::nullopt);
}

void QZWaveOverviewController::setSettings(const OverviewSettings& settings)
{
    m_settings = settings;
    updateMagnification();
}

void QZWaveOverviewController::updateMagnification()
{
    if (!m_view)
        return;
    const OverviewDocument* doc = delegate();
    if (OverviewScrollArea* area = m_view->scrollArea()) {
        const QPointF mouse = m_view->viewPoint(m_view->mapFromGlobal(QCursor::pos()));
        const double m = doc ? doc->magnification() : 1.0;
        // This also runs for settings and threshold changes, so the scroll area is touched only
        // when the magnification differs; the redraw below happens either way.
        if (m != area->magnification())
            area->setMagnification(m, QPointF(mouse.x(), m_view->frameHeight() / 2));
    }
    m_view->update();
}

void QZWaveOverviewController::setSelection(double x, double width)
{
    OverviewDocument* doc = delegate();
    if (!doc || !m_view)
        return;
    // Both must be 0 to clear: a rectangle starting at the left edge with a real width is still a
    // selection.
    if (x == 0 && width == 0) {
        doc->setSelectionStart(std::nullopt);
        // The document is held weakly, so it is asked for again after the first store before the
        // size is cleared.
        if (delegate())
            doc->setSelectionSize(std::nullopt);
        return;
    }
    selectRect(x, width, m_view->frameWidth());
}

void QZWaveOverviewController::createPlayerMarker()
{
    if (m_playerMarker || !m_view)
        return;
    m_playerMarker = OverviewLayer::create(QStringLiteral("playerMarker"));
    m_playerMarker->setAnchorPoint(QPointF(0, 0));
    m_playerMarker->setFrame(QRectF(0, 0, 1, m_view->frameHeight()));
    m_playerMarker->setBackgroundColor(QColor(40, 205, 65));
    m_playerMarker->setZPosition(5);
    m_view->rootLayer()->addSublayer(m_playerMarker);
    m_view->update();
}

int64_t QZWaveOverviewController::drawStep(double pointsPerValue)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    if (!(pointsPerValue > 0) || !std::isfinite(pointsPerValue))
        return 1;
    int64_t step = 1;
    // For 0.3 points per value the products are 0.3, 0.6 and 1.2, so the step is 4. The bound of
    // 2^40 ends the loop for extremely small inputs before the step can overflow.
    while (pointsPerValue * double(step) < 1.0 && step < (int64_t(1) << 40))
        step *= 2;
    return step;
}

void QZWaveOverviewController::drawSoundLayer(QPainter& painter, const OverviewLayer& layer) const
{
    const OverviewDocument* doc = delegate();
    const auto envelope = doc ? doc->waveEnvelope() : nullptr;
    if (!envelope || envelope->empty() || !m_soundLayer || &layer != m_soundLayer.get() || !m_view)
        return;
    const std::vector<float>& waveData = *envelope;
    const double W = layer.frame().width();
    const double H = m_view->frameHeight();
    const double m = doc ? doc->magnification() : 1.0;
    const float normalization = doc ? doc->maxNormalization() : 1.0f;
    // The values are divided by N, so a zero or non-finite normalisation falls back to 1.
    const double N = normalization != 0.0f && std::isfinite(normalization) ? normalization : 1.0;
    const auto n = int64_t(waveData.size());
    // A strip 1000 points wide with 4000 values gives p = 0.25 points per value and s = 4, one
    // drawn value per point.
    const double p = W / double(n);
    const int64_t s = drawStep(p);
    const double a = H / (2.0 * m);
    // The peak levels are rebuilt only when the envelope is another object. Holding the old
    // envelope in m_peaksOf keeps its address from being reused, so comparing pointers is enough.
    if (m_peaksOf != envelope) {
        auto peaks = doc->waveEnvelopePeaks();
        // The document's levels belong to the envelope it holds now: the first of them halves it.
        if (!peaks || (n > 1 && (peaks->empty() || int64_t(peaks->front().size()) != (n + 1) / 2)))
            peaks = std::make_shared<const std::vector<std::vector<float>>>(
                waveenvelope::peakLevels(waveData));
        m_peaks = std::move(peaks);
        m_peaksOf = envelope;
    }
    const std::vector<std::vector<float>>& levels = *m_peaks;
    // A drawn point stands for the s values up to the next one: the loudest of them, so that calls
    // of one loudness are drawn at one height whichever of their values falls on the grid.
    auto valueAt = [&](int64_t i) { return double(waveenvelope::peakAt(waveData, levels, i, s)); };

    // First drawn index at or after view x `left`, on the step grid.
    auto firstIndexFrom = [&](double left) {
        if (!(p > 0))
            return n;
        const double i = std::ceil(std::max(0.0, left) / p);
        // Compared as a double before the cast, since a large quotient may not fit an integer.
        // Returning n makes the drawing loops end at once.
        if (i >= double(n))
            return n;
        const auto index = int64_t(i);
        // Rounds up to a multiple of s, so the same values are grouped wherever the strip is
        // scrolled. With p = 0.25, s = 4 and left = 10.3, index 42 becomes 44.
        return (index + s - 1) / s * s;
    };

    painter.setRenderHint(QPainter::Antialiasing, true);
    // Only a stored style of 0 selects lines; an absent setting gets the filled style.
    const bool lineStyle = m_settings.osziStyle.has_value() && *m_settings.osziStyle == 0;
    if (lineStyle) {
        const QRectF clip = overviewlayer::visiblePart(painter, layer.bounds());
        const double scale = a / N;
        QPainterPath path;
        path.moveTo(0, H / 2);
        for (int64_t i = firstIndexFrom(clip.left()); i < n; i += s) {
            const double x = double(i) * p;
            if (x > clip.right())
                break;
            const double v = valueAt(i);
            // Each value adds a vertical stroke from +v to -v around the middle, and the joins
            // between strokes make a zigzag.
            path.lineTo(x, H / 2 + v * scale);
            path.lineTo(x, H / 2 - v * scale);
        }
        painter.strokePath(path, QPen(m_view->palette().color(QPalette::WindowText), 1.0));
    } else {
        const QRectF visible = m_view->visibleRect();
        const double L = visible.left();
        const double R = visible.right();
        QPainterPath outline;
        outline.moveTo(L, 0);
        for (int64_t i = firstIndexFrom(L); i < n; i += s) {
            const double x = double(i) * p;
            outline.lineTo(x, valueAt(i));
            // The first point beyond the right edge is still added before the outline drops to
            // zero, so the shape fills the visible part up to its edge.
            if (x > R) {
                outline.lineTo(x, 0);
                break;
            }
        }
        QPainterPath both;
        // The outline is in envelope units. The two transforms scale it by a / N and shift it by
        // a, once upright and once mirrored: 0 lands on a, and a value of N on 2a and on 0.
        both.addPath(QTransform(1, 0, 0, a / N, 0, a).map(outline));
        both.addPath(QTransform(1, 0, 0, -a / N, 0, a).map(outline));
        both.closeSubpath();
        both.setFillRule(Qt::WindingFill);
        // Stroked before the fill: the clipped gradient then covers the inner half of the 2-point
        // line, leaving about 1 point outside.
        painter.strokePath(both, QPen(Qt::black, 2.0));
        // The saved state takes the clip off again, so the threshold line below is not cut to the
        // waveform's shape.
        painter.save();
        painter.setClipPath(both, Qt::IntersectClip);
        QLinearGradient gradient(0, 0, 0, H);
        gradient.setSpread(QGradient::PadSpread);
        gradient.setColorAt(0.1, linearRgb(0.951, 0.978, 0.999));
        gradient.setColorAt(0.5, linearRgb(0.887, 0.966, 1.0));
        gradient.setColorAt(0.9, linearRgb(0.778, 0.963, 0.811));
        painter.fillRect(QRectF(L, 0, R - L, H), gradient);
        painter.restore();
    }

    if (m_settings.mainWaveThreshold) {
        const double t = m_settings.zfthreshold;
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(255, 59, 48), 1.0));
        painter.setBrush(Qt::NoBrush);
        // Uses the filled waveform's scale, so the line meets values equal to the threshold: with
        // a = 50, N = 2 and t = 0.5 it lies at 62.5.
        painter.drawRect(QRectF(0, a + t * a / N, m_view->frameWidth(), 0.5));
    }
}
