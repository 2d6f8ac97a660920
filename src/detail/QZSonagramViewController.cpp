#include "detail/QZSonagramViewController.h"

#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "detail/ValueSlider.h"
#include "detail/core/DetailSonagramMath.h"
#include "framework/OverviewScrollArea.h"
#include "sound/Checked.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

struct Composite {
    const char* title;
    QPainter::CompositionMode mode;
};
const Composite composites[] = {
    {"Difference", QPainter::CompositionMode_Difference},
    {"Multiply", QPainter::CompositionMode_Multiply},
    {"Screen", QPainter::CompositionMode_Screen},
    {"Overlay", QPainter::CompositionMode_Overlay},
    {"Darken", QPainter::CompositionMode_Darken},
    {"Lighten", QPainter::CompositionMode_Lighten},
    {"Colour Dodge", QPainter::CompositionMode_ColorDodge},
    {"Colour Burn", QPainter::CompositionMode_ColorBurn},
    {"Hard Light", QPainter::CompositionMode_HardLight},
    {"Soft Light", QPainter::CompositionMode_SoftLight},
    {"Exclusion", QPainter::CompositionMode_Exclusion},
    {"Addition", QPainter::CompositionMode_Plus},
    {"Source Over", QPainter::CompositionMode_SourceOver},
};
} // namespace

QZSonagramViewController::QZSonagramViewController(
    QZSonagramWindow* window, SettingsStore& settings, QWidget* parent)
    : QWidget(parent)
    , m_window(window)
    , m_settings(settings)
{
    m_colorsPopup = new QComboBox(this);
    m_colorsPopup->addItems({tr("Grey"), tr("Red"), tr("Bright"), tr("New colours")});
    m_invertCheckbox = new QCheckBox(tr("Invert"), this);
    m_sliderTop = new ValueSlider(-1.0f, 1.0f, this);
    m_sliderMiddle = new ValueSlider(0.0f, 4.0f, this);
    m_sliderBottom = new ValueSlider(0.1f, 3.0f, this);

    m_scrollArea = new OverviewScrollArea(this);
    m_view = new QZSonagrammView;
    m_view->setDelegate(this);
    m_scrollArea->setView(m_view);
    // Keys belong to the picture (marker mode, pasted piece, call stepping), not to the scrolling.
    m_view->setFocusProxy(nullptr);
    m_scrollArea->setFocusProxy(m_view);
    // Tall pictures (FFT 1024 and above) scroll up and down as well; the bars show only when the
    // picture is larger than the area.
    m_scrollArea->setScrollsVertically(true);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The area is as wide as the picture (fitAreaToPicture); whatever of the view the picture
    // does not cover while a new one is laid out shows the window's background.
    QPalette background = m_view->palette();
    background.setColor(QPalette::Base, background.color(QPalette::Window));
    m_view->setPalette(background);

    // The colour controls are laid out by the window, on the bar that floats over the picture.
    // A picture narrower than the window leaves the window's background on its right.
    auto* pictureRow = new QHBoxLayout;
    pictureRow->addWidget(m_scrollArea, 1);
    pictureRow->addStretch(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(pictureRow, 1);
    // The controller grows no taller than the picture; the window keeps the rest below.
    layout->setSizeConstraint(QLayout::SetMaximumSize);

    m_dbScaleTimer.setSingleShot(true);
    m_dbScaleTimer.setInterval(50);
    connect(&m_dbScaleTimer, &QTimer::timeout, this, &QZSonagramViewController::updateDBScale);
    // The colour controls are bound by the window, which recolours after each change.
    // After a scroll in either direction the axis, the dB scale, the wave strip and the
    // selection's duration bar keep to the edges of the part in view.
    connect(m_scrollArea, &OverviewScrollArea::visibleRectChanged, m_view,
        &QZSonagrammView::updateOverlayPositions);
    // A magnification changes the picture's width on screen; a vertical scroll bar takes room.
    connect(m_scrollArea, &OverviewScrollArea::visibleRectChanged, this,
        &QZSonagramViewController::fitAreaToPicture);
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::rangeChanged, this,
        &QZSonagramViewController::fitAreaToPicture);
    connect(m_scrollArea->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
        &QZSonagramViewController::fitAreaToPicture);

    setupLayers();
}

QZSonagramViewController::~QZSonagramViewController()
{
    m_jobs.cancelAll();
    m_jobs.waitForAll();
    qInfo().noquote() << "Deinit QZSonagramViewController";
}

QZSonagramWindow* QZSonagramViewController::sonaWindowController() const
{
    return m_window;
}

const DetailSonagramSettings& QZSonagramViewController::settings() const
{
    // The window makes its controller after reading its settings, so there always is one while the
    // controller is used; the fallback only covers a controller outliving its window.
    static const DetailSonagramSettings none;
    return m_window ? m_window->sonagramSettings() : none;
}

