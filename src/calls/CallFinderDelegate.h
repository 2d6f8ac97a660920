#pragma once
// CallFinderDelegate: how a call finder reaches the sound it searches. The sound document and the
// folder browser (for the recording its batch call finder has just loaded) implement it.

#include "sound/SoundContainer.h"

#include <optional>

class CallFinderDelegate {
public:
    virtual ~CallFinderDelegate() = default;

    // The sound to search, or no value when there is none. A copy is cheap: it shares the
    // read-only sample snapshot. The finder asks once per search (see QZCallFinder::takeSnapshot).
    virtual std::optional<SoundContainer> mySoundContainer() const = 0;
};
