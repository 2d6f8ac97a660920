// The selection, channel, zoom, normalisation and calls of a sound document.
#include "app/SoundDocument.h"

#include "app/QZTimeAxisViewController.h"
#include "app/SoundWindowController.h"
#include "app/core/CallMarkers.h"
#include "app/core/ZoomMath.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "sound/Checked.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {
// The largest of 0 and the values of the range; 1.0 for an empty request.
float maximumSample(const std::vector<float>& values, int64_t start, int64_t length)
{
    if (length < 1)
        return 1.0f;
    const int64_t begin = std::max<int64_t>(start, 0);
    const int64_t end = std::min<int64_t>(start + length, int64_t(values.size()));
    float m = 0.0f;
    for (int64_t i = begin; i < end; ++i)
        m = std::max(m, values[size_t(i)]);
    return m;
}
} // namespace

// --- Selection -----------------------------------------------------------------------------------

void SoundDocument::setSelectionStart(std::optional<int64_t> start)
{
    m_selectionStart = start;
    selectionStartDidSet();
}

void SoundDocument::setSelectionSize(std::optional<int64_t> size)
{
    m_selectionSize = size;
    selectionSizeDidSet();
}

void SoundDocument::selectionStartDidSet()
{
    if (SoundOverviewPanel* panel = overviewPanel()) {
        panel->sonaOverviewController()->setSelectionStart(m_selectionStart);
        panel->waveOverviewController()->setSelectionStart(m_selectionStart);
    }
    postSelectionChanged();
    if (m_selectionStart && *m_selectionStart > 0)
        m_insertMark = *m_selectionStart;
}

void SoundDocument::selectionSizeDidSet()
{
    if (SoundOverviewPanel* panel = overviewPanel()) {
        panel->sonaOverviewController()->setSelectionSize(m_selectionSize);
        panel->waveOverviewController()->setSelectionSize(m_selectionSize);
    }
    if (m_windowController)
        m_windowController->timeAxisController()->setMouseOnCall(std::nullopt);
    postSelectionChanged();
    if (SettingsStore::standard().defaultsInt(DefaultsKey::DetailSonaAutoCalc).value_or(0) > 1)
        m_detailSonaTimer.start(); // each change restarts the wait
    updateButtons();
}

void SoundDocument::postSelectionChanged()
{
    emit callSelectionChanged();
}

void SoundDocument::deselectAll()
{
    setSelectionStart(0);
    setSelectionSize(0);
    setSelectedCall(std::nullopt);
}

// --- Channel -------------------------------------------------------------------------------------

void SoundDocument::setSelectedChannel(int channel)
{
    if (!m_soundContainer) {
        m_selectedChannel = channel;
        return;
    }
    if (channel < 0 || channel >= m_soundContainer->channelCount())
        return;
    m_selectedChannel = channel;
    m_soundContainer->setActiveChannel(channel);
    // The strips show the new channel; the normalisation follows its envelope when it arrives.
    refreshOverviews(true);
    emit soundChanged();
    emit activeChannelChanged();
}

// --- Zoom ----------------------------------------------------------------------------------------

double SoundDocument::visibleWidth() const
{
    return m_windowController ? m_windowController->visibleStripWidth() : m_baseWidth;
}

double SoundDocument::visibleOriginX() const
{
    return m_windowController ? m_windowController->visibleStripOrigin() : 0.0;
}

void SoundDocument::applyZoomFactor()
{
    if (m_windowController)
        m_windowController->setStripWidth(stripWidth());
    applyNormalizationMode();
    if (SoundOverviewPanel* panel = overviewPanel()) {
        panel->scrollToSelection();
        panel->sonaOverviewController()->requestVisiblePartRender();
    }
    emit zoomChanged();
}

void SoundDocument::zoomIn()
{
    // A strip wider than a widget can be is not drawn at all: stop at the widest drawable zoom.
    if (m_zoomFactor * 2.0 > zoommath::maxZoomFactor(m_baseWidth)) {
        QApplication::beep();
        return;
    }
    m_zoomFactor *= 2.0;
    applyZoomFactor();
    if (m_selectionStart && m_selectionSize)
        selectionStartDidSet();
    if (m_windowController)
        m_windowController->scrollToSelectionLater();
}

void SoundDocument::zoomOut()
{
    if (m_zoomFactor <= 1.0) {
        QApplication::beep();
        return;
    }
    m_zoomFactor *= 0.5;
    applyZoomFactor();
    if (m_selectionStart && m_selectionSize)
        selectionStartDidSet();
    if (m_windowController)
        m_windowController->scrollToSelectionLater();
}

void SoundDocument::zoomAll(bool toSelection)
{
    if (toSelection) {
        zoomToSelection();
        return;
    }
    const double width = visibleWidth();
    if (m_baseWidth != width) {
        m_baseWidth = width;
        if (m_windowController)
            m_windowController->setStripWidth(m_baseWidth);
    }
    if (m_zoomFactor <= 1.0) {
        QApplication::beep();
        return;
    }
    m_zoomFactor = 1.0;
    if (SoundOverviewPanel* panel = overviewPanel())
        panel->sonaOverviewController()->removeDetailLayer();
    applyZoomFactor();
    if (m_selectionStart && m_selectionSize)
        selectionStartDidSet();
}

void SoundDocument::zoomToSelection()
{
    if (!m_selectionStart || !m_selectionSize || !m_soundContainer)
        return;
    const double count = double(m_soundContainer->sampleCount());
    const double selectionWidth
        = sonvexa::safeDivide(double(*m_selectionSize), count) * stripWidth();
    const std::optional<double> step = zoommath::selectionZoomStep(visibleWidth(), selectionWidth);
    if (!step) {
        // An empty selection has no zoom that fits it.
        QApplication::beep();
        return;
    }
    m_zoomFactor = std::min(m_zoomFactor * *step * 0.5, zoommath::maxZoomFactor(m_baseWidth));
    applyZoomFactor();
    selectionStartDidSet();
    if (m_windowController)
        m_windowController->scrollToSelectionLater();
}

// --- Normalisation -------------------------------------------------------------------------------

void SoundDocument::updateNormalization(int index)
{
    m_useNormalization = index;
    applyNormalizationMode();
    SettingsStore::standard().setValue(keyString(DefaultsKey::NormalizedWave), qlonglong(index));
}

void SoundDocument::applyNormalizationMode()
{
    switch (m_useNormalization) {
    case 2:
        normalizeToWholeFile();
        break;
    case 1:
        normalizeToVisiblePart();
        break;
    case 0:
        m_maxNormalization = 1.0f;
        emit normalizationChanged();
        break;
    default:
        break;
    }
}

void SoundDocument::normalizeToVisiblePart()
{
    const std::vector<float>& envelope = waveData();
    const double n = double(envelope.size());
    const double w = stripWidth();
    const auto start = sonvexa::checkedInt<int64_t>(n * sonvexa::safeDivide(visibleOriginX(), w));
    const auto length = sonvexa::checkedInt<int64_t>(n * sonvexa::safeDivide(visibleWidth(), w));
    const float m = maximumSample(envelope, start, length);
    m_maxNormalization = m == 0.0f ? 1.0f : m;
    emit normalizationChanged();
}

void SoundDocument::normalizeToWholeFile()
{
    if (!m_soundContainer)
        return;
    const std::vector<float>& envelope = waveData();
    const float m = maximumSample(envelope, 0, int64_t(envelope.size()));
    m_maxNormalization = m == 0.0f ? 1.0f : m;
    emit normalizationChanged();
}