ColorPipelineSettings QZSonagramViewController::pipelineSettings() const
{
    return settings().colours;
}

bool QZSonagramViewController::callImprove() const
{
    return settings().callImprove;
}

void QZSonagramViewController::setupLayers()
{
    const auto& root = m_view->rootLayer();
    root->setBorder(1, Qt::black);
    auto make = [&](const char* name, double z) {
        auto layer = OverviewLayer::create(QString::fromLatin1(name));
        layer->setZPosition(z);
        root->addSublayer(layer);
        return layer;
    };
    m_sonaLayer = make("sona", -1);
    m_sonaLayer->setContentsFlipped(true); // bin 0 in row 0 lies at the bottom
    m_sonaLayer->setMasksToBounds(true);
    m_sonaLayer->setAutoresizes(true);
    m_callOverlay = make("callOverlay", 1);
    m_callOverlay->setMasksToBounds(true);
    m_callOverlay->setAutoresizes(true);
    m_callOverlay->setPaintCallback([this](QPainter& p, const OverviewLayer& l) { drawCallDots(p, l); });
    m_callInfo = make("callInfo", 2);
    m_callInfo->setMasksToBounds(true);
    m_callInfo->setAutoresizes(true);
    m_callInfo->setPaintCallback([this](QPainter& p, const OverviewLayer& l) { drawCallInfo(p, l); });
    m_waveOverlay = make("wave", -1);
    m_waveOverlay->setHidden(true);
    m_waveOverlay->setBorder(1.5, QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    m_waveOverlay->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.8f));
    m_waveOverlay->setPaintCallback([this](QPainter& p, const OverviewLayer& l) { drawWave(p, l); });
    m_markerLayer = make("MarkerLayer", 6);
    m_markerLayer->setPaintCallback([this](QPainter& p, const OverviewLayer& l) { drawMarkers(p, l); });
    m_dBScaleLayer = make("dBScale", 9);
    m_dBScaleLayer->setBorder(1, QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    m_dBScaleLayerOverlay = make("dBScaleOverlay", 9);
    m_dBScaleLayerOverlay->setContents(QImage(QStringLiteral(":/dBScaleGreyOverlay.png")));
    const bool dBHidden = settings().dBScaleHidden;
    m_dBScaleLayer->setHidden(dBHidden);
    m_dBScaleLayerOverlay->setHidden(dBHidden);
    m_callOverlay->setBlendMode(QPainter::CompositionMode_SourceOver);
    buildFrequencyAxis();
    layoutOverlays();
}

void QZSonagramViewController::layoutOverlays()
{
    const double W = m_view->frameWidth();
    const double H = m_view->frameHeight();
    m_markerLayer->setFrame(QRectF(0, 0, W, H));
    m_waveOverlay->setFrame(QRectF(0, H - 60, W, 60));
    moveAxisOverlays(m_view->visibleRect().x());
}

void QZSonagramViewController::fitAreaToPicture()
{
    const int barExtent = m_scrollArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollArea);
    auto shown = [](Qt::ScrollBarPolicy policy, const QScrollBar* bar) {
        return policy == Qt::ScrollBarAlwaysOn
            || (policy == Qt::ScrollBarAsNeeded && bar->maximum() > bar->minimum());
    };
    // The area is no larger than the picture in either direction (and the scroll bars beside it),
    // so that a larger window shows the picture at its top left, under the controls.
    auto fit = [this](double picture, int bars) {
        if (!(picture > 0) || picture >= QWIDGETSIZE_MAX)
            return int(QWIDGETSIZE_MAX);
        return int(std::min(double(QWIDGETSIZE_MAX), picture + 2 * m_scrollArea->frameWidth() + bars));
    };
    const double m = m_scrollArea->magnification();
    m_scrollArea->setMaximumWidth(fit(std::ceil(m_view->frameWidth() * m),
        shown(m_scrollArea->verticalScrollBarPolicy(), m_scrollArea->verticalScrollBar()) ? barExtent : 0));
    m_scrollArea->setMaximumHeight(fit(std::ceil(m_view->frameHeight() * m),
        shown(m_scrollArea->horizontalScrollBarPolicy(), m_scrollArea->horizontalScrollBar()) ? barExtent : 0));
}

double QZSonagramViewController::topFrequency() const
{
    const auto sound = m_window ? m_window->sound() : std::nullopt;
    return sound ? sound->maxFrequency() : 250.0;
}

int QZSonagramViewController::axisSpacing() const
{
    return detailsonagram::tickSpacing(topFrequency(), settings().frequencyAxis);
}

