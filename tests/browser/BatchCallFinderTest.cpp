// The batch call finder: the companion files it writes, keeps and removes, the run's counts, the
// threshold titles, cancelling, and the sheet of the browser window.

#include "BrowserTestSupport.h"

#include "app/core/FirstLaunchSettings.h"
#include "browser/BatchSheets.h"
#include "browser/BrowseFolder.h"
#include "browser/BrowserListModel.h"
#include "browser/core/BatchCallFinder.h"
#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"
#include "sound/SettingsStore.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// 0.5 s at 500 kHz in noise with `sweeps` calls of 5 ms, 80 → 40 kHz.
std::vector<float> recording(int sweeps, uint32_t seed = 3)
{
    std::vector<float> samples = testsupport::noise(250000, 0.001f, seed);
    // The calls lie at 0.1, 0.25 and 0.4 s. Three is the most that fit, as a fourth would lie at
    // 0.55 s, past the end of the 0.5 s recording.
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
    // The parameters are captured by value: callers pass a temporary, and the runner calls the
    // task later and from several threads, each reading the same unchanging copy.
    return [p](const QString& path, const std::atomic<bool>& cancel, const BatchRunner::AlertOnce& alert) {
        return batchcallfinder::findCallsInRecording(path, p, cancel, alert);
    };
}

// `inner`, except that every recording after the first waits until the run is cancelled (at most a
// minute): a cancel sent after the first step always finds work left, however busy the machine.
BatchRunner::Task heldAfterTheFirst(BatchRunner::Task inner)
{
    // Shared and atomic: every copy of the returned task must count in the same place, also when
    // several threads start recordings at once.
    auto started = std::make_shared<std::atomic<int>>(0);
    return [inner = std::move(inner), started](
               const QString& path, const std::atomic<bool>& cancel, const BatchRunner::AlertOnce& alert) {
        // fetch_add gives the count before this start, so the first recording sees 0 and runs
        // straight through, while the second sees 1 and waits.
        if (started->fetch_add(1) > 0) {
            QDeadlineTimer deadline(60000);
            while (!cancel.load() && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The held recordings still go through the real search, which then meets a cancel flag
        // that is already set. If the deadline passes without a cancel, they are searched as
        // usual.
        return inner(path, cancel, alert);
    };
}

// The path of a file beside a recording that shares its base name: "calls" and "csv" give
// calls.csv in `dir`.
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
    // Only the extended table is old here. A run that writes the csv table has to remove it, or
    // two tables of different searches would lie beside the recording.
    writeBytes(companion(dir, "calls", "ardilon2"), "old extended table");
    return {calls, quiet, broken};
}

} // namespace

// The three recordings cover the three outcomes: calls found (companions written), searched
// without a call (old companions removed) and not readable (old companions kept, since no search
// has replaced their content).
TEST(BatchCallFinderRun, CompanionsAreTouchedOnlyAfterASearch)
{
    QTemporaryDir dir;
    const QStringList paths = threeRecordings(dir);
    const browsertest::BatchRun run = browsertest::runBatch(paths, task(parameters()));

    EXPECT_EQ(run.summary.selected, 3);
    // broken.wav is selected but makes no step, as it could not be searched. The selected count
    // and the step count therefore differ, and the result text speaks of 3 files.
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
        // Calls are numbered from 1 in the file, while the vector starts at 0.
        const QVariantMap dict = callsfile::fileDictionary(contents->calls[size_t(n - 1)]);
        EXPECT_EQ(dict.value(QStringLiteral("Call")).toDouble(), n);
        EXPECT_EQ(dict.value(QStringLiteral("callClass")).toDouble(), 0.0);
    }
    // The value check above would also pass without the key, because a missing entry converts to
    // 0.0. Looking in the raw bytes shows that the class is written even when it is 0.
    EXPECT_TRUE(plist.contains("<key>callClass</key>"));
    EXPECT_TRUE(QFileInfo::exists(companion(dir, "calls", "csv")));
    EXPECT_FALSE(QFileInfo::exists(companion(dir, "calls", "ardilon2")));

    for (const char* extension : {"qzCalls", "csv", "ardilon2"})
        EXPECT_FALSE(QFileInfo::exists(companion(dir, "quiet", extension))) << extension;
    // The bytes are compared, not just the existence, so a file that was rewritten would be
    // noticed too.
    EXPECT_EQ(readBytes(companion(dir, "broken", "qzCalls")), "old calls");
    EXPECT_EQ(readBytes(companion(dir, "broken", "csv")), "old table");
}

