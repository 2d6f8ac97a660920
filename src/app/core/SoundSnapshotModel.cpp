/*
 * Holds a document's sound, counting a new version with each installed sound or header change and
 * lending the samples to one edit at a time.
 */
#include "app/core/SoundSnapshotModel.h"

#include <utility>

void SoundSnapshotModel::setSound(std::optional<SoundContainer> sound)
{
    m_sound = std::move(sound);
    m_lent = false;
    ++m_version;
    emit soundChanged();
}

std::optional<SoundContainer> SoundSnapshotModel::lendSound()
{
    if (!m_sound || m_lent)
        return std::nullopt;
    // Copied before the model's samples are emptied, so the model no longer shares the buffer the
    // edit receives.
    std::optional<SoundContainer> lent = m_sound;
    m_sound->setSoundData(SoundContainer::Samples());
    m_lent = true;
    return lent;
}

void SoundSnapshotModel::giveBack(SoundContainer sound)
{
    // No new version and no signal, so results computed from earlier snapshots stay valid.
    m_sound = std::move(sound);
    m_lent = false;
}

void SoundSnapshotModel::setHeader(const audioHeader& header)
{
    if (!m_sound)
        return;
    m_sound->setHeader(header);
    ++m_version;
    emit soundChanged();
}

void SoundSnapshotModel::setActiveChannel(int channel)
{
    if (!m_sound)
        return;
    m_sound->setActiveChannel(channel);
    ++m_version;
    emit soundChanged();
}
