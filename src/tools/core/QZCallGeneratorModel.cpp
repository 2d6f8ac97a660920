/*
 * Holds the state of a call being designed and turns it into samples. The setters store a value
 * and then emit the matching signal, so a listener reads the new state; the point operations also
 * pass the change to the design view. Synthesis gathers markers, points and settings into one
 * input value, and the result goes to the host's clipboard and, if asked for, from there into the
 * document by a paste. View and host are plain pointers set from outside, and each use tests for
 * null first.
 */
#include "tools/core/QZCallGeneratorModel.h"

#include "tools/core/CallGeneratorInterfaces.h"

QZCallGeneratorModel::QZCallGeneratorModel(QObject* parent)
    : QObject(parent)
{
}

void QZCallGeneratorModel::setSettings(const CallDesignSettings& settings)
{
    // Compared before the assignment, because afterwards the old time base is gone.
    const bool newTimeBase = settings.timeBase != m_settings.timeBase;
    m_settings = settings;
    emit settingsChanged();
    if (newTimeBase)
        emit timeBaseChanged();
}

void QZCallGeneratorModel::setTimeBase(double ms)
{
    m_settings.timeBase = ms;
    emit settingsChanged();
    emit timeBaseChanged();
}

void QZCallGeneratorModel::setCallStart(std::optional<QPointF> p)
{
    m_callStart = p;
    emit callStartChanged();
}

void QZCallGeneratorModel::setCallEnd(std::optional<QPointF> p)
{
    m_callEnd = p;
    emit callEndChanged();
}

void QZCallGeneratorModel::setIndexOfSelectedControlPoint(std::optional<int> index)
{
    m_indexOfSelectedControlPoint = index;
    emit indexOfSelectedControlPointChanged();
}

bool QZCallGeneratorModel::addControlPoint(int itemIndex, bool fromPopUp)
{
    if (!fromPopUp || itemIndex < 1 || itemIndex > 3 || !m_callStart || !m_callEnd)
        return false;
    const auto type = MarkerType(itemIndex);
    // Calling back() relies on the list being absent rather than empty. A point without a position
    // counts as lying at the start marker.
    const QPointF last = m_controlPoints ? m_controlPoints->back().pos.value_or(*m_callStart) : *m_callStart;
    // With the last point at (100, 40) and the end at (300, 80) the new one lands at (200, 60),
    // and the next at (250, 70).
    const QPointF p = last + (*m_callEnd - last) * 0.5;
    std::vector<QPointF> handles;
    // A linear point gets no handle, a quadratic one gets one, and a cubic one gets two on
    // opposite sides of the point.
    if (type != MarkerType::linear)
        handles.push_back(p + QPointF(-10, -10));
    if (type == MarkerType::cubic)
        handles.push_back(p + QPointF(10, 10));
    if (!m_controlPoints)
        m_controlPoints.emplace();
    m_controlPoints->push_back(callMarker {p, type, handles});
    setIndexOfSelectedControlPoint(int(m_controlPoints->size()) - 1);
    if (m_view)
        m_view->addMarker(p, type, handles);
    return true;
}

void QZCallGeneratorModel::removeSelectedControlPoint()
{
    // The value −1 is a present index that means no selection, so testing the optional alone would
    // let it through to erase.
    if (!m_controlPoints || !m_indexOfSelectedControlPoint || *m_indexOfSelectedControlPoint < 0
        || *m_indexOfSelectedControlPoint >= int(m_controlPoints->size()))
        return;
    // Copied because the view needs the same position after the point has gone from the list.
    const int index = *m_indexOfSelectedControlPoint;
    m_controlPoints->erase(m_controlPoints->begin() + index);
    // Restores the rule that an empty list is absent, on which addControlPoint depends.
    if (m_controlPoints->empty())
        m_controlPoints.reset();
    if (m_view)
        m_view->removeMarker(index);
    setIndexOfSelectedControlPoint(-1);
}

void QZCallGeneratorModel::clearCall()
{
    // Listeners to these first signals still find the old control points; cleared comes last, when
    // model and view have both been emptied.
    setCallStart(std::nullopt);
    setCallEnd(std::nullopt);
    m_controlPoints.reset();
    setIndexOfSelectedControlPoint(-1);
    if (m_view) {
        m_view->removeLineLayer();
        m_view->hideControlHandles();
        m_view->removeAllMarkers();
        m_view->redrawCallLine();
    }
    emit cleared();
}

std::vector<float> QZCallGeneratorModel::synthesizedSamples() const
{
    if (!m_callStart || !m_callEnd || !m_view)
        return {};
    callsynthesis::SynthesisInput in;
    in.callStart = *m_callStart;
    in.callEnd = *m_callEnd;
    if (m_controlPoints)
        in.controlPoints = *m_controlPoints;
    // Read from the view at each synthesis, so the result follows the current width; this is why
    // there are no samples without a view.
    in.viewWidth = m_view->frameSize().width();
    in.timeBase = m_settings.timeBase;
    in.amplitudePercent = m_settings.amplitude;
    in.envelope = m_settings.envelopeIndex;
    return callsynthesis::synthesize(in);
}

bool QZCallGeneratorModel::synthesizeCall()
{
    return handOver(synthesizedSamples());
}

bool QZCallGeneratorModel::handOver(const std::vector<float>& samples)
{
    if (!m_host)
        return false;
    if (!m_host->writePastedSound(samples)) {
        m_host->beep();
        return false;
    }
    return true;
}

bool QZCallGeneratorModel::createSoundRepresentation(int senderTag)
{
    if (!m_host)
        return false;
    const std::vector<float> samples = synthesizedSamples();
    if (senderTag > 0) {
        // Cut and paste are two steps: a paste refused after the cut would leave the selection
        // gone and no call in its place.
        if (const QString why = m_host->insertRefusal(int64_t(samples.size())); !why.isEmpty()) {
            m_host->showRefusal(why);
            return false;
        }
    }
    // The samples must be on the clipboard before paste, which is given none itself. Doing this
    // ahead of the cut also means that a failed write leaves the selection in place.
    if (!handOver(samples))
        return false;
    if (senderTag > 0) {
        if (m_settings.overwrite)
            m_host->cutSound();
        m_host->paste();
    }
    m_host->endSheet(0);
    return true;
}
