#pragma once
// Shared by the call finder tests: a delegate holding a sound, the first-launch parameters, and
// synthetic signals at 500 kHz.

#include "app/core/FirstLaunchSettings.h"
#include "calls/QZCallFinder.h"
#include "sound/SettingsStore.h"

#include <QTemporaryDir>

#include <cmath>
#include <numbers>

namespace callfindertest {

class SoundHolder : public CallFinderDelegate {
public:
    explicit SoundHolder(SoundContainer sound)
        : m_sound(std::move(sound))
    {
    }
    explicit SoundHolder(std::vector<float> samples, double rate = 500000)
        : m_sound(std::move(samples), rate)
    {
    }
    std::optional<SoundContainer> mySoundContainer() const override { return m_sound; }
    const SoundContainer& sound() const { return m_sound; }

private:
    SoundContainer m_sound;
};

inline CallFinderParameters firstLaunchParameters()
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("settings.plist")));
    firstlaunch::writeFirstLaunchSettings(store);
    return CallFinderParameters::read(store);
}

// Adds a tone of `frequency` Hz from `from` to `to` (samples) at 500 kHz.
inline void addTone(
    std::vector<float>& samples, double frequency, int64_t from, int64_t to, float amplitude = 0.5f)
{
    for (int64_t i = from; i < to && i < int64_t(samples.size()); ++i)
        samples[size_t(i)] += amplitude
            * float(std::sin(2 * std::numbers::pi * frequency * double(i - from) / 500000));
}

} // namespace callfindertest
