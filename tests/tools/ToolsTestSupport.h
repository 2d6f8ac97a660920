#pragma once
// A stand-in for the sound document behind the editing sheets: it holds a sound, a selection, an
// insert mark and calls, and counts the installed edits.

#include "framework/core/DocumentJobs.h"
#include "calls/CallMeasurements.h"
#include "sound/SoundContainer.h"
#include "tools/SoundEditTarget.h"
#include "tools/core/CallShift.h"

#include <QWidget>

#include <cmath>
#include <vector>

namespace toolstest {

class FakeEditTarget : public SoundEditTarget {
public:
    explicit FakeEditTarget(SoundContainer s)
        : sound(std::move(s))
    {
    }

    QWidget* sheetWindow() const override { return &window; }
    const SoundContainer* editedSound() const override { return sound ? &*sound : nullptr; }
    std::optional<int64_t> editSelectionStart() const override { return start; }
    std::optional<int64_t> editSelectionSize() const override { return size; }
    int64_t editInsertMark() const override { return insertMark; }
    void replaceSound(SoundContainer s) override
    {
        sound = std::move(s);
        ++replaceCount;
    }
    void moveCallsAfter(int64_t at, int64_t count) override
    {
        callshift::moveCallsAfter(calls, at, count);
    }
    DocumentJobs& editJobs() override { return jobs; }

    void select(int64_t from, int64_t count)
    {
        start = from;
        size = count;
    }

    mutable QWidget window;
    std::optional<SoundContainer> sound;
    std::optional<int64_t> start;
    std::optional<int64_t> size;
    int64_t insertMark = 0;
    std::vector<CallMeasurements> calls;
    int replaceCount = 0;
    DocumentJobs jobs;
};

// A sound of `channels` channel blocks of `perChannel` samples each.
inline SoundContainer planarSound(std::vector<float> samples, int rate, int channels)
{
    SoundContainer sound(std::move(samples), rate);
    audioHeader h = sound.header();
    h.channelCount = channels;
    h.sampleCount = int64_t(sound.soundData()->size()) / channels;
    sound.setHeader(h);
    return sound;
}

inline bool allFinite(const SoundContainer& sound)
{
    for (float v : *sound.soundData())
        if (!std::isfinite(v))
            return false;
    return true;
}

// Steady-state level in dB of `out` against `in`: RMS ratio over the second half.
inline double levelDb(std::span<const float> out, std::span<const float> in)
{
    double eo = 0, ei = 0;
    for (size_t i = out.size() / 2; i < out.size(); ++i) {
        eo += double(out[i]) * out[i];
        ei += double(in[i]) * in[i];
    }
    return 10.0 * std::log10(eo / ei);
}

} // namespace toolstest
