/*
 * Draws the distances of the calls in the visible range as bars on a strip 80 points high that
 * lies over the sound window. The source level and full scale are copied from the settings at the
 * start and again when either key changes, while calls, visible range and sound length are fetched
 * from the document during painting. The document's signals therefore only ask for a repaint. The
 * view deletes itself when its close button is pressed, so an owner should hold it weakly or
 * listen for closed().
 */
#include "detail/DistanceView.h"

#include "detail/LayerWidget.h"
#include "detail/QZSpectrumController.h"
#include "detail/core/DistanceSearch.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QToolButton>

#include <cmath>

DistanceView::DistanceView(SoundDocumentModels* source, SettingsStore* settings, QWidget* parent)
    : QWidget(parent)
    , m_delegate(source)
    , m_settings(settings)
{
    m_plotView = new LayerWidget(this);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    close->setToolTip(tr("Hide distances"));
    close->setAutoRaise(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_plotView, 1);
    layout->addWidget(close, 0, Qt::AlignTop);
    // With the height fixed, whoever places or resizes the view has just its width and position to
    // decide.
    setFixedHeight(80);

    m_axisLayer = OverviewLayer::create(QStringLiteral("axis"));
    m_axisLayer->setAutoresizes(true);
    m_axisLayer->setPaintCallback([this](QPainter& p, const OverviewLayer& l) { drawAxis(p, l); });
    m_distanceLayer = OverviewLayer::create(QStringLiteral("distance"));
    m_distanceLayer->setAutoresizes(true);
    m_distanceLayer->setPaintCallback([this](QPainter& p, const OverviewLayer& l) { drawBars(p, l); });
    m_plotView->rootLayer()->addSublayer(m_axisLayer);
    m_plotView->rootLayer()->addSublayer(m_distanceLayer);

    connect(close, &QToolButton::clicked, this, &DistanceView::removeFromSoundWindow);
    // The constructor's parameter hides the method of the same name, hence this->. The method also
    // turns a null parameter into the standard store.
    connect(&this->settings(), &SettingsStore::valueChanged, this, [this](const QString& key) {
        // The store reports changes of other keys too; those are ignored so that they cause no
        // repaint.
        if (key == keyString(DefaultsKey::SourceLevelDistance) || key == keyString(DefaultsKey::FullScaleDistance)) {
            readSettings();
            redraw();
        }
    });
    readSettings();
    if (m_delegate) {
        connect(m_delegate, &SoundDocumentModels::visibleRangeChanged, this, &DistanceView::redraw);
        connect(m_delegate, &SoundDocumentModels::callsChanged, this, &DistanceView::redraw);
        // An edit (Amplify) lends the samples away and installs a new sound: the bars are drawn
        // again for it.
        connect(m_delegate, &SoundDocumentModels::soundChanged, this, &DistanceView::redraw);
    }
}

DistanceView::~DistanceView()
{
    qInfo().noquote() << "Deinit DistanceView";
}

SettingsStore& DistanceView::settings() const
{
    return m_settings ? *m_settings : SettingsStore::standard();
}

void DistanceView::readSettings()
{
    // Until the plot's slider has stored a source level, the bars assume 120 dB (the plot's
    // slider starts at the key's default).
    m_sourceLevel = settings()
                        .defaultsFloat(DefaultsKey::SourceLevelDistance)
                        .value_or(distancesearch::inWindowSourceLevel);
    m_fullScale = settings().floatSetting(DefaultsKey::FullScaleDistance);
}

void DistanceView::placeIn(QWidget* content, int width)
{
    if (!content)
        return;
    // Changing the parent hides a widget, so show() has to follow. raise() lifts the view above
    // the siblings that are already in the content.
    setParent(content);
    resize(width, height());
    // Aligns the view once, for the content's present width; keeping it at the right edge through
    // later resizes is up to the caller.
    move(content->width() - width, 0);
    raise();
    show();
}

void DistanceView::redraw()
{
    m_plotView->update();
}

void DistanceView::removeFromSoundWindow()
{
    // The signal goes out first, while the view is still whole, so that listeners can let go of
    // it. Deletion is deferred because this runs from a click on the close button, a child of the
    // view, which must outlive its own signal; hide() makes the view vanish at once meanwhile.
    emit closed();
    hide();
    deleteLater();
}

void DistanceView::drawAxis(QPainter& p, const OverviewLayer& layer) const
{
    const QRectF b = layer.bounds();
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(11);
    // The window colour decides between light and dark: a lightness below 128 of 255 gives white
    // text on a dark backing.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    const QColor text = dark ? Qt::white : Qt::black;
    // The strip lies over the sonagram, whose colours may be as dark or as light as the text: each
    // label sits on a backing of the opposite shade, as the frequency labels do.
    const QColor backing = dark ? QColor(0, 0, 0, 170) : QColor(255, 255, 255, 190);
    const QFontMetricsF metrics(font);
    auto label = [&](const QPointF& at, const QString& s) {
        p.fillRect(QRectF(at.x() - 1, at.y(), metrics.horizontalAdvance(s) + 2, metrics.height()), backing);
        spectrumdrawing::drawText(p, at, s, font, text);
    };
    label(QPointF(b.width() - 10, 5), QStringLiteral("m"));
    // Five equal bands of 10 m make up the 50 m scale: at a height of 80 points the lines for 10,
    // 20, 30 and 40 m lie at 16, 32, 48 and 64.
    const double h5 = b.height() / 5;
    for (int k = 1; k <= 4; ++k)
        label(QPointF(b.width() - 15, k * h5), QString::number(10 * k));
    QPen dashed(Qt::gray, 1);
    dashed.setDashPattern({2, 2});
    p.setPen(dashed);
    for (int k = 1; k <= 4; ++k)
        p.drawLine(QPointF(0, k * h5), QPointF(b.width(), k * h5));
}

void DistanceView::drawBars(QPainter& p, const OverviewLayer& layer) const
{
    if (!m_delegate)
        return;
    const auto& calls = m_delegate->callMeasures();
    const auto start = m_delegate->visibleStartSample();
    // The bars need the sound's length only: its header stays while an edit holds the samples.
    const SoundContainer* sound = m_delegate->sound();
    // Without calls, a visible range or a sound there is nothing to place, and the strip shows its
    // axis alone.
    if (!calls || calls->empty() || !start || !sound)
        return;
    const QRectF b = layer.bounds();
    for (const auto& bar : distancesearch::windowBars(*calls, *start, m_delegate->visibleNumberOfSamples(),
             sound->sampleCount(), m_delegate->overviewWidth(), sourceLevel(), fullScale()))
        p.fillRect(QRectF(bar.x, 0, 5, b.height() * double(bar.distance) / 50.0), Qt::black);
}
