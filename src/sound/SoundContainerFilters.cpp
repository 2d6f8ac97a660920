// Sound filters of SoundContainer: biquad low- and high-pass and the Butterworth low-pass, run over
// the first channel block at real-time cut-offs.

#include "sound/SoundContainer.h"

#include "sound/Biquad.h"
#include "sound/ButterworthLowPass.h"
#include "sound/SettingsStore.h"
#include "sound/SoundFilterSettings.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

using FilterAlert = SoundContainer::FilterAlert;

FilterAlert frequencyTooHigh()
{
    return {QCoreApplication::translate("SoundContainer", "Filter frequency too high"),
        QCoreApplication::translate("SoundContainer",
            "The filter must be setup with a frequency below half the samplerate.")};
}

FilterAlert invalidParameters()
{
    return {QCoreApplication::translate("SoundContainer", "Filter settings invalid"),
        QCoreApplication::translate(
            "SoundContainer", "The filter must be setup with a frequency and a Q above 0.")};
}

bool positive(double v)
{
    return std::isfinite(v) && v > 0.0;
}

} // namespace

// Shared by every filter: checks the real-time cut-off against the sound and hands the stored-rate
// cut-off (fc) and rate (fs) to `run`, which filters the first channel block of a copy in place and
// returns false to refuse its own parameters.
template <typename Run>
static std::optional<FilterAlert> filterFirstBlock(SoundContainer& sound, double cutoff, Run run)
{
    if (!positive(cutoff))
        return invalidParameters();
    const audioHeader& h = sound.header();
    const double fs = h.samplerate;
    // Cut-offs are real-time frequencies; a time-expanded sound holds them ten times lower.
    const double fc = cutoff / double(std::max(1, h.timeExpansion));
    if (!(fs > 0.0) || fc >= 0.5 * fs)
        return frequencyTooHigh();

    SoundContainer::Samples data = sound.copySoundData();
    const size_t n = std::min(data.size(), size_t(std::max<int64_t>(0, h.sampleCount)));
    const std::span<float> block(data.data(), n);
    if (!run(fc, fs, block))
        return invalidParameters();
    sound.setSoundData(std::move(data));
    return std::nullopt;
}

std::optional<FilterAlert> SoundContainer::applyDefaultFilters(const FilterSettings& settings)
{
    std::optional<FilterAlert> alert
        = lowPass(settings.lowpassType, settings.lowpassCutoff * 1000.0, settings.lowpassQ);
    if (settings.hipassBeforeCallFinding) {
        auto highAlert = applyDefaultHighPass(settings);
        if (!alert)
            alert = std::move(highAlert);
    }
    return alert;
}

std::optional<FilterAlert> SoundContainer::applyDefaultFilters()
{
    return applyDefaultFilters(soundfilters::readFilterSettings(SettingsStore::standard()));
}

std::optional<FilterAlert> SoundContainer::applyDefaultHighPass(const FilterSettings& settings)
{
    return highPass(settings.hipassCutoff * 1000.0, settings.hipassQ);
}

std::optional<FilterAlert> SoundContainer::applyDefaultHighPass()
{
    return applyDefaultHighPass(soundfilters::readFilterSettings(SettingsStore::standard()));
}

std::optional<FilterAlert> SoundContainer::lowPass(int type, double cutoff, double q)
{
    if (type == 1)
        return butterworthLowPass(cutoff);
    return filterFirstBlock(*this, cutoff, [q](double fc, double fs, std::span<float> block) {
        // A Q of 0 gives no coefficients at all, a negative one an unstable filter.
        const Biquad biquad = Biquad::lowPass(fc, fs, q);
        if (!positive(q) || !biquad.isFinite())
            return false;
        biquad.process(block, block);
        return true;
    });
}

std::optional<FilterAlert> SoundContainer::highPass(double cutoff, double q)
{
    return filterFirstBlock(*this, cutoff, [q](double fc, double fs, std::span<float> block) {
        // A Q of 0 gives no coefficients at all, a negative one an unstable filter.
        const Biquad biquad = Biquad::highPass(fc, fs, q);
        if (!positive(q) || !biquad.isFinite())
            return false;
        biquad.process(block, block);
        return true;
    });
}

std::optional<FilterAlert> SoundContainer::butterworthLowPassFromDefaults(
    const FilterSettings& settings)
{
    return butterworthLowPass(settings.lowpassCutoff * 1000.0);
}

std::optional<FilterAlert> SoundContainer::butterworthLowPass(double cutoff)
{
    return filterFirstBlock(*this, cutoff, [](double fc, double fs, std::span<float> block) {
        ButterworthLowPass(fc, fs).process(block, block);
        return true;
    });
}

bool SoundContainer::applyBiquad(double b0, double b1, double b2, double a1, double a2)
{
    const Biquad biquad {b0, b1, b2, a1, a2};
    if (!biquad.isFinite())
        return false;
    Samples data = copySoundData();
    const size_t n = std::min(data.size(), size_t(std::max<int64_t>(0, m_header.sampleCount)));
    biquad.process({data.data(), n}, {data.data(), n});
    setSoundData(std::move(data));
    return true;
}
