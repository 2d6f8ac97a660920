// The sound document's side of the overview strips: what the strips read of the document, the
// background renders of the whole-file overview and of the visible part, the strips' settings and
// the redraws after changes.
#include "app/SoundDocument.h"

#include "app/overview/OverviewSettings.h"
#include "app/overview/WaveEnvelope.h"
#include "sound/Checked.h"
#include "sound/DisplaySonagram.h"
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

// The settings the sonagram images are rendered with (colour map, gain, spread, FFT size).
bool isSonagramSetting(const QString& key)
{
    for (DefaultsKey k : {DefaultsKey::MainSonaColorSpace, DefaultsKey::MainSonaRedBool,
             DefaultsKey::MainSonaGreenBool, DefaultsKey::MainSonaBlueBool,
             DefaultsKey::MainSonadBGain, DefaultsKey::MainSonadBCutoff,
             DefaultsKey::MainSonaSpread, DefaultsKey::CoreMLSonaSpread,
             DefaultsKey::OverviewSonaFFTSize, DefaultsKey::DetailSonaWindowType})
        if (key == keyString(k))
            return true;
    return false;
}

// The widest whole-file overview rendered (points): beyond it the sharp visible-part image takes
// over, and the whole-file image stays a few megabytes.
constexpr double kMaxOverviewWidth = 32768;
// The FFT size hint of the overview rendered anew after a zoom.
constexpr int64_t kZoomFFTSizeHint = 256;
} // namespace

// --- OverviewDocument ----------------------------------------------------------------------------

std::optional<OverviewSoundInfo> SoundDocument::overviewSoundInfo() const
{
    if (!m_sound->value())
        return std::nullopt;
    const audioHeader& h = m_sound->value()->header();
    return OverviewSoundInfo {h.sampleCount, int64_t(h.samplerate), h.timeExpansion};
}

OverviewSamples SoundDocument::activeChannelSamples() const
{
    // None while an edit holds the samples: the header alone stays.
    if (!hasSamples() || !m_sound->value()->soundData())
        return {};
    const int64_t count = m_sound->value()->sampleCount();
    return {
        m_sound->value()->soundData(), int64_t(m_sound->value()->activeChannel()) * count, count};
}

double SoundDocument::pixelsPerMillisecond() const
{
    const double width = stripWidth();
    const double ms = durationMs();
    if (ms <= 0)
        return std::numeric_limits<double>::infinity();
    return width / ms;
}

void SoundDocument::setVisibleSamples(int64_t start, int64_t count)
{
    // Set while the strip draws its call marks: only a real change is announced.
    if (start == visibleStartSample() && count == visibleNumberOfSamples())
        return;
    m_viewState->setVisibleSamples(start, count);
    emit visibleSamplesChanged();
}

void SoundDocument::setSelectionDrag(bool drag)
{
    // Views remove their cursor lines when a drag starts.
    m_viewState->setSelectionDrag(drag);
}

const std::vector<float>& SoundDocument::waveData() const
{
    static const std::vector<float> none;
    const auto& envelope = m_sound->waveEnvelope();
    return envelope ? *envelope : none;
}

void SoundDocument::redrawWaveform()
{
    emit waveformRedrawRequested();
}

// --- Settings ------------------------------------------------------------------------------------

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
    if (isSonagramSetting(key) && window())
        m_sonagramSettingsTimer.start();
    if (key == keyString(DefaultsKey::MainSonaSpectrumLive))
        updateLiveSpectrum();
}

void SoundDocument::applyOverviewSettings()
{
    emit overviewSettingsChanged();
}

// --- Layout and renders --------------------------------------------------------------------------

void SoundDocument::updateOverviewLayout()
{
    if (!window())
        return;
    m_viewState->setBaseWidth(visibleWidth());
    m_viewState->announceStripWidth();
    renderOverview(true);
    const int64_t mode
        = SettingsStore::standard().intSetting(DefaultsKey::NormalizedWave);
    m_shownNormalization = int(std::clamp<int64_t>(mode, 0, 2));
    emit normalizationModeShown(m_shownNormalization);
    emit zoomChanged();
}

void SoundDocument::renderOverviewForZoom()
{
    // A strip far wider or narrower than the overview image shows it blurred or wastes it: render
    // one for the new width (as wide as an overview may be).
    const double width = stripWidth();
    const double target = std::min(width, kMaxOverviewWidth);
    const bool outside = width > 6.0 * m_imageWidth || width < 0.125 * m_imageWidth;
    // A zoom renders from the hint 256 whatever "OverviewSonaFFTSize" holds; the setting serves
    // the layout's render and the renders after a settings change.
    if (m_imageWidth > 0 && outside && std::abs(target - m_imageWidth) >= 1.0)
        renderOverview(false, kZoomFFTSizeHint);
}

