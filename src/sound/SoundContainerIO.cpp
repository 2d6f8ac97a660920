// Placeholder until the sound-file readers and writers land.
#include "sound/SoundContainer.h"

std::variant<SoundContainer, AudioError> SoundContainer::load(const QString&)
{
    return AudioError::FileFormat;
}

bool SoundContainer::write(const QString&, FileTypes, std::optional<double>, QString* error) const
{
    if (error)
        *error = QStringLiteral("Writing sound files is not available yet");
    return false;
}
