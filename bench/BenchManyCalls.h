#pragma once
// The calls of a busy night for the benchmarks of the calls file: 6 000 calls of 35 curve points
// (a calls file of about 33 MB), and a sound document of 10 s at 500 kHz to hold them.

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "calls/CallMeasurements.h"
#include "sound/SoundContainer.h"

#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace benchsupport {

constexpr int kManyCallsRate = 500000;
constexpr int kManyCalls = 6000;
constexpr int kManyCallsPoints = 35;

// `count` calls, each 800 samples after the one before.
inline std::vector<CallMeasurements> manyCalls(int count = kManyCalls)
{
    std::vector<CallMeasurements> calls;
    calls.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        CallMeasurements::Values v;
        v[QStringLiteral("Startsample")] = float(k) * 800.0f;
        v[QStringLiteral("Sizesample")] = 500;
        v[QStringLiteral("Start")] = float(k) * 1.6f;
        v[QStringLiteral("Size")] = 20;
        v[QStringLiteral("SFreq")] = 80;
        v[QStringLiteral("EFreq")] = 40;
        for (int i = 1; i <= kManyCallsPoints; ++i) {
            v[QStringLiteral("Time%1").arg(i)] = 0.1f * float(i);
            v[QStringLiteral("Freq%1").arg(i)] = 80.0f - 0.2f * float(i) + 0.001f * float(k % 97);
        }
        calls.emplace_back(v, k + 1, QString(), 0.0f, 0.0f, std::nullopt);
    }
    return calls;
}

// A silent recording of 10 s written into `dir` and opened through `controller`; null (and the
// benchmark skipped) when that fails.
template <typename State>
SoundDocument* openManyCallsRecording(
    State& state, const QTemporaryDir& dir, SoundDocController& controller)
{
    const QString path = dir.filePath(QStringLiteral("many.wav"));
    if (!SoundContainer(std::vector<float>(size_t(kManyCallsRate) * 10, 0.0f), kManyCallsRate)
             .write(path, FileTypes::windows_wave, {})) {
        state.SkipWithError("the recording could not be written");
        return nullptr;
    }
    QString error;
    SoundDocument* doc = controller.openDocument(path, &error);
    if (!doc)
        state.SkipWithError("the recording could not be opened");
    return doc;
}

} // namespace benchsupport
