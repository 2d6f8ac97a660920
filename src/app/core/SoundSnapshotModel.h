#pragma once
// SoundSnapshotModel: the sound of one document as a value. Copies share the samples (an edit
// installs a new buffer), so what it hands out is safe to give to a background job. Views and
// child windows register for `soundChanged`; the document installs new sounds.
// Owned by the document's models; main thread only.

#include "sound/SoundContainer.h"

#include <QObject>

#include <optional>

class SoundSnapshotModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The sound; null for a document without one.
    const SoundContainer* sound() const { return m_sound ? &*m_sound : nullptr; }
    const std::optional<SoundContainer>& value() const { return m_sound; }
    // A copy that shares the samples; none without a sound.
    std::optional<SoundContainer> snapshot() const { return m_sound; }

    // Each emits soundChanged.
    void setSound(std::optional<SoundContainer> sound);
    // The header or the active channel of the sound (nothing without one).
    void setHeader(const audioHeader& header);
    void setActiveChannel(int channel);

signals:
    void soundChanged();

private:
    std::optional<SoundContainer> m_sound;
};
