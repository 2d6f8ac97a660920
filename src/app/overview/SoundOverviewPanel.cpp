#include "app/overview/SoundOverviewPanel.h"

#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverview.h"
#include "app/overview/QZWaveOverviewController.h"
#include "framework/OverviewScrollArea.h"

#include <QProgressBar>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int defaultSonaHeight = 128; // the rows of an overview made with 256-point FFTs
constexpr int minimumWaveHeight = 60;
// A window too low for the whole image squeezes the sonagram strip down to this, never cuts it.
constexpr int minimumSonaHeight = 40;
} // namespace

SoundOverviewPanel::SoundOverviewPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    m_sonaArea = new OverviewScrollArea(this);
    m_sonaView = new QZSonaOverview;
    m_sonaArea->setView(m_sonaView);
    // The strip is as high as the image where the window has room and lower where it has not:
    // the image is then drawn squeezed, so that the whole frequency range stays in view.
    m_sonaArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_sonaArea->setMinimumHeight(minimumSonaHeight);
    setSonaHeight(defaultSonaHeight);
    layout->addWidget(m_sonaArea);

    m_waveArea = new OverviewScrollArea(this);
    m_waveView = new QZWaveOverview;
    m_waveArea->setView(m_waveView);
    m_waveArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_waveArea->setMinimumHeight(minimumWaveHeight);
    // The waveform strip asks only for its minimum: a low window takes the room from it first,
    // and any room left over goes to it (its stretch).
    m_waveArea->setPreferredHeight(minimumWaveHeight);
    m_waveView->installEventFilter(this);
    layout->addWidget(m_waveArea, 1);

    m_timeAxisSlot = new QVBoxLayout;
    m_timeAxisSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_timeAxisSlot);

    m_sonaController = new QZSonaOverviewController(m_sonaView, this);
    m_waveController = new QZWaveOverviewController(m_waveView, this);
    m_sonaController->setWaveController(m_waveController);

    // One cursor line across the strips, in the order wave, sonagram (then time).
    m_cursorGroup = new OverviewCursorGroup(this);
    m_cursorGroup->addView(m_waveView);
    m_cursorGroup->addView(m_sonaView);

    m_sonaView->setSynchronizedScrollView(m_waveArea);
    m_waveView->setSynchronizedScrollView(m_sonaArea);

    // The two areas scroll together, so the waveform's area speaks for both.
    connect(m_waveArea, &OverviewScrollArea::liveScrollStarted, m_sonaController,
        &QZSonaOverviewController::removeDetailLayer);
    connect(m_waveArea, &OverviewScrollArea::liveScrollEnded, m_sonaController,
        &QZSonaOverviewController::requestVisiblePartRender);
    connect(m_sonaArea, &OverviewScrollArea::visibleRectChanged, m_sonaView,
        &QZSonaOverview::adjustScroll);
    connect(m_sonaController, &QZSonaOverviewController::renderVisiblePartRequested, this,
        &SoundOverviewPanel::renderVisiblePartRequested);
    connect(
        m_sonaView, &QZProtoView::windowKeyPressed, this, &SoundOverviewPanel::windowKeyPressed);
    connect(
        m_waveView, &QZProtoView::windowKeyPressed, this, &SoundOverviewPanel::windowKeyPressed);

    m_busy = new QProgressBar(m_sonaArea);
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(120, 12);
    m_busy->hide();
}

SoundOverviewPanel::~SoundOverviewPanel() = default;

void SoundOverviewPanel::setDocument(OverviewDocument* document)
{
    m_sonaController->setDelegate(document);
    m_waveController->setDelegate(document);
}

double SoundOverviewPanel::baseWidth() const
{
    return m_waveArea->width();
}

void SoundOverviewPanel::setStripWidth(double width)
{
    m_sonaView->setFrameWidth(width);
    m_waveView->setFrameWidth(width);
    // The selection follows the new width from its samples.
    if (const auto start = m_sonaController->selectionStart())
        m_sonaController->setSelectionStart(start);
    if (const auto start = m_waveController->selectionStart())
        m_waveController->setSelectionStart(start);
    m_sonaController->rebuildFrequencyAxis();
}

double SoundOverviewPanel::stripWidth() const
{
    return m_sonaView->frameWidth();
}

void SoundOverviewPanel::setSonaHeight(int height)
{
    if (height < 1)
        return;
    m_sonaHeight = height;
    m_sonaArea->setMaximumHeight(std::max(height, minimumSonaHeight));
    m_sonaArea->setPreferredHeight(height);
    if (m_sonaController)
        m_sonaController->rebuildFrequencyAxis();
}

int SoundOverviewPanel::sonaHeight() const
{
    return m_sonaHeight;
}

bool SoundOverviewPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_waveView && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width())
            emit visibleWidthChanged(resize->size().width());
    }
    return QWidget::eventFilter(watched, event);
}

void SoundOverviewPanel::applySettings(const OverviewSettings& settings)
{
    m_sonaController->setSettings(settings);
    m_waveController->setSettings(settings);
}

void SoundOverviewPanel::setOverviewBusy(bool busy)
{
    m_overviewBusy = busy;
    updateBusyIndicator();
}

void SoundOverviewPanel::setEnvelopeBusy(bool busy)
{
    m_envelopeBusy = busy;
    updateBusyIndicator();
}

bool SoundOverviewPanel::isBusyIndicatorVisible() const
{
    return !m_busy->isHidden();
}

void SoundOverviewPanel::updateBusyIndicator()
{
    const bool busy = m_overviewBusy || m_envelopeBusy;
    if (busy) {
        m_busy->move((m_sonaArea->width() - m_busy->width()) / 2,
            (m_sonaArea->height() - m_busy->height()) / 2);
        m_busy->raise();
    }
    m_busy->setVisible(busy);
}

void SoundOverviewPanel::removeCursorLines()
{
    m_cursorGroup->removeCursorLines();
}

void SoundOverviewPanel::scrollToSelection()
{
    m_sonaView->scrollToSelection();
}
