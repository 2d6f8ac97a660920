// The batch call finder: the companion files it writes, keeps and removes, the run's counts, the
// threshold titles, cancelling, and the sheet of the browser window.

#include "BrowserTestSupport.h"

#include "app/core/FirstLaunchSettings.h"
#include "browser/BatchSheets.h"
#include "browser/BrowseFolder.h"
#include "browser/core/BatchCallFinder.h"
#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"
#include "sound/SettingsStore.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// 0.5 s at 500 kHz in noise with `sweeps` calls of 5 ms, 80 → 40 kHz.
std::vector<float> recording(int sweeps, uint32_t seed = 3)
{
    std::vector<float> samples = testsupport::noise(250000, 0.001f, seed);
    for (int k = 0; k < sweeps; ++k)
        testsupport::addSweep(samples, 500000, 0.1 + 0.15 * k, 0.005, 80000, 40000, 0.5f);
    return samples;
}

batchcallfinder::Parameters parameters(bool ardilon2 = false)
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("settings.plist")));
    firstlaunch::writeFirstLaunchSettings(store);
    store.setValue(keyString(DefaultsKey::Saveardilon2Measurements), ardilon2);
    return batchcallfinder::readParameters(store, 0.75, 50, batchcallfinder::thresholdFromTitle("-36 dB"));
}

BatchRunner::Task task(const batchcallfinder::Parameters& p)
{
    return [p](const QString& path, const std::atomic<bool>& cancel, const BatchRunner::AlertOnce& alert) {
        return batchcallfinder::findCallsInRecording(path, p, cancel, alert);
    };
}

QString companion(const QTemporaryDir& dir, const char* base, const char* extension)
{
    return dir.filePath(QString::fromLatin1(base) + QLatin1Char('.') + QLatin1String(extension));
}

// calls.wav (3 calls), quiet.wav (none), broken.wav (no sound); the last two with old companions.
QStringList threeRecordings(const QTemporaryDir& dir)
{
    const QString calls = browsertest::writeWave(dir.filePath(QStringLiteral("calls.wav")), recording(3), 500000);
    const QString quiet = browsertest::writeWave(dir.filePath(QStringLiteral("quiet.wav")), recording(0), 500000);
    const QString broken = writeBytes(dir, QStringLiteral("broken.wav"), "RIFF, but no sound at all");
    for (const char* base : {"quiet", "broken"}) {
        writeBytes(companion(dir, base, "qzCalls"), "old calls");
        writeBytes(companion(dir, base, "csv"), "old table");
    }
    writeBytes(companion(dir, "calls", "ardilon2"), "old extended table");
    return {calls, quiet, broken};
}

} // namespace

TEST(BatchCallFinderRun, CompanionsAreTouchedOnlyAfterASearch)
{
    QTemporaryDir dir;
    const QStringList paths = threeRecordings(dir);
    const browsertest::BatchRun run = browsertest::runBatch(paths, task(parameters()));

    EXPECT_EQ(run.summary.selected, 3);
    EXPECT_EQ(run.summary.steps, 2);
    EXPECT_EQ(run.steps, std::vector<int>({1, 2}));
    EXPECT_FALSE(run.summary.cancelled);
    EXPECT_EQ(batchcallfinder::resultText(run.summary.totalCalls, run.summary.filesWithCalls,
                  run.summary.selected),
        "Overall 3 calls were found in 1 of 3 files.");

    const auto contents = callsfile::read(companion(dir, "calls", "qzCalls"));
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->calls.size(), 3u);
    const auto plist = readBytes(companion(dir, "calls", "qzCalls"));
    for (int n = 1; n <= 3; ++n) {
        const QVariantMap dict = callsfile::fileDictionary(contents->calls[size_t(n - 1)]);
        EXPECT_EQ(dict.value(QStringLiteral("Call")).toDouble(), n);
        EXPECT_EQ(dict.value(QStringLiteral("callClass")).toDouble(), 0.0);
    }
    EXPECT_TRUE(plist.contains("<key>callClass</key>"));
    EXPECT_TRUE(QFileInfo::exists(companion(dir, "calls", "csv")));
    EXPECT_FALSE(QFileInfo::exists(companion(dir, "calls", "ardilon2")));

    for (const char* extension : {"qzCalls", "csv", "ardilon2"})
        EXPECT_FALSE(QFileInfo::exists(companion(dir, "quiet", extension))) << extension;
    EXPECT_EQ(readBytes(companion(dir, "broken", "qzCalls")), "old calls");
    EXPECT_EQ(readBytes(companion(dir, "broken", "csv")), "old table");
}