// The reverse of the case above: with the extended table switched on, the old csv table is the one
// that has to go, so that a recording keeps one kind of table.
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
    // The first line is split at its tabs, which pins the number of columns of the extended table.
    // Adding or dropping a column has to change this number too.
    EXPECT_EQ(table.left(table.indexOf('\n')).split('\t').size(), 129);
    EXPECT_EQ(table.count('\n'), 3);
}

TEST(FailureMessages, RecordingWhoseFilesCannotBeWrittenIsNotCounted)
{
    // Folders in the companions' places: neither the calls file nor the table can be written, or
    // only the table cannot.
    const struct {
        // Names that are created as folders before the run. The first one is the file the result
        // must name as not written; a null pointer means there is no second one.
        const char* blocked[2];
        // The beeps expected from the whole run: one when the calls file itself cannot be written,
        // none when only the table fails.
        int beeps;
    } cases[] = {{{"calls.qzCalls", "calls.csv"}, 1}, {{"calls.csv", nullptr}, 0}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString calls = browsertest::writeWave(dir.filePath(QStringLiteral("calls.wav")), recording(3), 500000);
        const QString other = browsertest::writeWave(dir.filePath(QStringLiteral("other.wav")), recording(2), 500000);
        for (const char* name : c.blocked) {
            if (name)
                QDir(dir.path()).mkdir(QLatin1String(name));
        }
        const auto run = browsertest::runBatch({calls, other}, task(parameters()));
        EXPECT_EQ(run.beeps, c.beeps) << c.blocked[0];
        // The recording that could not be written still counts as a step, because it was searched.
        // Its 3 calls are left out of the total, which holds only the 2 of other.wav.
        EXPECT_EQ(run.summary.steps, 2);
        EXPECT_EQ(run.summary.totalCalls, 2);
        EXPECT_EQ(run.summary.filesWithCalls, 1);
        const QString text = batchcallfinder::resultText(run.summary);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Overall 2 calls were found in 1 of 2 files.\n"
                                                   "The files of 1 recordings could not be written; "
                                                   "their calls are not counted:\n")
            + QLatin1String(c.blocked[0]) + QStringLiteral(" could not be written (")))
            << qPrintable(text);
        // The blocking folder is still there: a run must not remove or replace a folder to make
        // room for its table.
        EXPECT_TRUE(QFileInfo(companion(dir, "calls", "csv")).isDir());
        // Nothing half-written is left beside the recording.
        EXPECT_FALSE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').contains("calls."
            + QString(c.beeps ? "qzCalls" : "csv")));
    }
}

