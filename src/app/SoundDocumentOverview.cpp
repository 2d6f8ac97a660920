// The sound document's side of the overview strips: what the strips read of the document, the
// background renders of the whole-file overview and of the visible part, the strips' settings and
// the redraws after changes.
#include "app/SoundDocument.h"

#include "app/SoundWindowController.h"
#include "app/overview/OverviewSettings.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "sound/Checked.h"
#include "sound/ColorMaps.h"
#include "sound/SettingsStore.h"

#include <QPointer>

#include <limits>
#include <stdexcept>

namespace {
// The settings the strips draw with; a change of any of them redraws the strips.
bool isOverviewSetting(const QString& key)
{
    if (key.startsWith(QLatin1String("FrequencyBand")))
        return true;
    for (DefaultsKey k : {DefaultsKey::MainSonaCallsColored, DefaultsKey::OverviewSonaFreqAxis,
             DefaultsKey::ImproveMainSona, DefaultsKey::OSZI_STYLE, DefaultsKey::MainWaveThreshold})
        if (key == keyString(k))
            return true;
    return key == QLatin1String(SettingsKey::zfthreshold);
}

constexpr int kDefaultOverviewFFTSize = 256;
} // namespace

SoundOverviewPanel* SoundDocument::overviewPanel() const
{
    return m_windowController ? m_windowController->overviewPanel() : nullptr;
}

// --- OverviewDocument ----------------------------------------------------------------------------

std::optional<OverviewSoundInfo> SoundDocument::overviewSoundInfo() const
{
    if (!m_soundContainer)
        return std::nullopt;
    const audioHeader& h = m_soundContainer->header();
    return OverviewSoundInfo {h.sampleCount, int64_t(h.samplerate), h.timeExpansion};
}

OverviewSamples SoundDocument::activeChannelSamples() const
{
    if (!m_soundContainer || !m_soundContainer->soundData())
        return {};
    const int64_t count = m_soundContainer->sampleCount();
    return {
        m_soundContainer->soundData(), int64_t(m_soundContainer->activeChannel()) * count, count};
}

double SoundDocument::pixelsPerMillisecond() const
{
    const double width = overviewPanel() ? overviewPanel()->stripWidth() : stripWidth();
    const double ms = durationMs();
    if (ms <= 0)
        return std::numeric_limits<double>::infinity();
    return width / ms;
}

void SoundDocument::setVisibleSamples(int64_t start, int64_t count)
{
    // The distance plot draws this range once it exists; until then it is only kept.
    m_visibleStartSample = start;
    m_visibleNumberOfSamples = count;
}

void SoundDocument::setSelectionDrag(bool drag)
{
    m_selectionDrag = drag;
    if (drag)
        if (SoundOverviewPanel* panel = overviewPanel())
            panel->removeCursorLines();
}

const std::vector<float>& SoundDocument::waveData() const
{
    static const std::vector<float> none;
    SoundOverviewPanel* panel = overviewPanel();
    return panel ? panel->waveOverviewController()->waveData() : none;
}

void SoundDocument::redrawWaveform()
{
    if (SoundOverviewPanel* panel = overviewPanel())
        panel->waveOverviewController()->updateMagnification();
}

// --- Wiring --------------------------------------------------------------------------------------

void SoundDocument::connectPanel()
{
    SoundOverviewPanel* panel = overviewPanel();
    if (!panel)
        return;
    panel->setDocument(this);
    connect(panel, &SoundOverviewPanel::renderVisiblePartRequested, this,
        &SoundDocument::renderVisiblePart);
    // A new envelope changes what the normalisation divides by.
    connect(panel->waveOverviewController(), &QZWaveOverviewController::waveDataChanged, this,
        [this]() {
            if (m_useNormalization != 0)
                applyNormalizationMode();
        });
    connect(this, &SoundDocument::normalizationChanged, this, &SoundDocument::redrawWaveform);
    applyOverviewSettings();
}

void SoundDocument::startObserving()
{
    if (m_observing)
        return;
    m_observing = true;
    connect(&SettingsStore::standard(), &SettingsStore::valueChanged, this,
        &SoundDocument::settingChanged);
}

void SoundDocument::settingChanged(const QString& key)
{
    if (isOverviewSetting(key))
        applyOverviewSettings();
}