TEST(BatchCallFinderRun, ExtendedTableReplacesTheOtherKind)
{
    QTemporaryDir dir;
    const QString calls = browsertest::writeWave(dir.filePath(QStringLiteral("calls.wav")), recording(3), 500000);
    writeBytes(companion(dir, "calls", "csv"), "old table");
    const auto run = browsertest::runBatch({calls}, task(parameters(true)));
    EXPECT_EQ(run.summary.totalCalls, 3);
    EXPECT_FALSE(QFileInfo::exists(companion(dir, "calls", "csv")));
    const QByteArray table = readBytes(companion(dir, "calls", "ardilon2"));
    ASSERT_FALSE(table.isEmpty());
    EXPECT_EQ(table.left(table.indexOf('\n')).split('\t').size(), 129);
    EXPECT_EQ(table.count('\n'), 3);
}

TEST(BatchCallFinderRun, UnwritableCompanionsBeepAndCountTheCalls)
{
    QTemporaryDir dir;
    const QString calls = browsertest::writeWave(dir.filePath(QStringLiteral("calls.wav")), recording(3), 500000);
    // Folders in the companions' places: neither file can be written.
    QDir(dir.path()).mkdir(QStringLiteral("calls.qzCalls"));
    QDir(dir.path()).mkdir(QStringLiteral("calls.csv"));
    const auto run = browsertest::runBatch({calls}, task(parameters()));
    EXPECT_EQ(run.beeps, 1);
    EXPECT_EQ(run.summary.totalCalls, 3);
    EXPECT_EQ(run.summary.filesWithCalls, 1);
    EXPECT_TRUE(QFileInfo(companion(dir, "calls", "qzCalls")).isDir());
    // Nothing half-written is left beside the recording.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"calls.wav"}));
}

TEST(BatchCallFinderRun, SameBytesWithOneAndEightThreads)
{
    QTemporaryDir one;
    QTemporaryDir eight;
    QStringList first;
    QStringList second;
    for (int k = 0; k < 6; ++k) {
        const QString name = QStringLiteral("r%1.wav").arg(k);
        const auto samples = recording(k % 4, uint32_t(10 + k));
        first << browsertest::writeWave(one.filePath(name), samples, 500000);
        second << browsertest::writeWave(eight.filePath(name), samples, 500000);
    }
    const auto a = browsertest::runBatch(first, task(parameters()), 1);
    const auto b = browsertest::runBatch(second, task(parameters()), 8);
    EXPECT_EQ(a.summary.totalCalls, b.summary.totalCalls);
    EXPECT_EQ(a.summary.filesWithCalls, 4);
    for (int k = 0; k < 6; ++k) {
        for (const char* extension : {".qzCalls", ".csv"}) {
            const QString name = QStringLiteral("r%1").arg(k) + QLatin1String(extension);
            EXPECT_EQ(readBytes(one.filePath(name)), readBytes(eight.filePath(name))) << qPrintable(name);
        }
    }
}

TEST(BatchCallFinderRun, CancelLeavesEveryFileWhole)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int k = 0; k < 8; ++k) {
        const QString path = browsertest::writeWave(
            dir.filePath(QStringLiteral("r%1.wav").arg(k)), recording(3, uint32_t(k + 1)), 500000);
        writeBytes(companion(dir, qPrintable(QStringLiteral("r%1").arg(k)), "qzCalls"), "old calls");
        paths << path;
    }
    for (int cancelAfter : {0, 1}) {
        const auto run = browsertest::runBatch(paths, task(parameters()), 2, cancelAfter);
        EXPECT_TRUE(run.summary.cancelled);
        EXPECT_LT(run.summary.steps, 8);
        for (int k = 0; k < 8; ++k) {
            const QString path = dir.filePath(QStringLiteral("r%1.qzCalls").arg(k));
            const QByteArray bytes = readBytes(path);
            // Either untouched or a complete file of the new search; a run cancelled at once
            // touches nothing.
            if (cancelAfter == 0 || bytes == "old calls") {
                EXPECT_EQ(bytes, "old calls") << qPrintable(path);
                continue;
            }
            const auto contents = callsfile::read(path);
            ASSERT_TRUE(contents) << qPrintable(path);
            EXPECT_EQ(contents->calls.size(), 3u);
        }
    }
}

