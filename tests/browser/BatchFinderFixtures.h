#pragma once
// Fixtures of the suites that look at what batch runs do with the files beside a recording: a
// recording of known sweeps, the call finder's values as a new user's settings give them, and the
// finder and the converter run on one recording.

#include "BrowserTestSupport.h"

#include "app/core/FirstLaunchSettings.h"
#include "browser/core/BatchCallFinder.h"
#include "browser/core/BatchConverter.h"
#include "sound/SettingsStore.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <atomic>

namespace batchfixtures {

// 0.5 s at 500 kHz in noise with `sweeps` calls of 5 ms, 80 → 40 kHz.
inline std::vector<float> recording(int sweeps)
{
    std::vector<float> samples = testsupport::noise(250000, 0.001f, 7);
    for (int k = 0; k < sweeps; ++k)
        testsupport::addSweep(samples, 500000, 0.1 + 0.15 * k, 0.005, 80000, 40000, 0.5f);
    return samples;
}

// The finder's values from the first-launch settings, with the sheet's 0.75 ms, 50 and -36 dB;
// the table they ask for is the ".csv" one.
inline batchcallfinder::Parameters finderParameters()
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("settings.plist")));
    firstlaunch::writeFirstLaunchSettings(store);
    return batchcallfinder::readParameters(
        store, 0.75, 50, batchcallfinder::thresholdFromTitle(QStringLiteral("-36 dB")));
}

inline BatchRunner::Task finderTask(batchcallfinder::Parameters p = finderParameters())
{
    return [p = std::move(p)](const QString& path, const std::atomic<bool>& cancel,
               const BatchRunner::AlertOnce& alert) {
        return batchcallfinder::findCallsInRecording(path, p, cancel, alert);
    };
}

inline const BatchRunner::AlertOnce& noAlert()
{
    static const BatchRunner::AlertOnce none
        = [](const QString&, const QString&, const QString&) {};
    return none;
}

inline RecordingOutcome findCalls(const QString& path, const batchcallfinder::Parameters& p)
{
    const std::atomic<bool> cancel {false};
    return batchcallfinder::findCallsInRecording(path, p, cancel, noAlert());
}

inline RecordingOutcome convert(const QString& path, const batchconverter::Parameters& p)
{
    const std::atomic<bool> cancel {false};
    return batchconverter::convertRecording(path, p, cancel, noAlert());
}

// Every file and link below `folder`, relative to it.
inline QStringList everythingIn(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace batchfixtures