TEST(FailureMessages, CancelledRunSaysHowFarItGot)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int k = 0; k < 6; ++k)
        paths << browsertest::writeWave(
            dir.filePath(QStringLiteral("r%1.wav").arg(k)), recording(1, uint32_t(k + 1)), 500000);
    // One thread, cancelled after the first step. The held task keeps the second recording from
    // finishing before the cancel arrives, so the run cannot reach all six.
    const auto run = browsertest::runBatch(paths, heldAfterTheFirst(task(parameters())), 1, 1);
    ASSERT_TRUE(run.summary.cancelled);
    ASSERT_LT(run.summary.steps, 6);
    EXPECT_EQ(batchcallfinder::resultMessage(run.summary.cancelled), "Call finder cancelled");
    // One number fills every gap because each recording holds exactly one call: files searched,
    // calls found and files with calls are equal. After one step the text reads "after 1 of 6
    // files" and "Overall 1 calls were found in 1 of 6 files".
    EXPECT_EQ(batchcallfinder::resultText(run.summary),
        QStringLiteral("The run was cancelled after %1 of 6 files.\n"
                       "Overall %1 calls were found in %1 of 6 files.")
            .arg(run.summary.steps));

    // A run that ends by itself has another title and does not mention cancelling.
    const auto whole = browsertest::runBatch(paths.mid(0, 2), task(parameters()));
    EXPECT_EQ(batchcallfinder::resultMessage(whole.summary.cancelled), "Call finder finished");
    EXPECT_EQ(batchcallfinder::resultText(whole.summary), "Overall 2 calls were found in 2 of 2 files.");
}

TEST(BatchCallFinderFilters, SheetNamesTheFiltersAndTheResultTheNoisyRecordings)
{
    SoundContainer::FilterSettings filters;
    // With neither filter switched on, the sheet says so in words instead of leaving the line
    // empty.
    EXPECT_EQ(batchcallfinder::filterDescription(filters), "No file filter is applied before the search.");
    filters.hipassBeforeCallFinding = true;
    filters.hipassCutoff = 10;
    filters.hipassQ = 0.7;
    EXPECT_TRUE(batchcallfinder::filterDescription(filters).contains("high-pass at 10 kHz"));
    filters.lowpassBeforeCallFinding = true;
    filters.lowpassCutoff = 120;
    // The low-pass is named first although it was switched on last: the order of the text is fixed
    // and does not depend on the order of the settings. Cutoffs are given in kHz.
    EXPECT_TRUE(batchcallfinder::filterDescription(filters).contains("low-pass at 120 kHz, high-pass at 10 kHz"));

    // Broadband noise at about −26 dBFS stays above a −36 dB threshold after the high-pass.
    QTemporaryDir dir;
    // The noise has 0.05 against the threshold of 0.015625, while recording() uses 0.001. Only
    // this file should therefore be reported, and clean.wav serves as the counterexample in the
    // same run.
    std::vector<float> loud = testsupport::noise(250000, 0.05f, 9);
    testsupport::addSweep(loud, 500000, 0.2, 0.005, 80000, 40000, 0.8f);
    const QString noisy = browsertest::writeWave(dir.filePath(QStringLiteral("noisy.wav")), loud, 500000);
    const QString clean = browsertest::writeWave(dir.filePath(QStringLiteral("clean.wav")), recording(2), 500000);
    batchcallfinder::Parameters p = parameters();
    p.filters.hipassBeforeCallFinding = true;
    p.filters.hipassCutoff = 10;
    p.filters.hipassQ = 0.7;
    const auto run = browsertest::runBatch({clean, noisy}, task(p));
    const QString text = batchcallfinder::resultText(run.summary);
    // The pattern is anchored at the end of the text, so noisy.wav must be the only and last name
    // in the list, followed by its level with one decimal.
    EXPECT_TRUE(text.contains(QRegularExpression(
        "\nThe threshold lay below the noise of the searched sound in: noisy\\.wav \\(\\d+\\.\\d dB\\)\\.$")))
        << qPrintable(text);
    EXPECT_FALSE(text.contains("clean.wav")) << qPrintable(text);

    // The sheet of the browser window says it before the run.
    SettingsStore::standard().setValue(QStringLiteral("FilterFilesHipassBeforeCallFinding"), true);
    // The standard store is shared by the tests of a process. Both switches are set explicitly so
    // that the sheet does not depend on what ran before, and the high-pass is switched off again
    // at the end.
    SettingsStore::standard().setValue(QStringLiteral("FilterFilesLowpassBeforeCallFinding"), false);
    BrowseFolder browser;
    browser.show();
    browser.batchProcess(1);
    EXPECT_TRUE(browser.callFinderPanel()->filterLabel()->text().contains("high-pass at"));
    // Closes the sheet without starting a run: only its text matters here.
    browser.callFinderPanel()->reject();
    SettingsStore::standard().setValue(QStringLiteral("FilterFilesHipassBeforeCallFinding"), false);
}

