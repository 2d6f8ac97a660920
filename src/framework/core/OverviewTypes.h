#pragma once
// The values the overview strips read of a sound document: the header part they use, the active
// channel's samples and the call marks. Plain data, shared by the document's models and the strips.

#include <cstdint>
#include <memory>
#include <vector>

// The part of the sound header the strips use.
struct OverviewSoundInfo {
    int64_t sampleCount = 0; // per channel
    int64_t samplerate = 0; // Hz
    int timeExpansion = 1; // 1 or 10
};

// The active channel's samples as a shared read-only snapshot: `count` samples from `offset`.
struct OverviewSamples {
    std::shared_ptr<const std::vector<float>> data;
    int64_t offset = 0;
    int64_t count = 0;
};

// The points of every call curve, in ascending sample order: sample position (double, exact at
// any sample index of a long recording) and frequency in kHz. `callTypes`, when it has one entry
// per point, holds the call type of the call under each point (0: none or untyped), worked out
// once when the calls change so that drawing never looks a call up.
struct OverviewCallMarks {
    std::vector<double> callSamplesArray;
    std::vector<float> callFreqsArray;
    std::vector<int> callTypes;
};
