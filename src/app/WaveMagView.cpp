/*
 * Draws a run of sound samples as a line in a small panel whose three sliders hold the view state:
 * drawWave reads magnification, position and gain back from them at each paint. A slider change
 * goes through applySliders to redraw, which schedules a paint of the inner widget; that widget
 * renders its root layer, and the wave layer below it calls drawWave. The setters for samples,
 * call range and settings store values without repainting, so a redraw has to follow them.
 */
#include "app/WaveMagView.h"

#include "app/QZTimeAxisViewController.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// Sliders hold integers: magnification and gain in tenths, position in thousandths.
constexpr double kMagnificationScale = 10;
constexpr double kPositionScale = 1000;
constexpr double kGainScale = 10;

// The surface the wave layer draws on (y upwards, as every layer).
class WaveDrawingView : public QWidget {
public:
    WaveDrawingView(std::shared_ptr<OverviewLayer> root, QWidget* parent)
        : QWidget(parent)
        , m_root(std::move(root))
    {
        // Qt no longer erases the background with this attribute, so paintEvent has to fill the
        // whole rectangle itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void resizeEvent(QResizeEvent*) override { m_root->setFrame(QRectF(0, 0, width(), height())); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Base));
        // Moves the origin to the bottom left and flips y, so larger sample values are drawn
        // higher up.
        painter.translate(0, height());
        painter.scale(1, -1);
        m_root->render(painter);
    }

private:
    std::shared_ptr<OverviewLayer> m_root;
};

QSlider* makeSlider(Qt::Orientation orientation, int minimum, int maximum, int value, QWidget* parent)
{
    auto* slider = new QSlider(orientation, parent);
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    return slider;
}

} // namespace

WaveMagView::WaveMagView(QZTimeAxisViewController* delegate, QWidget* parent)
    : QWidget(parent)
    , m_delegate(delegate)
    , m_waveLayer(OverviewLayer::create(QStringLiteral("waveLayer")))
{
    setAutoFillBackground(true);
    auto rootLayer = OverviewLayer::create(QStringLiteral("drawingView"));
    m_drawingView = new WaveDrawingView(rootLayer, this);
    m_drawingView->setMinimumSize(200, 120);
    m_waveLayer->setMasksToBounds(true);
    m_waveLayer->setBorder(1, Qt::black);
    m_waveLayer->setAutoresizes(true);
    // The callback holds a plain pointer to this panel, so a layer kept through waveLayer() must
    // not be rendered after the panel is gone.
    m_waveLayer->setPaintCallback([this](QPainter& painter, const OverviewLayer& layer) { drawWave(painter, layer); });
    rootLayer->addSublayer(m_waveLayer);

    m_magnificationSlider = makeSlider(Qt::Horizontal, int(kMagnificationScale), int(50 * kMagnificationScale),
                                       int(kMagnificationScale), this);
    m_positionSlider = makeSlider(Qt::Horizontal, 0, int(kPositionScale), 0, this);
    // The lowest step is 1, a gain of 0.1, so the wave can't be flattened to nothing; the top is
    // 20.
    m_normalizationSlider = makeSlider(Qt::Vertical, 1, int(20 * kGainScale), int(kGainScale), this);
    m_magnificationSlider->setToolTip(tr("Magnification"));
    m_positionSlider->setToolTip(tr("Position"));
    m_normalizationSlider->setToolTip(tr("Gain"));
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    close->setToolTip(tr("Close"));
    close->setAutoRaise(true);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(close, 0, 0, Qt::AlignLeft);
    layout->addWidget(new QLabel(tr("Wave magnifier"), this), 0, 1);
    layout->addWidget(m_normalizationSlider, 1, 0);
    layout->addWidget(m_drawingView, 1, 1);
    layout->addWidget(m_magnificationSlider, 2, 1);
    layout->addWidget(m_positionSlider, 3, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);

    for (QSlider* slider : { m_magnificationSlider, m_positionSlider, m_normalizationSlider })
        connect(slider, &QSlider::valueChanged, this, &WaveMagView::applySliders);
    connect(close, &QToolButton::clicked, this, &WaveMagView::closeView);
    resize(400, 220);
    // The sliders got their values before they were connected, so this call is what hides the
    // position slider at the start.
    applySliders();
}

double WaveMagView::magnification() const
{
    return m_magnificationSlider->value() / kMagnificationScale;
}

