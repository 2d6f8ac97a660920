#pragma once
// CallFinderDelegate: how a call finder reaches the sound it searches. The sound document and the
// folder browser (for the recording its batch call finder has just loaded) implement it.

#include "sound/SoundContainer.h"

#include <optional>
#include <utility>

class CallFinderDelegate {
public:
    virtual ~CallFinderDelegate() = default;

    // The sound to search, or no value when there is none. A copy is cheap: it shares the
    // read-only sample snapshot. The finder asks once per search (see QZCallFinder::takeSnapshot).
    virtual std::optional<SoundContainer> mySoundContainer() const = 0;
};

// The delegate of a search over one sound held by value (a snapshot taken when the search started).
class SnapshotCallFinderDelegate : public CallFinderDelegate {
public:
    explicit SnapshotCallFinderDelegate(SoundContainer sound)
        : m_sound(std::move(sound))
    {
    }
    std::optional<SoundContainer> mySoundContainer() const override { return m_sound; }

private:
    SoundContainer m_sound;
};
