// The noise the call finder reports on recordings whose calls fill most of the time: a train of
// long constant-frequency calls and a dense train of sweeps hold a call in most of the windows
// the noise is measured in, yet the noise is that between the calls, so a threshold well above it
// draws no "below the noise" warning, while a threshold below the noise still does.

#include "CallFinderTestSupport.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

using namespace callfindertest;

namespace {

constexpr double kRate = 500000;

float dbfs(double db)
{
    return float(std::pow(10.0, db / 20));
}

enum class Train { ConstantFrequency, DenseSweeps, SparseSweeps };

struct Recording {
    std::vector<float> samples;
    std::vector<std::pair<int64_t, int64_t>> calls; // first sample, end (excluded)
};

// 1 s at 500 kHz of white noise at `noiseDb` dBFS with calls at −10 dBFS:
// - ConstantFrequency: 83 kHz calls of 50 ms every 80 ms (a horseshoe bat's duty cycle);
// - DenseSweeps: sweeps 90 → 40 kHz of 4 ms every 7 ms;
// - SparseSweeps: sweeps 95 → 30 kHz of 4 ms every 80 ms.
Recording recording(Train train, double noiseDb)
{
    Recording r {testsupport::noise(int64_t(kRate), dbfs(noiseDb), 11), {}};
    const double period = train == Train::DenseSweeps ? 0.007 : 0.080;
    const double length = train == Train::ConstantFrequency ? 0.050 : 0.004;
    for (double onset = 0.005; onset + length < 1.0; onset += period) {
        if (train == Train::ConstantFrequency)
            testsupport::addSweep(r.samples, kRate, onset, length, 83000, 83000, dbfs(-10));
        else if (train == Train::DenseSweeps)
            testsupport::addSweep(r.samples, kRate, onset, length, 90000, 40000, dbfs(-10));
        else
            testsupport::addSweep(r.samples, kRate, onset, length, 95000, 30000, dbfs(-10));
        const auto first = int64_t(std::llround(onset * kRate));
        r.calls.emplace_back(first, first + int64_t(std::llround(length * kRate)));
    }
    return r;
}

// The share of the 1000-sample windows, every 25 000 samples, that a call reaches into: the
// windows the noise of a 1 s recording at 500 kHz is measured in.
double shareOfWindowsWithACall(const Recording& r)
{
    int windows = 0, withCall = 0;
    for (int64_t p = 0; p < int64_t(r.samples.size()) - 1001; p += 25000) {
        ++windows;
        for (const auto& [first, end] : r.calls) {
            if (first < p + 1000 && p < end) {
                ++withCall;
                break;
            }
        }
    }
    return windows ? double(withCall) / windows : 0;
}

struct Search {
    size_t calls = 0;
    double noiseDb = 0;
    double belowNoiseDb = 0;
};

// Writes the recording as a WAVE file, reads it back and searches it at `threshold`.
Search search(const Recording& r, double threshold)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("night.wav"));
    QString error;
    if (!SoundContainer(r.samples, kRate).write(path, FileTypes::windows_wave, kRate, &error)) {
        ADD_FAILURE() << error.toStdString();
        return {};
    }
    auto loaded = SoundContainer::load(path);
    if (!std::holds_alternative<SoundContainer>(loaded)) {
        ADD_FAILURE() << "the recording cannot be read back";
        return {};
    }
    SoundHolder holder(std::get<SoundContainer>(std::move(loaded)));
    CallFinderParameters parameters = firstLaunchParameters();
    parameters.zfthreshold = threshold;
    QZCallFinder finder(parameters);
    finder.setSamplerate(int(kRate));
    finder.setDelayFactor(1);
    finder.setDelegate(&holder);
    Search s;
    s.calls = finder.runCallFinder(0, holder.sound().sampleCount(), false).size();
    s.noiseDb = finder.noiseLevel() > 0 ? 20 * std::log10(finder.noiseLevel()) : -999;
    s.belowNoiseDb = finder.thresholdBelowNoiseDb();
    return s;
}

} // namespace

TEST(NothingLostNoiseWindows, CallsInMostWindowsAreNotTakenForNoise)
{
    struct Case {
        const char* name;
        Train train;
        double noiseDb;
        double threshold;
        bool warns; // the threshold lies below the noise
    };
    const Case cases[] = {
        {"constant-frequency train, -36 dB above the noise", Train::ConstantFrequency, -60, 0.015625, false},
        {"constant-frequency train, -48 dB above the noise", Train::ConstantFrequency, -60, 0.00390625, false},
        {"dense sweeps, -36 dB above the noise", Train::DenseSweeps, -60, 0.015625, false},
        {"sparse sweeps, -36 dB above the noise", Train::SparseSweeps, -60, 0.015625, false},
        {"constant-frequency train, -36 dB below the noise", Train::ConstantFrequency, -30, 0.015625, true},
        {"dense sweeps, -48 dB below the noise", Train::DenseSweeps, -40, 0.00390625, true},
        {"sparse sweeps, -48 dB below the noise", Train::SparseSweeps, -40, 0.00390625, true},
        {"sparse sweeps, -66 dB below the noise", Train::SparseSweeps, -50, 0.00048828125, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Recording r = recording(c.train, c.noiseDb);
        if (c.train != Train::SparseSweeps) {
            ASSERT_GE(shareOfWindowsWithACall(r), 0.6) << "the fixture must fill most windows";
        }
        const Search s = search(r, c.threshold);
        EXPECT_NEAR(s.noiseDb, c.noiseDb, 1.0);
        if (c.warns) {
            EXPECT_NEAR(s.belowNoiseDb, c.noiseDb - 20 * std::log10(c.threshold), 1.0);
        } else {
            EXPECT_EQ(s.belowNoiseDb, 0.0);
            EXPECT_GT(s.calls, 0u);
        }
    }
}