void SoundDocument::renderOverview(bool layout, std::optional<int64_t> fftSizeHint)
{
    // While an edit holds the samples the strips keep their images; its result renders anew.
    if (!window() || !m_sound->value() || m_sound->isLent())
        return;
    const double hint = double(fftSizeHint.value_or(
        SettingsStore::standard().intSetting(DefaultsKey::OverviewSonaFFTSize)));
    const double width = std::min(pixelsPerMillisecond() * durationMs(), kMaxOverviewWidth);
    const SonagramSettings settings = SonagramSettings::fromStore(SettingsStore::standard());
    SoundContainer snapshot = *m_sound->value();
    emit overviewRenderStarted();
    m_overviewJob.start<QImage>(
        [snapshot = std::move(snapshot), hint, width, settings](
            const DocumentJobs::CancelFlag& cancel) {
            if (!std::isfinite(width) || width < 1)
                return QImage();
            return snapshot.overviewSonagram(hint, width, settings, &cancel);
        },
        [this, layout, version = soundVersion()](QImage image) {
            // An image of a sound replaced meanwhile is not shown; the new sound renders anew.
            if (version != soundVersion())
                return;
            if (!image.isNull())
                m_imageWidth = image.width();
            emit overviewImageReady(image, layout);
        });
    computeWaveEnvelope();
}

void SoundDocument::computeWaveEnvelope()
{
    // The strips keep showing the old envelope until the new one arrives.
    if (m_sound->isLent())
        return;
    const OverviewSamples samples = activeChannelSamples();
    const auto size = samples.data ? int64_t(samples.data->size()) : 0;
    if (!samples.data || samples.offset < 0 || samples.count < 1 || samples.offset > size
        || samples.count > size - samples.offset) {
        m_waveEnvelopeJob.cancel();
        m_sound->setWaveEnvelope(std::make_shared<const std::vector<float>>());
        emit waveEnvelopeComputingChanged(false);
        emit waveEnvelopeChanged();
        return;
    }
    // The peak levels the waveform strip draws from are made here too: for a long recording they
    // are millions of values, too many to make on the main thread when the strip is first drawn.
    struct Envelope {
        std::shared_ptr<const std::vector<float>> values;
        std::shared_ptr<const std::vector<std::vector<float>>> peaks;
    };
    m_waveEnvelopeJob.start<Envelope>(
        [samples](const DocumentJobs::CancelFlag& cancel) -> Envelope {
            auto maxima = waveenvelope::blockMaxima(samples.data->data() + samples.offset,
                samples.count, waveenvelope::blockSize, &cancel);
            if (!maxima || cancel.load())
                return {};
            auto peaks = std::make_shared<const std::vector<std::vector<float>>>(
                waveenvelope::peakLevels(*maxima));
            return {
                std::make_shared<const std::vector<float>>(std::move(*maxima)), std::move(peaks)};
        },
        [this, version = soundVersion()](Envelope envelope) {
            if (!envelope.values || version != soundVersion())
                return;
            m_sound->setWaveEnvelope(std::move(envelope.values), std::move(envelope.peaks));
            // A new envelope changes what the normalisation divides by.
            if (useNormalization() != 0)
                applyNormalizationMode();
            emit waveEnvelopeComputingChanged(false);
            emit waveEnvelopeChanged();
        });
    emit waveEnvelopeComputingChanged(true);
}

void SoundDocument::refreshOverviews(bool rerender)
{
    if (!window())
        return;
    redrawCallViews();
    emit frequencyAxisChanged();
    if (rerender) {
        // This render already has the settings just written: no second one for them.
        m_sonagramSettingsTimer.stop();
        renderOverview(false);
    }
}

void SoundDocument::renderVisiblePart(const VisiblePartRequest& request)
{
    // The render waits until scrolling has been at rest for a moment; a newer request restarts the
    // wait and drops the image of an older one.
    m_visiblePartJob.cancel();
    m_visiblePartRequest = request;
    m_visiblePartTimer.start();
}

void SoundDocument::startVisiblePartRender()
{
    if (!window() || !m_sound->value() || m_sound->isLent())
        return;
    const auto plan = visiblepart::plan(m_visiblePartRequest, zoomFactor(),
        SettingsStore::standard().intSetting(DefaultsKey::OverviewSonaFFTSize));
    if (!plan)
        return;
    // The detail sonagram's window function, with that window's default while none is stored.
    const int window = int(SettingsStore::standard().intSetting(DefaultsKey::DetailSonaWindowType));
    const SonagramSettings settings = SonagramSettings::fromStore(SettingsStore::standard());
    SoundContainer snapshot = *m_sound->value();
    m_visiblePartJob.start<QImage>(
        [snapshot = std::move(snapshot), plan = *plan, window, settings](
            const DocumentJobs::CancelFlag& cancel) {
            // The same renderer, grey or coloured, as the whole-file picture it sharpens.
            return displaysonagram::render(snapshot, plan.start, plan.length, plan.fftSize, window,
                plan.overlap, settings, &cancel);
        },
        [this, version = soundVersion()](QImage image) {
            if (!image.isNull() && version == soundVersion())
                emit visiblePartImageReady(image);
        });
}
