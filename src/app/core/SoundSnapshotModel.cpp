#include "app/core/SoundSnapshotModel.h"

#include <utility>

void SoundSnapshotModel::setSound(std::optional<SoundContainer> sound)
{
    m_sound = std::move(sound);
    emit soundChanged();
}

void SoundSnapshotModel::setHeader(const audioHeader& header)
{
    if (!m_sound)
        return;
    m_sound->setHeader(header);
    emit soundChanged();
}

void SoundSnapshotModel::setActiveChannel(int channel)
{
    if (!m_sound)
        return;
    m_sound->setActiveChannel(channel);
    emit soundChanged();
}
