#pragma once
// Calls for the benchmarks of the identification window: calls laid out evenly without a search,
// a recording whose calls the finder found, and image models that answer at once, so that the
// window's classification of every call runs beside a benchmark without taking the machine.

#include "BenchSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "calls/CallMeasurements.h"
#include "classify/SpeciesModels.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace benchsupport {

// `count` calls at 500 kHz of `size` samples and 35 curve points (80 → 40 kHz), one every
// `spacing` samples from sample 1 000 on.
inline std::vector<CallMeasurements> spacedCalls(int count, int64_t spacing, int64_t size = 1000)
{
    constexpr int rate = 500000;
    constexpr int curvePoints = 35;
    const float sizeMs = float(double(size) * 1000.0 / rate);
    std::vector<CallMeasurements> calls;
    calls.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        CallMeasurements::Values v;
        const double start = 1000.0 + double(k) * double(spacing);
        v[QStringLiteral("Startsample")] = float(start);
        v[QStringLiteral("Sizesample")] = float(size);
        v[QStringLiteral("Start")] = float(start * 1000.0 / rate);
        v[QStringLiteral("Size")] = sizeMs;
        v[QStringLiteral("SFreq")] = 80;
        v[QStringLiteral("EFreq")] = 40;
        v[QStringLiteral("IPI")] = float(double(spacing) * 1000.0 / rate);
        for (int i = 1; i <= curvePoints; ++i) {
            v[CallMeasurements::timeKey(i)] = sizeMs * float(i) / curvePoints;
            v[CallMeasurements::freqKey(i)] = 80.0f - 1.1f * float(i) + 0.001f * float(k % 97);
        }
        calls.emplace_back(v, k + 1, QString(), 0.0f, 60.0f, std::nullopt);
    }
    return calls;
}

// Image models that answer at once with their own name; no measurement model.
inline speciesid::ModelSource instantModels()
{
    speciesid::ModelSource s;
    s.image = [](const QString& name, QString*) -> speciesid::ImageModel {
        return [name](const QImage&) { return std::vector<Classification> {{name, 0.9}}; };
    };
    s.tabular = [](const QString&, QString*) -> speciesid::TabularModel { return {}; };
    return s;
}

// Turns the event loop until `done` holds or `ms` have passed; whether it holds. The loop waits
// for events between looks (a timer wakes it), so that it leaves the cores to the work.
inline bool turnSparingly(const std::function<bool()>& done, int ms = 1800000)
{
    QTimer wake;
    wake.start(5);
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// A recording at `rate` with a sweep every 10 ms, long enough for about `wanted` calls, open in
// `controller` with its calls found (at least 5 ms apart) and the first-use notice of the models
// taken as read. None, the benchmark skipped with the reason, when the finder found fewer than
// 95 % of them.
inline QPointer<SoundDocument> recordingWithFoundCalls(
    benchmark::State& state, SoundDocController& controller, int wanted, int rate)
{
    SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
    SettingsStore::standard().setValue(
        QLatin1String(SettingsKey::CallFinderMinimumCallIntervall), qint64(5));
    QPointer<SoundDocument> doc = controller.addDocument(SoundDocument::makeFromRecording(
        sweepEvery10ms(int64_t(rate) * (wanted + 1) / 100, 977), rate));
    if (!doc) {
        state.SkipWithError("the recording could not be made");
        return nullptr;
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    doc->findCalls();
    turnSparingly([&] { return doc && !doc->isWorking() && doc->models().callCount() > 0; });
    const int calls = doc ? doc->models().callCount() : 0;
    if (calls < wanted * 95 / 100) {
        state.SkipWithError(("the finder found " + std::to_string(calls) + " calls").c_str());
        return nullptr;
    }
    return doc;
}

} // namespace benchsupport