void SoundDocument::applyOverviewSettings()
{
    SoundOverviewPanel* panel = overviewPanel();
    if (!panel)
        return;
    OverviewSettings settings = readOverviewSettings(SettingsStore::standard());
    try {
        settings.selectionColorMap = colormaps::image(QStringLiteral("SonaBright"));
    } catch (const std::runtime_error& e) {
        // Without the map the strip colours the selection with its built-in gradient.
        qWarning("%s", e.what());
    }
    panel->applySettings(settings);
}

// --- Layout and renders --------------------------------------------------------------------------

void SoundDocument::updateOverviewLayout()
{
    SoundOverviewPanel* panel = overviewPanel();
    if (!panel)
        return;
    m_baseWidth = panel->baseWidth();
    m_windowController->setStripWidth(m_baseWidth * m_zoomFactor);
    renderOverview(true);
    const int64_t mode
        = SettingsStore::standard().defaultsInt(DefaultsKey::NormalizedWave).value_or(0);
    m_windowController->selectNormalization(int(std::clamp<int64_t>(mode, 0, 2)));
    emit zoomChanged();
}

void SoundDocument::renderOverview(bool layout)
{
    SoundOverviewPanel* panel = overviewPanel();
    if (!panel || !m_soundContainer)
        return;
    const double hint = double(SettingsStore::standard()
                                   .defaultsInt(DefaultsKey::OverviewSonaFFTSize)
                                   .value_or(kDefaultOverviewFFTSize));
    const double width = pixelsPerMillisecond() * durationMs();
    const SonagramSettings settings = SonagramSettings::fromStore(SettingsStore::standard());
    SoundContainer snapshot = *m_soundContainer;
    panel->setOverviewBusy(true);
    m_jobs->start<QImage>(
        JobOverview,
        [snapshot = std::move(snapshot), hint, width, settings](
            const DocumentJobs::CancelFlag& cancel) {
            if (!std::isfinite(width) || width < 1)
                return QImage();
            return snapshot.overviewSonagram(hint, width, settings, &cancel);
        },
        [this, layout](QImage image) {
            SoundOverviewPanel* p = overviewPanel();
            if (!p)
                return;
            if (!image.isNull()) {
                m_imageWidth = image.width();
                if (layout)
                    p->setSonaHeight(image.height());
                p->sonaOverviewController()->showOverviewImage(image);
            }
            p->setOverviewBusy(false);
            p->waveOverviewController()->refillWaveData();
            p->sonaOverviewController()->requestVisiblePartRender();
        });
}

void SoundDocument::refreshOverviews(bool rerender)
{
    SoundOverviewPanel* panel = overviewPanel();
    if (!panel)
        return;
    redrawCallViews();
    panel->sonaOverviewController()->rebuildFrequencyAxis();
    if (rerender)
        renderOverview(false);
}

void SoundDocument::renderVisiblePart(const VisiblePartRequest& request)
{
    // The render waits until scrolling has been at rest for a moment; a newer request restarts the
    // wait and drops the image of an older one.
    m_jobs->cancel(JobVisiblePart);
    m_visiblePartRequest = request;
    m_visiblePartTimer.start();
}

void SoundDocument::startVisiblePartRender()
{
    SoundOverviewPanel* panel = overviewPanel();
    if (!panel || !m_soundContainer)
        return;
    const auto plan = visiblepart::plan(m_visiblePartRequest, m_zoomFactor,
        SettingsStore::standard().defaultsInt(DefaultsKey::OverviewSonaFFTSize));
    if (!plan)
        return;
    const int window
        = int(SettingsStore::standard().defaultsInt(DefaultsKey::DetailSonaWindowType).value_or(0));
    const SonagramSettings settings = SonagramSettings::fromStore(SettingsStore::standard());
    SoundContainer snapshot = *m_soundContainer;
    m_jobs->start<QImage>(
        JobVisiblePart,
        [snapshot = std::move(snapshot), plan = *plan, window, settings](
            const DocumentJobs::CancelFlag& cancel) {
            return snapshot.rangeSonagram(plan.start, plan.length, plan.fftSize, window, false,
                plan.overlap, settings, &cancel);
        },
        [this](QImage image) {
            if (SoundOverviewPanel* p = overviewPanel(); p && !image.isNull())
                p->sonaOverviewController()->showDetailImage(image);
        });
}
