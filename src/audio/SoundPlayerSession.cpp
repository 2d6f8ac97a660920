/*
 * Opens a player sheet on demand and ties it to the document's view state. playSound() makes sheet
 * and marker if they are missing and otherwise reuses them; positions then run from the sheet's
 * signal through movePlayerMarker() into the view state. playerClosed() takes it all down again.
 * The pointers are QPointers, which turn null when the object is deleted elsewhere, hence the
 * checks before use.
 */
#include "audio/SoundPlayerSession.h"

#include "app/core/SoundViewState.h"
#include "audio/PlayerMarker.h"
#include "audio/QZSoundPlayer.h"

SoundPlayerSession::SoundPlayerSession(SettingsStore& settings, SoundViewState& viewState, QObject* parent,
                                       AudioOutputFactory outputFactory)
    : QObject(parent)
    , m_settings(settings)
    , m_viewState(&viewState)
    , m_outputFactory(std::move(outputFactory))
{
}

// Neither object is made with the session as its parent, so both are deleted here; deleting a null
// pointer does nothing.
SoundPlayerSession::~SoundPlayerSession()
{
    delete m_marker;
    delete m_player;
}

void SoundPlayerSession::playSound(const PlayerSound& sound, std::optional<int64_t> selectionStart,
                                   std::optional<int64_t> selectionSize, QWidget* window,
                                   const MarkerPlacement& placeMarker)
{
    if (!sound.samples)
        return;
    const auto [start, count] = PlayerSound::playRange(selectionStart, selectionSize, sound.sampleCount);
    // Connected only when the sheet is made; doing it at each Play would deliver every position
    // several times.
    if (!m_player) {
        m_player = new QZSoundPlayer(m_settings, window, m_outputFactory);
        connect(m_player, &QZSoundPlayer::playerPositionChanged, this, &SoundPlayerSession::movePlayerMarker);
        connect(m_player, &QZSoundPlayer::playerClosed, this, &SoundPlayerSession::playerClosed);
    }
    m_player->setSelection(sound, start, count);
    if (!m_marker && placeMarker && m_viewState) {
        m_marker = new PlayerMarker;
        m_marker->follow(*m_viewState);
        placeMarker(m_marker);
        if (!m_marker->parentWidget())
            delete m_marker;
    }
    if (m_marker)
        m_marker->setSampleCount(sound.sampleCount);
    m_player->open();
    m_player->scheduleAutoPlay();
}

void SoundPlayerSession::selectionChanged()
{
    if (m_player)
        m_player->updatePlayer();
}

void SoundPlayerSession::activeChannelChanged(const PlayerSound& sound)
{
    if (!m_player)
        return;
    m_player->setSelection(sound, m_player->startsample(), m_player->sampleCount());
    m_player->updatePlayer();
}

// With a selection starting at 5000, position 1200 becomes 6200; without a selection the offset
// counts from 0.
void SoundPlayerSession::movePlayerMarker(int64_t position)
{
    if (m_viewState)
        m_viewState->setPlayPosition(m_viewState->selectionStart().value_or(0) + position);
}

void SoundPlayerSession::playerClosed()
{
    delete m_marker;
    if (m_viewState)
        m_viewState->setPlayPosition(std::nullopt);
    // deleteLater(), because this slot runs inside a signal of the sheet itself. Clearing m_player
    // at once lets the next Play make a new sheet.
    if (m_player)
        m_player->deleteLater();
    m_player = nullptr;
}
