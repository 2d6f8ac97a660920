/*
 * Joins the live heterodyne engine to an audio output: setupGraph() has to succeed before
 * togglePlayback() has an effect, and the toggle leaves the output open and only starts or stops
 * the engine.
 */
#include "audio/HeterodynePlayer.h"

#include <QtGlobal>

HeterodynePlayer::HeterodynePlayer(const LiveBlockSource& source, AudioOutputFactory outputFactory)
    : m_engine(HeterodyneEngine::Kind::Live)
    , m_outputFactory(std::move(outputFactory))
{
    m_engine.setLiveSource(&source);
}

HeterodynePlayer::~HeterodynePlayer()
{
    m_output.reset(); // the output thread stops before the engine goes
}

bool HeterodynePlayer::setupGraph()
{
    if (!m_engine.setup())
        return false;
    auto output = m_outputFactory ? m_outputFactory(m_engine) : nullptr;
    if (!output || !output->start()) {
        qWarning("ERROR 12: no audio output");
        return false;
    }
    // Kept only after it has started, so a non-null m_output means that the graph stands.
    m_output = std::move(output);
    return true;
}

void HeterodynePlayer::togglePlayback()
{
    if (!m_output)
        return;
    if (m_engine.isRunning())
        m_engine.stop();
    else
        m_engine.start();
}