// The number of threads must not show in the results. Both runs get the same samples under the
// same names in two folders, so that each companion can be compared byte for byte with its twin.
TEST(BatchCallFinderRun, SameBytesWithOneAndEightThreads)
{
    QTemporaryDir one;
    QTemporaryDir eight;
    QStringList first;
    QStringList second;
    for (int k = 0; k < 6; ++k) {
        const QString name = QStringLiteral("r%1.wav").arg(k);
        // The recordings hold 0, 1, 2, 3, 0 and 1 calls, so four of the six have any. Each has its
        // own seed, so a result that ended up with the wrong recording would show.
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
        // qPrintable points into a temporary that lives until the end of this statement, which is
        // long enough because companion() makes its own string from it.
        writeBytes(companion(dir, qPrintable(QStringLiteral("r%1").arg(k)), "qzCalls"), "old calls");
        paths << path;
    }
    // The order matters: both passes use the same folder. The run cancelled at once must leave all
    // the old files in place, and the second pass relies on finding them.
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
                // This is the real check for the run cancelled at once, whose files must all be
                // untouched. In the second pass the condition has already established it.
                EXPECT_EQ(bytes, "old calls") << qPrintable(path);
                continue;
            }
            // A file that is no longer the old one must be readable and hold all 3 calls of its
            // recording. A file cut off by the cancel would fail one of the two checks.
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
    // At 500 kHz a cutoff can go up to 250 kHz, so the filter is refused for every recording.
    p.filters.lowpassCutoff = 300; // kHz, above half the sample rate
    p.filters.lowpassQ = 0.7;
    const auto run = browsertest::runBatch(paths, task(p), 3);
    // Three recordings on three threads meet the same problem, yet the user sees a single alert.
    // The refusal does not stop the search: calls are still found in all three.
    EXPECT_EQ(run.alerts.size(), 1);
    EXPECT_EQ(run.summary.filesWithCalls, 3);
}

// The titles stand for fixed values, not for an exact conversion: "-18 dB" gives 0.125, where the
// formula gives about 0.1259. They are compared exactly, since a slightly different threshold
// could change which calls are found. "-37 dB" shows the fallback to the value of "-36 dB".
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
    // The settings are stored before the window is made, so that the fields of its sheet can be
    // checked against them.
    store.setValue(QStringLiteral("mincalldist"), 50);
    store.setValue(QStringLiteral("mincalllength"), 0.75);
    store.setValue(QStringLiteral("CallFinderGeneralThresholdUI"), QStringLiteral("-42 dB"));
    QTemporaryDir dir;
    const QStringList paths = threeRecordings(dir);
    BrowseFolder browser;
    QStringList alerts;
    // Collects the texts of the alerts in a list, which also serves as the sign that a run has
    // ended.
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
    QTest::qWait(200); // nothing starts: a wait for what must not happen
    EXPECT_FALSE(browser.batchRunner().isRunning());
    EXPECT_FALSE(QFileInfo::exists(companion(dir, "calls", "qzCalls")));
    EXPECT_EQ(readBytes(companion(dir, "quiet", "qzCalls")), "old calls");

    // OK with nothing selected: every recording is selected and searched.
    sheet->thresholdPopup()->setCurrentText(QStringLiteral("-36 dB"));
    browser.batchProcess(1);
    sheet->accept();
    // The search runs in the background while the event loop turns. The alert comes at its end, so
    // the checks below see the finished state.
    ASSERT_TRUE(browsertest::waitFor([&alerts] { return !alerts.isEmpty(); }, 120000));
    // broken.wav holds no sound: the result names it.
    // The old files of the other two went to the trash: the result says where.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
    // The whole list is compared, so this must also be the only alert. The companions of
    // broken.wav are not among the trashed files, because it was never searched.
    EXPECT_EQ(alerts, QStringList({QStringLiteral("Overall 3 calls were found in 1 of 3 files.\n"
                                   "1 of the 3 files could not be read and were not searched:\n"
                                   "Can't open “broken.wav”.\n"
                                   "Can't interpret file format. Sonvexa doesn't support the file format.\n"
                                   "Old calls files and tables were moved to the trash:\n"
                                   "calls.wav: calls.ardilon2, in %1\n"
                                   "quiet.wav: quiet.qzCalls, quiet.csv, in %1").arg(trash)}));
    EXPECT_EQ(browser.filesCollectionView()->selectionModel()->selectedIndexes().size(), 3);
    EXPECT_EQ(browser.progressPanel()->progressBar()->maximum(), 3);
    // The bar stops at 2 of 3: the unreadable recording is part of the maximum but makes no step.
    // The panel has to close even though the bar never fills.
    EXPECT_EQ(browser.progressPanel()->progressBar()->value(), 2);
    EXPECT_FALSE(browser.progressPanel()->isVisible());
    EXPECT_TRUE(QFileInfo::exists(companion(dir, "calls", "qzCalls")));
}

