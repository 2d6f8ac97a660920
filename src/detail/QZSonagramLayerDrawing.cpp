// Drawing of the detail sonagram's overlay layers: frequency axis with bands, waveform strip, call
// marks, call annotations and user markers. Everything drawn here was prepared before: paths only.

#include "detail/QZSonagramViewController.h"

#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "detail/QZSpectrumController.h"
#include "detail/core/DetailSonagramMath.h"
#include "sound/Checked.h"
#include "sound/ColorArchive.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>

namespace {
const QColor systemPink(255, 45, 85);
const QColor systemOrange(255, 149, 0);
const QColor orange(255, 128, 0);
const QColor lightGrey = QColor::fromRgbF(0.667f, 0.667f, 0.667f);

void text(QPainter& p, const QPointF& at, const QString& s, const QFont& font, const QColor& color)
{
    spectrumdrawing::drawText(p, at, s, font, color);
}

double textWidth(const QString& s, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(s);
}

// Halves go away from zero: 45.5 becomes "46".
QString rounded(float v)
{
    return QString::number(std::llround(double(v)));
}

QString twoDigits(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

void QZSonagramViewController::drawFrequencyAxis(QPainter& p, const OverviewLayer& layer) const
{
    if (!m_window)
        return;
    const double F = topFrequency();
    const double H = m_view->frameHeight();
    // Points per unit of frequency: 500 points over a top of 250 give 2. A top of 0 gives 0
    // instead of a division by zero, which flattens the bands onto the bottom edge.
    const double k = F > 0 ? H / F : 0;
    const double W = layer.frame().width();
    QPainterPath grid;
    for (const double y : detailsonagram::gridLines(F, axisSpacing(), H)) {
        grid.moveTo(0, y);
        grid.lineTo(W, y);
    }
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.75f), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(grid);
    for (const FrequencyBand& band : settings().frequencyBands) {
        // A colour that does not read leaves out this band only.
        if (band.visible && band.color)
            p.fillRect(QRectF(0, band.startFreq * k, W, band.rangeFreq * k), *band.color);
    }
}

namespace {
// Measuring and drawing both take the font from here, since label boxes measured with another font
// would not fit the text.
QFont axisLabelFont()
{
    QFont font;
    font.setPixelSize(14);
    return font;
}
} // namespace

// Works out the labels apart from painting them, in points with y upwards; drawAxisLabels draws
// just what this returns. The text height goes into the choice of labels, so a larger font can
// change which ones appear.
std::vector<QZSonagramViewController::AxisLabelBox> QZSonagramViewController::axisLabelBoxes() const
{
    const QFont font = axisLabelFont();
    const QFontMetricsF metrics(font);
    const double labelHeight = std::ceil(metrics.height());
    std::vector<AxisLabelBox> boxes;
    for (const auto& label :
        detailsonagram::readableAxisLabels(topFrequency(), axisSpacing(), m_view->frameHeight(), labelHeight)) {
        const QString s = QString::number(label.kHz);
        boxes.push_back({s, QRectF(2, label.y, metrics.horizontalAdvance(s), labelHeight)});
    }
    return boxes;
}

void QZSonagramViewController::drawAxisLabels(QPainter& p, const OverviewLayer&) const
{
    const QFont font = axisLabelFont();
    for (const AxisLabelBox& label : axisLabelBoxes())
        text(p, QPointF(label.box.x(), label.box.y()), label.text, font, Qt::white); // y up: y is the bottom
}

// Draws the envelope of the selection, or of the whole sound without one, as a zigzag between each
// value and its negative.
void QZSonagramViewController::drawWave(QPainter& p, const OverviewLayer& layer) const
{
    if (!m_window || !m_window->delegate())
        return;
    const auto sound = m_window->sound();
    const auto envelope = m_window->delegate()->waveEnvelope();
    if (!sound || !envelope || envelope->empty())
        return;
    const std::vector<float>& d = *envelope;
    const int N = m_window->fftSize();
    const auto span = detailsonagram::waveSpan(d.size(), sound->sampleCount(),
        m_window->selectionStartSample().value_or(0),
        m_window->selectionSizeSample().value_or(sound->sampleCount()), N);
    if (!span)
        return;
    const double Wl = layer.frame().width();
    const double Hl = layer.frame().height();
    // A magnification or normalization of 0 or below counts as 1, so that the divisions in `point`
    // hold.
    const double m = m_window->delegate()->magnification() > 0 ? m_window->delegate()->magnification() : 1.0;
    const double g = m_window->delegate()->maxNormalization() > 0 ? m_window->delegate()->maxNormalization() : 1.0;
    // The zero level lies at half the height, as `m` cancels out of that term; a value equal to g
    // lies Hl / (2 * m) above it. With Hl 60, m 1 and g 0.5, a value of 0.25 lies at 45.
    auto point = [&](double x, double v) { return QPointF(x, m * Hl / (2 * m) + v * (Hl / (2 * m)) / g); };
    QPainterPath path(QPointF(0, 0));
    for (int64_t i = span->i0; i < span->end; ++i) {
        // One entry is Wl / (i1 - i0) wide: 900 points for 300 entries give 3. The shift by h
        // moves the curve left, so with h 2 the first entry lies at -6.
        const double x = double(i - span->i0 - span->h) * Wl / double(span->i1 - span->i0);
        path.lineTo(point(x, d[size_t(i)]));
        path.lineTo(point(x, -d[size_t(i)]));
    }
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Needs a window with a delegate, which drawCallDots checks before calling. It paints either onto
// the layer or into a separate image, so it sets its own pen, brush and antialiasing and takes
// only the transform from the caller.
void QZSonagramViewController::drawCallPoints(QPainter& p) const
{
    const auto& samples = m_window->delegate()->callSamplesArray();
    const auto& freqs = m_window->delegate()->callFreqsArray();
    const auto sound = m_window->sound();
    if (!samples || !freqs || !sound)
        return;
    // Built from the same selection, FFT size and width as the mapping in drawCallInfo, so that
    // dots and annotations agree in time.
    const detailsonagram::TimeMapping map {m_window->selectionStartSample().value_or(0),
        m_window->selectionSizeSample().value_or(sound->sampleCount()), m_window->fftSize(), m_view->frameWidth()};
    if (!map.valid())
        return;
    const double F = topFrequency();
    const double k = F > 0 ? m_view->frameHeight() / F : 0;
    const QColor color = settings().callColor;
    const int64_t type = settings().callDotType;
    // The diameter is type + 1 + size: type 2 with size 3 gives 6 points. Adding as doubles avoids
    // integer overflow, and the clamp keeps odd settings from giving a negative or huge circle.
    const double D = std::clamp<double>(double(type) + 1 + double(settings().callDotSize), 0.0, 100.0);
    p.setRenderHint(QPainter::Antialiasing);
    // Type 0 is an open ring; other types are filled.
    if (type != 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
    } else {
        p.setPen(QPen(color, 1));
        p.setBrush(Qt::NoBrush);
    }
    // The length of the frequency list goes in as well, because each index that comes back is used
    // in both lists.
    for (const size_t j : detailsonagram::callPointIndices(*samples, freqs->size(), map.s0, map.n)) {
        const QPointF centre(map.x((*samples)[j]), (*freqs)[j] * k);
        p.drawEllipse(centre, D / 2, D / 2);
    }
}

void QZSonagramViewController::drawCallDots(QPainter& p, const OverviewLayer& layer) const
{
    if (!m_window || !m_window->delegate())
        return;
    if (!settings().callDisplay)
        return;
    // Without the setting, or while there is no coloured picture to subtract from, the dots go
    // straight onto the layer.
    if (!settings().callImprove || m_filteredImage.isNull()) {
        drawCallPoints(p);
        return;
    }
    // Subtracted from the picture under them: the marks are drawn into a piece of their own,
    // taken off the visible part of the picture and the result drawn in its place.
    const QRect part = overviewlayer::visiblePart(p, layer.bounds()).toAlignedRect().intersected(m_filteredImage.rect());
    if (part.isEmpty())
        return;
    // Copying the visible part alone ties the cost of a repaint to the area in view, not to the
    // length of the picture. The copy is deep, so m_filteredImage keeps its pixels.
    QImage base = m_filteredImage.copy(part);
    QImage marks(part.size(), QImage::Format_ARGB32_Premultiplied);
    if (base.isNull() || marks.isNull())
        return;
    marks.fill(Qt::transparent);
    {
        // The braces end this painter before subtract() reads `marks`.
        QPainter mp(&marks);
        // Brings the corner of the piece to (0, 0): with a part starting at (1000, 40), a dot at
        // (1010, 50) is painted at (10, 10). No flip is needed, as row 0 of the picture is its
        // lowest frequency, just as y 0 is in the layer.
        mp.translate(-part.x(), -part.y());
        drawCallPoints(mp);
    }
    colorpipeline::subtract(base, marks);
    // Only the marked pixels replace the picture: the axis and the wave strip beneath stay.
    {
        QPainter mask(&base);
        // Scales the alpha of `base` by that of the marks: nothing is left where no dot was drawn,
        // and about half at a soft edge of alpha 128.
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mask.drawImage(0, 0, marks);
    }
    p.drawImage(QPointF(part.topLeft()), base);
}

// Annotates the calls listed in m_annotatedCalls with the mean frequencies in m_meanFrequencies.
// Both come from updateCallOverlay, which therefore has to run again after the calls or the
// selection change.
void QZSonagramViewController::drawCallInfo(QPainter& p, const OverviewLayer&) const
{
    if (!m_window || !m_window->delegate())
        return;
    if (!settings().callInfo)
        return;
    const auto* calls = m_window->delegate()->callList();
    const auto sound = m_window->sound();
    if (!calls || !sound)
        return;
    const int64_t s0 = m_window->selectionStartSample().value_or(0);
    const int64_t n = m_window->selectionSizeSample().value_or(sound->sampleCount());
    const detailsonagram::TimeMapping map {s0, n, m_window->fftSize(), m_view->frameWidth()};
    if (!map.valid())
        return;
    const double k = topFrequency() > 0 ? m_view->frameHeight() / topFrequency() : 0;
    const double realRate = double(sound->header().realTimeRate());
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(10);
    const QColor white = Qt::white;
    const QColor shade(0, 0, 0, 191);
    for (const size_t i : m_annotatedCalls) {
        // The indices may be older than the call list or the selection: one past the end is
        // skipped here, and a call no longer in the picture by the test below.
        if (i >= calls->size())
            continue;
        const auto& c = (*calls)[i];
        if (!annotated(c, s0, n))
            continue;
        const auto sFreq = c.get(CallValue::SFreq);
        const auto eFreq = c.get(CallValue::EFreq);
        const auto ms = c.get(CallValue::Size);
        if (!sFreq || !eFreq || !ms)
            continue;
        // annotated() has found both values present and finite, which is what allows the
        // dereferences; keep them after it.
        const int64_t start = sonvexa::checkedInt<int64_t>(*c.finiteValue(CallValue::Startsample));
        const int64_t size = sonvexa::checkedInt<int64_t>(*c.finiteValue(CallValue::Sizesample));
        // Undone by restore() at the end of the loop body, so a `continue` must not come between
        // the two.
        p.save();
        const double xs = map.x(double(start));
        const double xe = map.x(double(start + size));
        const double mid = xs + (xe - xs) / 2;
        const double yS = *sFreq * k;
        const double yE = *eFreq * k;
        const auto fm = m_meanFrequencies.find(i);
        QPainterPath path;
        auto line = [&](double x0, double y0, double x1, double y1) {
            path.moveTo(x0, y0);
            path.lineTo(x1, y1);
        };
        // Crosses 12 points wide mark the start and the end, and a bracket above the start
        // frequency spans the call. With yS 100 the bracket's ends reach down to 108 and its bar
        // lies at 113.
        line(xs - 6, yS, xs + 6, yS);
        line(xs, yS - 6, xs, yS + 6);
        line(xe - 6, yE, xe + 6, yE);
        line(xe, yE - 6, xe, yE + 6);
        line(xs, yS + 8, xs, yS + 13);
        line(xe, yS + 13, xe, yS + 8);
        line(xs, yS + 13, xe, yS + 13);
        if (fm != m_meanFrequencies.end())
            line(xs, fm->second * k, xe, fm->second * k);
        p.setPen(QPen(systemOrange, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        // The mean label shares its x with the end frequency's label, so it appears only when the
        // two are more than 8 points apart. With k 2, a mean 5 above the end gives 10 and shows; 3
        // above gives 6 and does not.
        const bool meanLabel
            = fm != m_meanFrequencies.end() && std::abs(fm->second - *eFreq) * k > 8;
        // These boxes are filled before their texts are drawn, so that none covers a neighbour's
        // number.
        p.fillRect(QRectF(xs - 21, yS - 2, 13, 11), systemPink);
        p.fillRect(QRectF(xe + 11, yE - 2, 13, 11), systemPink);
        p.fillRect(QRectF(mid - 6, yS + 12, 16, 11), systemPink);
        if (meanLabel)
            p.fillRect(QRectF(xe + 11, fm->second * k - 2, 28, 11), systemPink);
        text(p, QPointF(mid - 4, yS + 13), QString::number(sonvexa::checkedInt<int64_t>(*ms)), font,
            white);
        text(p, QPointF(xs - 20, yS), rounded(*sFreq), font, white);
        text(p, QPointF(xe + 12, yE), rounded(*eFreq), font, white);
        if (meanLabel)
            text(p, QPointF(xe + 12, fm->second * k), twoDigits(fm->second), font, white);
        // A name shorter than two characters gets no label. The probability is cut, not rounded,
        // to whole percent: 0.876 shows as 87.
        if (c.species.size() >= 2) {
            const QString s = c.species + QLatin1Char(' ') + QString::number(int(c.speciesProb * 100));
            const double bw = textWidth(s, font);
            p.fillRect(QRectF(mid - (bw + 4) / 2, yE - 18, bw + 4, 11), shade);
            text(p, QPointF(mid - (bw + 4) / 2 + 1, yE - 17), s, font, white);
        }
        // One step of `pos` is a ten-thousandth of the real-time rate in samples: at 500000 that
        // is 50, so a pos of 20 lies 1000 samples after the start, which map.scale() turns into
        // points.
        auto xOfPos = [&](float pos) { return xs + (realRate / 10000.0) * pos * map.scale(); };
        if (c.kneeFreq && c.kneePos) {
            const double X = xOfPos(*c.kneePos);
            const double Y = *c.kneeFreq * k;
            QPainterPath knee;
            knee.moveTo(X - 3, Y);
            knee.lineTo(X + 3, Y);
            knee.moveTo(X, Y - 3);
            knee.lineTo(X, Y + 3);
            p.drawPath(knee);
        }
        if (c.myoFreq && c.myoPos)
            p.drawEllipse(QRectF(xOfPos(*c.myoPos) - 3, *c.myoFreq * k - 3, 6, 6));
        // Leaves its own pen set, which restore() takes off before the next call is drawn.
        auto level = [&](float f, const QColor& color) {
            const double y = f * k;
            p.setPen(QPen(color, 1));
            p.drawLine(QPointF(xs, y), QPointF(xe, y));
            const QString s = QString::number(std::llround(double(f)));
            const double bw = textWidth(s, font);
            p.fillRect(QRectF(xs - 24, y - 2, bw + 4, 11), shade);
            text(p, QPointF(xs - 24, y), s, font, white);
        };
        if (c.medianFreq)
            level(*c.medianFreq, orange);
        if (c.middleFreq)
            level(*c.middleFreq, lightGrey);
        p.restore();
    }
}

void QZSonagramViewController::drawMarkers(QPainter& p, const OverviewLayer&) const
{
    if (!m_window)
        return;
    QPen pen(Qt::red, 1);
    pen.setDashPattern({4, 4});
    pen.setDashOffset(1);
    auto cross = [&](const QPointF& o) {
        p.drawLine(QPointF(o.x() - 5, o.y()), QPointF(o.x() + 5, o.y()));
        p.drawLine(QPointF(o.x(), o.y() - 5), QPointF(o.x(), o.y() + 5));
    };
    // A marker still being drawn is shown alone; the finished ones stay out until marker mode
    // ends.
    if (markerActive && newMarker) {
        p.setPen(pen);
        cross(newMarker->origin);
        QPainterPath path(newMarker->origin);
        for (const QPointF& c : newMarker->corners)
            path.lineTo(c);
        p.drawPath(path);
        return;
    }
    const auto& markers = m_window->userMarkers();
    if (!markers || markerActive || !m_window->showMarker())
        return;
    pen.setWidthF(2);
    pen.setDashPattern({2, 2}); // 4 and 4 points at width 2
    p.setPen(pen);
    for (const auto& m : *markers) {
        cross(m.origin);
        QPainterPath path(m.origin);
        // The last corner is left out because the line ends at the label's frame instead: with
        // three corners it passes the first two and then goes to the label. An empty list runs no
        // turn.
        for (int i = 0; i + 1 < int(m.corners.size()); ++i)
            path.lineTo(m.corners[i]);
        const QRectF f = m.labelLayer.frame;
        // QRectF counts y downwards and the layer upwards, so bottom() is the upper edge on
        // screen: a frame at y 100 with height 20 is reached at 120 for topLeft. The default case
        // takes the lower left corner.
        switch (m.labelAttach) {
        case SonagramMarkerAttach::topLeft:
            path.lineTo(f.left(), f.bottom());
            break;
        case SonagramMarkerAttach::topRight:
            path.lineTo(f.right(), f.bottom());
            break;
        case SonagramMarkerAttach::bottomRight:
            path.lineTo(f.right(), f.top());
            break;
        default:
            path.lineTo(f.left(), f.top());
            break;
        }
        p.drawPath(path);
    }
    // Labels: red text on white in a red frame, the comment with a space each side.
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    // A second pass, so that the white label boxes lie over the lines of all markers, including
    // later ones in the list.
    for (const auto& m : *markers) {
        const QRectF f = m.labelLayer.frame;
        // True only when width and height are both 0.
        if (f.isNull())
            continue;
        p.fillRect(f, Qt::white);
        p.setPen(QPen(Qt::red, 1));
        p.drawRect(f);
        p.save();
        // Under the upward y axis text would stand on its head, so the origin moves to the frame's
        // upper edge and y is flipped for the text alone. A frame at y 100 with height 20 puts the
        // origin at 120, and the text box runs down to 100.
        p.translate(f.x(), f.y() + f.height());
        p.scale(1, -1);
        p.drawText(QRectF(0, 0, f.width(), f.height()), Qt::AlignCenter | Qt::TextDontClip,
            QStringLiteral(" ") + m.comment + QStringLiteral(" "));
        p.restore();
    }
}
