// The calls of a sound document: selecting and stepping through them, deleting them, the marker
// arrays the strips draw and the redraw of the views that show calls.
#include "app/SoundDocument.h"

#include "app/core/CallMarkers.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "sound/Checked.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

// --- Calls ---------------------------------------------------------------------------------------

void SoundDocument::setCallMeasures(std::optional<std::vector<CallMeasurements>> calls)
{
    m_callMeasures = std::move(calls);
    if (m_selectedCall && (!m_callMeasures || *m_selectedCall >= int(m_callMeasures->size())))
        m_selectedCall.reset();
    emit callsChanged();
}

void SoundDocument::setSelectedCall(std::optional<int64_t> requested)
{
    if (requested
        && (!m_callMeasures || *requested < 0 || *requested >= int64_t(m_callMeasures->size())))
        return; // only indices of existing calls are selectable
    const std::optional<int> index = requested ? std::optional<int>(int(*requested)) : std::nullopt;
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
    updateCallMarks();
    m_callMeasures->erase(m_callMeasures->begin() + index);
    setSelectedCall(index > 0 ? std::optional<int64_t>(index - 1) : std::nullopt);
    redrawCallViews();
}

void SoundDocument::rebuildCallMarkers()
{
    if (m_callMeasures && m_soundContainer) {
        const audioHeader& h = m_soundContainer->header();
        callmarkers::Markers markers
            = callmarkers::build(*m_callMeasures, h.samplerate, h.timeExpansion);
        m_callSamplesArray = std::move(markers.samples);
        m_callFreqsArray = std::move(markers.freqs);
        updateCallMarks();
    }
    redrawCallViews();
}

void SoundDocument::updateCallMarks()
{
    if (!m_callSamplesArray || !m_callFreqsArray) {
        m_callMarks.reset();
        return;
    }
    auto marks = std::make_shared<OverviewCallMarks>();
    marks->callSamplesArray = *m_callSamplesArray;
    marks->callFreqsArray = *m_callFreqsArray;
    m_callMarks = std::move(marks);
}

void SoundDocument::redrawCallViews()
{
    // Queued, as every redraw of the call views is, also after a change on the main thread.
    QPointer<SoundDocument> self(this);
    QTimer::singleShot(0, this, [self]() {
        if (!self)
            return;
        if (SoundOverviewPanel* panel = self->overviewPanel())
            panel->sonaOverview()->update();
    });
    emit callsChanged();
}

std::optional<int> SoundDocument::callTypeAtSample(int64_t sample) const
{
    if (!m_callMeasures)
        return std::nullopt;
    std::vector<const CallMeasurements*> sorted;
    for (const CallMeasurements& c : *m_callMeasures)
        sorted.push_back(&c);
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const auto* a, const auto* b) { return a->callNumber < b->callNumber; });
    for (const CallMeasurements* c : sorted) {
        const int64_t s0 = sonvexa::checkedInt<int64_t>(c->value(QStringLiteral("Startsample")));
        const int64_t n = sonvexa::checkedInt<int64_t>(c->value(QStringLiteral("Sizesample")));
        if (s0 <= sample && sample < s0 + n)
            return c->callType;
    }
    return std::nullopt;
}
