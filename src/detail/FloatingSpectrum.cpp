/*
 * Turns a range of samples into a condensed spectrum in a background job and paints it as a
 * sideways curve on a half-transparent strip. A request takes a snapshot of the sound first and
 * the job works on that; its result handler then stores the values and asks for a repaint, so
 * painting reads finished data only. Screen painting and image rendering go through the same root
 * layer, whose y axis points upwards.
 */
#include "detail/FloatingSpectrum.h"

#include "detail/core/SpectrumMath.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

FloatingSpectrum::FloatingSpectrum(SoundDocumentModels* models, QWidget* parent)
    : QWidget(parent)
    , m_models(models)
{
    // Clicks and drags go to the widget underneath, which the strip would otherwise block.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setupLayers();
}

FloatingSpectrum::~FloatingSpectrum()
{
    // Cancels before waiting, so that a job which has not begun its transform can return early.
    // The result handler captures `this`, so no job may outlast the strip.
    m_jobs.cancelAll();
    m_jobs.waitForAll();
}

void FloatingSpectrum::setupLayers()
{
    m_rootLayer = OverviewLayer::create(QStringLiteral("floating"));
    m_rootLayer->setBorder(1, Qt::black);
    m_rootLayer->setBackgroundColor(Qt::white);
    m_rootLayer->setOpacity(0.8);
    m_spectrumLayer = OverviewLayer::create(QStringLiteral("spectrum"));
    m_spectrumLayer->setAutoresizes(true);
    m_spectrumLayer->setZPosition(100);
    m_spectrumLayer->setPaintCallback([this](QPainter& p, const OverviewLayer& l) { drawSpectrum(p, l); });
    m_rootLayer->addSublayer(m_spectrumLayer);
    m_rootLayer->setFrame(QRectF(0, 0, width(), height()));
}

void FloatingSpectrum::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_rootLayer->setFrame(QRectF(0, 0, width(), height()));
}

void FloatingSpectrum::computeSpectrum(int64_t start, int64_t count)
{
    // The QPointer turns null once the models are destroyed; the strip then keeps its last curve.
    if (!m_models)
        return;
    auto sound = m_models->soundSnapshot();
    if (!sound)
        return;
    // A start below 1 counts as the first sample.
    const auto range = spectrummath::clipRange(start < 1 ? 0 : start, count, sound->sampleCount());
    // Set before the job delivers, so until then maxFrequency() belongs to the new range and
    // spectrumData() to an earlier one.
    m_maxFrequency = spectrummath::maxFrequencyKHz(sound->header().realTimeRate());
    using Condensed = std::optional<std::vector<float>>;
    m_spectrumJob.start<Condensed>(
        [sound = std::move(*sound), range](const DocumentJobs::CancelFlag& cancel) -> Condensed {
            // Looked at only here: a transform that has begun runs to its end.
            if (cancel)
                return std::nullopt;
            const auto spectrum = sound.spectrum(range.start, range.size, 0);
            return spectrum ? spectrummath::condense(*spectrum) : std::nullopt;
        },
        [this](Condensed condensed) {
            // An empty result leaves the last curve in place; the repaint and the signal follow
            // either way.
            if (condensed)
                m_spectrumData = std::move(condensed);
            update();
            emit spectrumDisplayed();
        });
}

void FloatingSpectrum::drawSpectrum(QPainter& p, const OverviewLayer& layer) const
{
    if (!m_spectrumData || m_spectrumData->empty())
        return;
    const auto& v = *m_spectrumData;
    const double W = layer.bounds().width();
    const double H = layer.bounds().height();
    const double n = double(v.size());
    QPainterPath path;
    for (size_t j = 0; j < v.size(); ++j) {
        const double level = std::isfinite(v[j]) ? double(v[j]) : -W;
        // Level -256 lies at x 0 and level 0 at x W: with W 75, -128 gives 37.5. The last value
        // stays one step of H / n short of the top edge.
        const QPointF point(W * (1 + level / 256), double(j) * H / n);
        if (j == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgbF(0.452f, 0.609f, 0.121f), 1));
    p.drawPath(path);
    const double y = double(spectrummath::floatingPeakIndex(v, float(-W))) * H / n;
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(0, y), QPointF(W, y));
}

QImage FloatingSpectrum::renderImage() const
{
    // A strip resized while hidden has had no resize event yet.
    m_rootLayer->setFrame(QRectF(0, 0, width(), height()));
    // At least 1 x 1, since a QImage without area is null and cannot be painted on.
    QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(0, height());
    painter.scale(1, -1);
    m_rootLayer->render(painter);
    return image;
}

void FloatingSpectrum::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.translate(0, height());
    painter.scale(1, -1);
    m_rootLayer->render(painter);
}

void FloatingSpectrum::placeOver(QWidget* strip, std::optional<double> selectionRightX)
{
    if (!strip)
        return;
    // Qt hides a widget on setParent and moves it to (0, 0), so the move and show() have to
    // follow.
    setParent(strip);
    resize(75, strip->height());
    move(int(std::lround(selectionRightX.value_or(30.0))), 0);
    raise();
    show();
}

void FloatingSpectrum::moveOver(std::optional<double> selectionRightX)
{
    // A selection ending at x 120 puts the strip at 130.
    move(int(std::lround(selectionRightX ? *selectionRightX + 10.0 : 10.0)), 0);
}
