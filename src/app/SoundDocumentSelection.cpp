// The selection, channel, zoom, normalisation and calls of a sound document.
#include "app/SoundDocument.h"

#include "app/SoundWindowController.h"
#include "app/core/CallMarkers.h"
#include "app/core/ZoomMath.h"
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
    postSelectionChanged();
    if (m_selectionStart && *m_selectionStart > 0)
        m_insertMark = *m_selectionStart;
}

void SoundDocument::selectionSizeDidSet()
{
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
    refreshWaveData();
    applyNormalizationMode();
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
    const double n = double(m_waveData.size());
    const double w = stripWidth();
    const auto start = sonvexa::checkedInt<int64_t>(n * sonvexa::safeDivide(visibleOriginX(), w));
    const auto length = sonvexa::checkedInt<int64_t>(n * sonvexa::safeDivide(visibleWidth(), w));
    const float m = maximumSample(m_waveData, start, length);
    m_maxNormalization = m == 0.0f ? 1.0f : m;
    emit normalizationChanged();
}

void SoundDocument::normalizeToWholeFile()
{
    if (!m_soundContainer)
        return;
    const float m = maximumSample(m_waveData, 0, int64_t(m_waveData.size()));
    m_maxNormalization = m == 0.0f ? 1.0f : m;
    emit normalizationChanged();
}

// --- Calls ---------------------------------------------------------------------------------------

void SoundDocument::setCallMeasures(std::optional<std::vector<CallMeasurements>> calls)
{
    m_callMeasures = std::move(calls);
    if (m_selectedCall && (!m_callMeasures || *m_selectedCall >= int(m_callMeasures->size())))
        m_selectedCall.reset();
    emit callsChanged();
}

void SoundDocument::setSelectedCall(std::optional<int> index)
{
    if (index && (!m_callMeasures || *index < 0 || *index >= int(m_callMeasures->size())))
        return; // only indices of existing calls are selectable
    const std::optional<int> old = m_selectedCall;
    m_selectedCall = index;
    if (index) {
        const CallMeasurements& call = (*m_callMeasures)[size_t(*index)];
        setSelectionStart(sonvexa::checkedInt<int64_t>(call.value(QStringLiteral("Startsample"))));
        if (old) {
            setSelectionSize(
                sonvexa::checkedInt<int64_t>(call.value(QStringLiteral("Sizesample"))));
        } else {
            // The size follows a moment later, for the call selected by then.
            QPointer<SoundDocument> self(this);
            QTimer::singleShot(100, this, [self]() {
                if (!self || !self->m_selectedCall || !self->m_callMeasures)
                    return;
                const CallMeasurements& c = (*self->m_callMeasures)[size_t(*self->m_selectedCall)];
                self->setSelectionSize(
                    sonvexa::checkedInt<int64_t>(c.value(QStringLiteral("Sizesample"))));
            });
        }
    }
    emit callsChanged();
}

void SoundDocument::selectNextCall()
{
    if (!m_callMeasures || m_callMeasures->empty())
        return;
    const int n = int(m_callMeasures->size());
    setSelectedCall(!m_selectedCall ? 0 : (*m_selectedCall + 1 < n ? *m_selectedCall + 1 : 0));
}

void SoundDocument::selectPreviousCall()
{
    if (!m_callMeasures || m_callMeasures->empty())
        return;
    const int n = int(m_callMeasures->size());
    setSelectedCall(
        !m_selectedCall ? n - 1 : (*m_selectedCall - 1 >= 0 ? *m_selectedCall - 1 : n - 1));
}

void SoundDocument::deleteSelectedCall()
{
    if (!m_selectedCall || !m_callMeasures || *m_selectedCall >= int(m_callMeasures->size()))
        return;
    const int index = *m_selectedCall;
    const CallMeasurements& call = (*m_callMeasures)[size_t(index)];
    const float start = call.value(QStringLiteral("Startsample"));
    const float end = start + call.value(QStringLiteral("Sizesample"));
    if (m_callSamplesArray && m_callFreqsArray
        && m_callSamplesArray->size() == m_callFreqsArray->size()) {
        // Walk from the end: the points ascend, so the first point below the call ends the walk.
        for (size_t i = m_callSamplesArray->size(); i-- > 0;) {
            const float v = (*m_callSamplesArray)[i];
            if (v < start)
                break;
            if (v <= end) {
                m_callSamplesArray->erase(m_callSamplesArray->begin() + ptrdiff_t(i));
                m_callFreqsArray->erase(m_callFreqsArray->begin() + ptrdiff_t(i));
            }
        }
    }
    m_callMeasures->erase(m_callMeasures->begin() + index);
    setSelectedCall(index > 0 ? std::optional<int>(index - 1) : std::nullopt);
    emit callsChanged();
}

void SoundDocument::rebuildCallMarkers()
{
    if (m_callMeasures && m_soundContainer) {
        const audioHeader& h = m_soundContainer->header();
        callmarkers::Markers markers
            = callmarkers::build(*m_callMeasures, h.samplerate, h.timeExpansion);
        m_callSamplesArray = std::move(markers.samples);
        m_callFreqsArray = std::move(markers.freqs);
    }
    emit callsChanged();
}