double WaveMagView::position() const
{
    return m_positionSlider->value() / kPositionScale;
}

double WaveMagView::normalization() const
{
    return m_normalizationSlider->value() / kGainScale;
}

void WaveMagView::setMagnification(double m)
{
    // Rounds to the slider's step and is clamped to its range: 2.34 becomes 23 and reads back as
    // 2.3, 80 becomes 50. A changed value triggers applySliders through the signal.
    m_magnificationSlider->setValue(int(std::lround(m * kMagnificationScale)));
}

void WaveMagView::setPosition(double p)
{
    m_positionSlider->setValue(int(std::lround(p * kPositionScale)));
}

void WaveMagView::setNormalization(double n)
{
    m_normalizationSlider->setValue(int(std::lround(n * kGainScale)));
}

void WaveMagView::setSoundData(std::optional<std::vector<float>> samples)
{
    if (samples && int64_t(samples->size()) > kWindowSamples)
        samples->resize(size_t(kWindowSamples));
    m_soundData = std::move(samples);
}

void WaveMagView::readSettings(const SettingsStore& settings)
{
    m_showThreshold = settings.boolSetting(DefaultsKey::MainWaveThreshold);
    // Without a stored threshold the value is 0, which puts the line on the centre line.
    m_threshold = settings.floatValue(QLatin1String(SettingsKey::zfthreshold)).value_or(0.0f);
}

void WaveMagView::applySliders()
{
    // The exact comparison works because the slider's minimum, 10 / 10.0, is exactly 1. There the
    // shift is 0 whatever the position, so the slider would have no effect.
    m_positionSlider->setHidden(magnification() == 1.0);
    redraw();
}

void WaveMagView::redraw()
{
    m_drawingView->update();
}

void WaveMagView::closeView()
{
    // The panel doesn't hide itself; with a null delegate the button does nothing.
    if (m_delegate)
        m_delegate->showWaveMagnifier(-1);
}

void WaveMagView::drawWave(QPainter& painter, const OverviewLayer& layer) const
{
    // Without samples the threshold line is left out too.
    if (!m_soundData)
        return;
    const std::vector<float>& data = *m_soundData;
    const double W = layer.bounds().width();
    const double H = layer.bounds().height();
    const double m = magnification();
    const double p = position();
    const double n = normalization();
    // The scale uses the full window length, not the sample count, so shorter data leaves the
    // right part empty. With W = 400, m = 10 and p = 1, s is 0.4 and shift 3600: sample 9000 lands
    // at x = 0 and the window's end at 400.
    const double s = m * W / double(kWindowSamples);
    const double shift = W * (m - 1) * p;
    // At gain 1, values from -1 to 1 span the full height. With H = 120 and n = 2, a value of 0.25
    // gives y = 60 + 30 = 90.
    auto point = [&](int64_t i) {
        return QPointF(double(i) * s - shift, H / 2 + n * double(data[size_t(i)]) * H / 2);
    };
    const int64_t count = int64_t(data.size());

    // Aliased: one colour per pixel, so the call's samples stand out from the waveform under them.
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath wave;
    wave.moveTo(0, 0);
    for (int64_t i = 0; i < count; ++i)
        wave.lineTo(point(i));
    painter.strokePath(wave, QPen(palette().color(QPalette::WindowText), 1));

    if (m_callSize && m_callSize->location >= 0 && m_callSize->location < count) {
        const int64_t first = m_callSize->location;
        // Keeps the index inside the data: first 9500, length 800 and 9800 samples give an end of
        // 9800. A negative length counts as 0 and draws no line.
        const int64_t end = std::min({ first + std::max<int64_t>(m_callSize->length, 0), kWindowSamples, count });
        QPainterPath call;
        // From the centre line under the call's first sample, where the waveform is shifted to.
        call.moveTo(double(first) * s - shift, H / 2);
        for (int64_t i = first; i < end; ++i)
            call.lineTo(point(i));
        painter.strokePath(call, QPen(QColor::fromRgbF(0.443f, 0.614f, 0.094f), 1));
    }

    if (m_showThreshold) {
        // Same mapping as the samples, so the line moves with the gain and stays comparable to the
        // wave.
        const double y = H / 2 + n * double(m_threshold) * H / 2;
        // A half-point rectangle: one device pixel high on screen.
        QPen pen(Qt::red, 0);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(0, y, width(), 0.5));
    }
}