void QZSonagramViewController::setSonagramImage(const QImage& grey, const QImage& coloured)
{
    m_view->setFrameHeight(grey.height());
    m_view->setFrameWidth(grey.width());
    m_view->rootLayer()->setFrame(QRectF(0, 0, grey.width(), grey.height()));
    m_filteredImage = coloured;
    m_sonaLayer->setContents(coloured);
    fitAreaToPicture();
    layoutOverlays();
    updateCallOverlay();
    buildFrequencyAxis();
    toggleWaveLayer();
    scheduleDBScale();
    redraw();
}

void QZSonagramViewController::updateFilters()
{
    const QImage grey = m_window ? m_window->origImage() : QImage();
    if (grey.isNull()) {
        m_sonaLayer->setContents({});
        m_filteredImage = {};
        redraw();
        return;
    }
    const auto table = colorpipeline::lookupTable(pipelineSettings());
    m_recolourJob.start<QImage>(
        [grey, table](const DocumentJobs::CancelFlag& cancel) { return colorpipeline::apply(grey, table, &cancel); },
        [this](QImage coloured) {
            if (coloured.isNull())
                return;
            m_filteredImage = coloured;
            m_sonaLayer->setContents(coloured);
            scheduleDBScale();
            redraw();
            emit filtersApplied();
        });
}

void QZSonagramViewController::scheduleDBScale()
{
    // A newer recolouring replaces a pending one: quick slider moves recolour the scale once.
    m_dbScaleTimer.start();
}

void QZSonagramViewController::updateDBScale()
{
    if (!m_window)
        return;
    const QImage grey(QStringLiteral(":/dBScaleGrey.png"));
    m_dBScaleLayer->setContents(
        colorpipeline::apply(grey, colorpipeline::lookupTable(pipelineSettings())));
    ++m_dBScaleUpdates;
    redraw();
}

void QZSonagramViewController::updateCallOverlay()
{
    // The fallback mean frequencies need a transform each: worked out here, never while painting,
    // and only for the calls the picture annotates (a night's calls would hold the window).
    m_meanFrequencies.clear();
    m_annotatedCalls.clear();
    if (m_window && m_window->delegate()) {
        const auto* calls = m_window->delegate()->callList();
        const auto sound = m_window->sound();
        if (calls && sound) {
            const int64_t s0 = m_window->selectionStartSample().value_or(0);
            const int64_t n = m_window->selectionSizeSample().value_or(sound->sampleCount());
            const detailsonagram::TimeMapping map {
                s0, n, m_window->fftSize(), m_view->frameWidth()};
            for (size_t i = 0; i < calls->size(); ++i) {
                const auto& c = (*calls)[i];
                if (!map.valid() || !annotated(c, s0, n))
                    continue;
                m_annotatedCalls.push_back(i);
                if (c.meanFrequency >= 1) {
                    m_meanFrequencies[i] = c.meanFrequency;
                    continue;
                }
                const auto start = c.startSample();
                const auto size = c.sizeSample();
                if (!start || !size)
                    continue;
                const float period = sound->dominantPeriod(*start, *size);
                if (const auto fm = detailsonagram::meanFrequencyFromPeriod(
                        period, sound->header().samplerate, sound->header().timeExpansion))
                    m_meanFrequencies[i] = *fm;
            }
        }
    }
    m_markerLayer->setHidden(m_window && !m_window->showMarker());
    redraw();
}

bool QZSonagramViewController::annotated(const CallMeasurements& c, int64_t s0, int64_t n)
{
    // A call without a place (missing or not a finite number) is not drawn; one that starts
    // before the sound still shows the part that reaches into the picture.
    const auto startValue = c.finiteValue(CallValue::Startsample);
    const auto sizeValue = c.finiteValue(CallValue::Sizesample);
    return startValue && sizeValue
        && detailsonagram::callVisible(sonvexa::checkedInt<int64_t>(*startValue),
            sonvexa::checkedInt<int64_t>(*sizeValue), s0, n);
}

std::optional<double> QZSonagramViewController::meanFrequency(size_t index) const
{
    const auto it = m_meanFrequencies.find(index);
    return it == m_meanFrequencies.end() ? std::nullopt : std::optional<double>(it->second);
}

void QZSonagramViewController::buildFrequencyAxis()
{
    if (m_frequencyAxis) {
        m_frequencyAxis->removeAllSublayers();
        m_frequencyAxis->removeFromSuperlayer();
    }
    m_frequencyAxis = OverviewLayer::create(QStringLiteral("FrequencyAxis"));
    m_frequencyAxis->setFrame(QRectF(m_view->visibleRect().x(), 0, m_view->frameWidth(), m_view->frameHeight()));
    m_frequencyAxis->setPaintCallback([this](QPainter& p, const OverviewLayer& l) { drawFrequencyAxis(p, l); });
    auto strip = OverviewLayer::create(QStringLiteral("shade"));
    strip->setBackgroundColor(QColor(0, 0, 0, 64));
    strip->setFrame(QRectF(0, 0, 30, m_view->frameHeight()));
    strip->setPaintCallback([this](QPainter& p, const OverviewLayer& l) { drawAxisLabels(p, l); });
    m_frequencyAxis->addSublayer(strip);
    m_view->rootLayer()->addSublayer(m_frequencyAxis);
}

