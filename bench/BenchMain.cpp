// Benchmark entry: a QApplication (for compiled-in resources and the window benchmarks, offscreen
// unless a platform is set) around Google Benchmark, with the settings store in a temporary folder.

#include "sound/SettingsStore.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <clocale>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // The benchmarks never read or change the user's own settings.
    QTemporaryDir settingsDir;
    SettingsStore::setStandardFilePath(settingsDir.filePath(QStringLiteral("Sonvexa.plist")));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
