#pragma once
// SoundSnapshotModel: the sound of one document as a value. Copies share the samples (an edit
// installs a new buffer), so what it hands out is safe to give to a background job. Views and
// child windows register for `soundChanged`; the document installs new sounds.
// Owned by the document's models; main thread only.

#include "sound/SoundContainer.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class SoundSnapshotModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The sound; null for a document without one.
    const SoundContainer* sound() const { return m_sound ? &*m_sound : nullptr; }
    const std::optional<SoundContainer>& value() const { return m_sound; }
    // A copy that shares the samples; none without a sound or while an edit holds the samples
    // (the model keeps only the header then: nothing may read samples that are not there).
    std::optional<SoundContainer> snapshot() const
    {
        return m_lent ? std::nullopt : m_sound;
    }
    // Counts the sounds installed and the changes of their headers: a job records the version of
    // the snapshot it read, and its result is dropped when the version changed meanwhile.
    uint64_t version() const { return m_version; }
    // The snapshot and its version together; no snapshot as snapshot() has none.
    struct VersionedSnapshot {
        std::optional<SoundContainer> sound;
        uint64_t version = 0;
    };
    VersionedSnapshot versionedSnapshot() const { return {snapshot(), m_version}; }

    // Each emits soundChanged.
    void setSound(std::optional<SoundContainer> sound);
    // Hands the sound to an edit so that it may hold the samples alone and change them in place:
    // the model keeps the header with no samples, and says nothing, until the edit's sound is
    // installed (setSound) or given back unchanged (giveBack). None without a sound or while lent.
    std::optional<SoundContainer> lendSound();
    void giveBack(SoundContainer sound);
    bool isLent() const { return m_lent; }
    // The header or the active channel of the sound (nothing without one): a change of the sound,
    // with a new version. Never while the sound is lent: the edit would install its own header.
    void setHeader(const audioHeader& header);
    void setActiveChannel(int channel);

    // The waveform envelope of the active channel (block maxima, 50 samples each) that the
    // document computes in the background; null before the first one arrived. It stays while a
    // new one is computed.
    const std::shared_ptr<const std::vector<float>>& waveEnvelope() const { return m_waveEnvelope; }
    // The envelope's peak levels, made with it (null: none were made).
    const std::shared_ptr<const std::vector<std::vector<float>>>& waveEnvelopePeaks() const
    {
        return m_waveEnvelopePeaks;
    }
    void setWaveEnvelope(std::shared_ptr<const std::vector<float>> envelope,
        std::shared_ptr<const std::vector<std::vector<float>>> peaks = nullptr)
    {
        m_waveEnvelope = std::move(envelope);
        m_waveEnvelopePeaks = std::move(peaks);
    }

signals:
    void soundChanged();

private:
    std::optional<SoundContainer> m_sound;
    bool m_lent = false;
    uint64_t m_version = 0;
    std::shared_ptr<const std::vector<float>> m_waveEnvelope;
    std::shared_ptr<const std::vector<std::vector<float>>> m_waveEnvelopePeaks;
};