void QZSonagramViewController::moveAxisOverlays(double x)
{
    if (m_frequencyAxis)
        m_frequencyAxis->setFrame(QRectF(x, 0, m_frequencyAxis->frame().width(), m_frequencyAxis->frame().height()));
    const QRectF visible = m_view->visibleRect();
    const double right = std::min(visible.x() + visible.width(), m_view->frameWidth());
    const double top = std::min(visible.y() + visible.height(), m_view->frameHeight());
    // The dB scale stays beside the middle of the visible part, the wave strip at its top edge.
    const double scaleHeight = std::min(256.0, std::max(0.0, m_view->frameHeight() - 20));
    const double y0 = std::clamp(visible.y() + (top - visible.y()) * 0.5 - scaleHeight / 2, 0.0,
        std::max(0.0, m_view->frameHeight() - scaleHeight));
    m_dBScaleLayer->setFrame(QRectF(right - 30, y0, 20, scaleHeight));
    m_dBScaleLayerOverlay->setFrame(QRectF(right - 32, y0, 24, scaleHeight));
    QRectF wave = m_waveOverlay->frame();
    wave.moveTop(top - 60);
    m_waveOverlay->setFrame(wave);
    redraw();
}

void QZSonagramViewController::toggleWaveLayer()
{
    if (!settings().waveDisplay) {
        toggleWaveDisplay = false;
        m_waveOverlay->setHidden(true);
    } else {
        // Most of the picture in sight: the strip stays; otherwise it shows only near the top edge.
        const double H = m_window ? m_window->origImage().height() : 0;
        const bool mostlyVisible = 0.4 * H > H - m_view->visibleRect().height();
        toggleWaveDisplay = !mostlyVisible;
        m_waveOverlay->setHidden(!mostlyVisible);
    }
    redraw();
}

QStringList QZSonagramViewController::compositeTitles()
{
    QStringList titles;
    for (const auto& c : composites)
        titles << QString::fromLatin1(c.title);
    return titles;
}

QPainter::CompositionMode QZSonagramViewController::compositeMode(const QString& title)
{
    for (const auto& c : composites)
        if (title == QLatin1String(c.title))
            return c.mode;
    return QPainter::CompositionMode_Difference;
}

void QZSonagramViewController::chooseCompositeFilter(const QString& title)
{
    m_settings.setValue(keyString(DefaultsKey::ExtraSonaOverlayComposite), title);
    if (m_sonaOverlay) {
        m_sonaOverlay->setBlendMode(compositeMode(title));
        redraw();
    }
}

std::shared_ptr<OverviewLayer> QZSonagramViewController::makeSonaOverlay(const QRectF& frame)
{
    removeSonaOverlay();
    m_sonaOverlay = OverviewLayer::create(QStringLiteral("sonaOverlay"));
    m_sonaOverlay->setFrame(frame);
    m_sonaOverlay->setBorder(1, Qt::blue);
    // A piece is upright, its top row the highest frequency.
    m_sonaOverlay->setContentsFlipped(false);
    m_sonaOverlay->setBlendMode(compositeMode(settings().overlayComposite));
    m_view->rootLayer()->addSublayer(m_sonaOverlay);
    redraw();
    return m_sonaOverlay;
}

void QZSonagramViewController::removeSonaOverlay()
{
    if (m_sonaOverlay)
        m_sonaOverlay->removeFromSuperlayer();
    m_sonaOverlay.reset();
    redraw();
}

void QZSonagramViewController::settingChanged(const QString& key)
{
    if (key == keyString(DefaultsKey::DetailSonaCallImprove)) {
        redraw();
    } else if (key == keyString(DefaultsKey::DetailSonadBDisplay)) {
        m_dBScaleLayer->setHidden(settings().dBScaleHidden);
        m_dBScaleLayerOverlay->setHidden(settings().dBScaleHidden);
        redraw();
    } else if (key == keyString(DefaultsKey::DetailSonaWaveDisplay)) {
        toggleWaveLayer();
    } else if (frequencybands::isBandKey(key) || key == keyString(DefaultsKey::DetailSonaCallDisplay)
        || key == keyString(DefaultsKey::DetailSonaCallInfo)) {
        redraw();
    }
}

void QZSonagramViewController::redraw()
{
    m_view->update();
}

QImage QZSonagramViewController::renderImage() const
{
    const int w = std::max(1, int(m_view->frameWidth()));
    const int h = std::max(1, int(m_view->frameHeight()));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.translate(0, h);
    painter.scale(1, -1);
    m_view->rootLayer()->render(painter);
    return image;
}
