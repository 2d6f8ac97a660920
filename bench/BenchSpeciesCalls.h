#pragma once
// Calls for the benchmarks of the species window: calls laid out evenly without a search, and
// image models that answer at once, so that the window's classification of every call runs beside
// a benchmark without taking the machine.

#include "calls/CallMeasurements.h"
#include "classify/SpeciesModels.h"

#include <QString>

#include <cstdint>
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
inline speciesid::ModelSource quickSpeciesModels()
{
    speciesid::ModelSource s;
    s.image = [](const QString& name, QString*) -> speciesid::ImageModel {
        return [name](const QImage&) { return std::vector<Classification> {{name, 0.9}}; };
    };
    s.tabular = [](const QString&, QString*) -> speciesid::TabularModel { return {}; };
    return s;
}

} // namespace benchsupport
