/*
 * Builds the synthetic input of the classification tests. callsSound lays sweeps over quiet noise
 * and pairs each with a record from callAt at the same start sample, so measurements and audio
 * describe the same call. Positions assume 500 samples per millisecond.
 */
#include "SpeciesTestSupport.h"

#include "calls/CallCSVExporter.h"

#include <QDir>

namespace speciestest {

CallMeasurements callAt(int64_t start, int64_t size, int number)
{
    CallMeasurements::Values data;
    const int n = int(size / 50); // one curve point per 0.1 ms at 500 kHz
    data.insert(QStringLiteral("Startsample"), float(start));
    data.insert(QStringLiteral("Sizesample"), float(size));
    data.insert(QStringLiteral("Start"), float(start) / 500.0f);
    data.insert(QStringLiteral("Size"), float(size) / 500.0f);
    data.insert(QStringLiteral("SFreq"), 60.0f);
    // The end point is EFreq, so the loop stops before n: size 1000 gives n = 20 and Freq1 = 59
    // down to Freq19 = 41. A size below 100 leaves no points between.
    for (int i = 1; i < n; ++i) {
        data.insert(QStringLiteral("Freq%1").arg(i), 60.0f - 20.0f * float(i) / float(n));
        data.insert(QStringLiteral("Time%1").arg(i), 0.1f * float(i));
    }
    data.insert(QStringLiteral("EFreq"), 40.0f);
    std::vector<CallMeasurements> calls {CallMeasurements(data, number, QString(), 0, 0, std::nullopt)};
    CallCSVExporter().computeParameters(calls, false);
    return calls.front();
}

CallsSound callsSound(int n)
{
    // Leaves noise after the last call: n = 2 gives 35000 samples, while the last call ends at
    // 16000.
    const int64_t count = 5000 + int64_t(n) * 10000 + 10000;
    std::vector<float> samples = testsupport::noise(count, 0.002f, 5);
    CallsSound s;
    for (int i = 0; i < n; ++i) {
        const int64_t start = 5000 + int64_t(i) * 10000;
        testsupport::addSweep(samples, 500000, double(start) / 500000, 0.002, 60000, 40000, 0.05f);
        s.calls.push_back(callAt(start, 1000, i + 1));
    }
    s.sound = SoundContainer(std::move(samples), 500000);
    return s;
}

void saveScreenshot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("SONVEXA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(dir + QLatin1Char('/') + name);
    }
}

} // namespace speciestest