TEST(BatchCallFinderRun, RefusedFilterAlertShowsOncePerRun)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int k = 0; k < 3; ++k)
        paths << browsertest::writeWave(dir.filePath(QStringLiteral("r%1.wav").arg(k)), recording(1), 500000);
    batchcallfinder::Parameters p = parameters();
    p.filters.lowpassBeforeCallFinding = true;
    p.filters.lowpassType = 0;
    p.filters.lowpassCutoff = 300; // kHz, above half the sample rate
    p.filters.lowpassQ = 0.7;
    const auto run = browsertest::runBatch(paths, task(p), 3);
    EXPECT_EQ(run.alerts.size(), 1);
    EXPECT_EQ(run.summary.filesWithCalls, 3);
}

TEST(BatchCallFinderThreshold, TitlesGiveLinearThresholds)
{
    const struct {
        const char* title;
        double threshold;
    } cases[] = {{"-18 dB", 0.125}, {"-34 dB (BMU)", 0.02}, {"-36 dB", 0.015625},
        {"-60 dB", 0.0009765}, {"-66 dB", 0.0004882}, {"-37 dB", 0.015625}, {"", 0.015625}};
    for (const auto& c : cases)
        EXPECT_EQ(batchcallfinder::thresholdFromTitle(QString::fromLatin1(c.title)), c.threshold) << c.title;
    EXPECT_EQ(batchcallfinder::thresholdTitles().size(), 11);
}

TEST(BatchCallFinderSheet, FieldsFromSettingsCancelAndWholeRun)
{
    SettingsStore& store = SettingsStore::standard();
    store.setValue(QStringLiteral("mincalldist"), 50);
    store.setValue(QStringLiteral("mincalllength"), 0.75);
    store.setValue(QStringLiteral("CallFinderGeneralThresholdUI"), QStringLiteral("-42 dB"));
    QTemporaryDir dir;
    const QStringList paths = threeRecordings(dir);
    BrowseFolder browser;
    QStringList alerts;
    browser.setAlertPresenter([&alerts](const QString&, const QString& text) { alerts << text; });
    browser.show();
    browser.scanFolder(dir.path());
    CallFinderSheet* sheet = browser.callFinderPanel();
    EXPECT_EQ(sheet->minCallDistance()->text(), "50");
    EXPECT_EQ(sheet->minCallDuration()->text(), "0.75");
    EXPECT_EQ(sheet->thresholdPopup()->currentText(), "-42 dB");

    // Cancel in the sheet: nothing runs.
    browser.batchProcess(1);
    ASSERT_TRUE(sheet->isVisible());
    sheet->reject();
    QTest::qWait(200);
    EXPECT_FALSE(browser.batchRunner().isRunning());
    EXPECT_FALSE(QFileInfo::exists(companion(dir, "calls", "qzCalls")));
    EXPECT_EQ(readBytes(companion(dir, "quiet", "qzCalls")), "old calls");

    // OK with nothing selected: every recording is selected and searched.
    sheet->thresholdPopup()->setCurrentText(QStringLiteral("-36 dB"));
    browser.batchProcess(1);
    sheet->accept();
    ASSERT_TRUE(browsertest::waitFor([&alerts] { return !alerts.isEmpty(); }, 120000));
    EXPECT_EQ(alerts, QStringList({"Overall 3 calls were found in 1 of 3 files."}));
    EXPECT_EQ(browser.filesCollectionView()->selectionModel()->selectedIndexes().size(), 3);
    EXPECT_EQ(browser.progressPanel()->progressBar()->maximum(), 3);
    EXPECT_EQ(browser.progressPanel()->progressBar()->value(), 2);
    EXPECT_FALSE(browser.progressPanel()->isVisible());
    EXPECT_TRUE(QFileInfo::exists(companion(dir, "calls", "qzCalls")));
}