// A run changes the files in the folder, and the list must come through that without falling back
// to another order or losing the user's selection.
TEST(BatchCallFinderSheet, TheListKeepsItsOrderAndSelectionAfterARun)
{
    QTemporaryDir dir;
    threeRecordings(dir);
    // The largest file first by name: sorted by size, it comes last.
    writeBytes(dir, QStringLiteral("a-large.wav"), QByteArray(4000000, 'x'));
    BrowseFolder browser;
    QStringList alerts;
    browser.setAlertPresenter([&alerts](const QString&, const QString& text) { alerts << text; });
    browser.show();
    browser.scanFolder(dir.path());
    browser.sortPopup()->setCurrentIndex(3); // "Size", as the user picks it
    // QComboBox emits activated only when the user picks an entry, not for setCurrentIndex, so the
    // signal is sent by hand.
    emit browser.sortPopup()->activated(3);
    // Reads the names from the view's model row by row, which gives the order the user sees.
    auto shownNames = [&browser] {
        QStringList names;
        const QAbstractItemModel* model = browser.filesCollectionView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << QFileInfo(model->index(row, 0).data(BrowserListModel::PathRole).toString()).fileName();
        return names;
    };
    const QStringList sorted = shownNames();
    ASSERT_EQ(sorted.size(), 4);
    // By name this file would come first, so its place at the end proves that the sorting by size
    // has taken effect before the run starts.
    ASSERT_EQ(sorted.last(), "a-large.wav");
    // The two middle rows are the run's recordings.
    QItemSelectionModel* selection = browser.filesCollectionView()->selectionModel();
    const QAbstractItemModel* model = browser.filesCollectionView()->model();
    // Row 0 is broken.wav with its few bytes and row 3 the large file. With a selection present,
    // the run takes these two rows rather than the whole folder.
    selection->select(QItemSelection(model->index(1, 0), model->index(2, 0)), QItemSelectionModel::Select);

    browser.batchProcess(1);
    browser.callFinderPanel()->accept();
    ASSERT_TRUE(browsertest::waitFor([&alerts] { return !alerts.isEmpty(); }, 120000));
    // If the list had gone back to sorting by name, a-large.wav would now stand first.
    EXPECT_EQ(shownNames(), sorted);
    EXPECT_EQ(browser.sortPopup()->currentIndex(), 3);
    QList<int> rows;
    for (const QModelIndex& index : selection->selectedIndexes())
        rows << index.row();
    // The selection model promises no order for its indexes, so the rows are sorted before they
    // are compared.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, QList<int>({1, 2}));
}
