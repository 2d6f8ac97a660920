#pragma once
// PlayerSound: what the player sheet takes of its document, as plain data: a read-only snapshot of
// the samples, the channel shown and the stored file. The document makes one whenever it hands the
// player a range.

#include "app/core/ViewRules.h"
#include "sound/SoundContainer.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

struct PlayerSound {
    SoundContainer::SamplesPtr samples; // planar, channelCount × sampleCount
    int64_t sampleCount = 0;            // per channel
    int channelCount = 1;
    int activeChannel = 0;
    int sampleRate = 44100;             // Hz, as stored
    QString filePath;                   // empty for a document never saved

    static PlayerSound from(const SoundContainer& sound, const QString& filePath)
    {
        PlayerSound s;
        s.samples = sound.soundData();
        s.sampleCount = sound.sampleCount();
        s.channelCount = sound.channelCount();
        s.activeChannel = sound.activeChannel();
        s.sampleRate = sound.header().samplerate;
        s.filePath = filePath;
        return s;
    }

    // The range the Play command hands the player: the selection (the one rule of what is a
    // selection: a start and a size above 0, also from sample 0), else the whole sound.
    static std::pair<int64_t, int64_t> playRange(std::optional<int64_t> selectionStart,
                                                 std::optional<int64_t> selectionSize, int64_t sampleCount)
    {
        if (viewrules::isSelection(selectionStart, selectionSize))
            return {*selectionStart, *selectionSize};
        return {0, sampleCount};
    }
};
