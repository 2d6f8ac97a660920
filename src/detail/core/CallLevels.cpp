/*
 * Measures call levels and writes them back into the document's models. Requests come from
 * measure() directly or, while a display follows, from a change of calls or sound; they wait until
 * the sound is free, and measureNow() then reads calls and sound afresh. m_pending folds waiting
 * requests into one, and m_writing keeps the class from reacting to its own result.
 */
#include "detail/core/CallLevels.h"

#include "detail/core/DistanceSearch.h"

#include <QScopedValueRollback>

#include <algorithm>

CallLevels::CallLevels(SoundDocumentModels& models)
    : QObject(&models)
    , m_models(&models)
{
    connect(&models, &SoundDocumentModels::callsChanged, this, &CallLevels::callsChanged);
    connect(&models, &SoundDocumentModels::soundChanged, this, &CallLevels::soundChanged);
}

CallLevels& CallLevels::of(SoundDocumentModels& models)
{
    if (auto* existing = models.findChild<CallLevels*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new CallLevels(models);
}

void CallLevels::follow(QObject* display)
{
    // A destroyed display leaves a null pointer here, which isFollowed() passes over.
    if (display)
        m_displays.emplace_back(display);
}

bool CallLevels::isFollowed() const
{
    return std::any_of(m_displays.begin(), m_displays.end(),
        [](const QPointer<QObject>& d) { return !d.isNull(); });
}

void CallLevels::measure()
{
    if (!m_models || m_pending)
        return;
    m_pending = true;
    QPointer<CallLevels> self(this);
    m_models->whenSoundIsFree([self]() {
        // The callback may outlive this object, hence the guarded pointer.
        if (!self)
            return;
        self->m_pending = false;
        self->measureNow();
    });
}

// Only the first call is examined: if it has levels, the whole list counts as measured.
void CallLevels::callsChanged()
{
    // The levels handed over just now, or calls that kept theirs (a deleted call, a
    // classification).
    if (m_writing || !isFollowed() || !m_models || !m_models->callList()
        || m_models->callList()->empty() || m_models->callList()->front().callDist)
        return;
    measure();
}

void CallLevels::soundChanged()
{
    if (!isFollowed() || !m_models || m_models->callCount() == 0
        || m_measuredVersion == m_models->soundVersion())
        return;
    measure();
}

void CallLevels::measureNow()
{
    if (!m_models)
        return;
    auto calls = m_models->callMeasures();
    const auto sound = m_models->soundSnapshot();
    if (!calls || !sound)
        return;
    // The channel on screen is measured; a channel the sound does not have gives no levels.
    const auto channel = sound->channel(sound->activeChannel());
    for (auto& call : *calls) {
        // Stays 0 for an FMod call or one without a range.
        float period = 0;
        const bool hasFMod = call.identData && call.identData->contains(QStringLiteral("FMod"));
        if (!hasFMod)
            if (const auto range = distancesearch::callRange(call, int64_t(channel.size())))
                period = sound->dominantPeriod(range->start, range->length);
        const auto levels = distancesearch::callLevels(
            call, channel, sound->header().samplerate, sound->header().timeExpansion, period);
        if (levels)
            call.callDist = std::vector<float> {(*levels)[0], (*levels)[1]};
        else
            call.callDist.reset();
    }
    m_measuredVersion = m_models->soundVersion();
    // If the first call got no levels, callsChanged() would otherwise request another measurement
    // after each write, without end.
    const QScopedValueRollback writing(m_writing, true);
    m_models->setCallMeasures(std::move(*calls));
}
