#pragma once
// The sound document's models behind the editing sheets, without a document: a sound, a selection,
// an insert mark and calls in the real models, with a window for the sheets; counts the installed
// edits.

#include "app/core/SoundDocumentModels.h"
#include "calls/CallMeasurements.h"
#include "framework/core/DocumentJobs.h"
#include "sound/SoundContainer.h"

#include <QWidget>

#include <cmath>
#include <vector>

namespace toolstest {

// A call of 100 samples (0.2 ms at 500 kHz) from `startSample`, with two curve points inside.
inline CallMeasurements callAt(int number, float startSample)
{
    CallMeasurements::Values v {{"Startsample", startSample}, {"Sizesample", 100},
        {"Start", startSample / 500}, {"Size", 0.2f}, {"SFreq", 70}, {"EFreq", 40},
        {"Time1", 0.05f}, {"Freq1", 60}, {"Time2", 0.1f}, {"Freq2", 50}};
    return CallMeasurements(v, number, QString(), 0, 0, std::nullopt);
}

class FakeEditTarget : public SoundDocumentModels {
public:
    explicit FakeEditTarget(SoundContainer s) { soundModel().setSound(std::move(s)); }

    QWidget* documentWindow() const override { return &window; }
    void replaceSound(SoundContainer s) override
    {
        SoundDocumentModels::replaceSound(std::move(s));
        ++replaceCount;
    }

    void select(int64_t from, int64_t count) { setSelection(from, count); }

    mutable QWidget window;
    int replaceCount = 0;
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
