// The batch converter: formats, rates, filters, where the output goes, what happens to a file that
// was in the way, and the checks of its sheet.

#include "BrowserTestSupport.h"

#include "browser/BatchSheets.h"
#include "browser/BrowseFolder.h"
#include "browser/core/BatchConverter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <variant>

using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// Binds one set of parameters to the signature the batch runner calls for each recording, so the
// run tests below drive the converter through its per-recording entry point, with the runner's own
// cancel flag and alert callback passed straight through.
BatchRunner::Task task(const batchconverter::Parameters& p)
{
    // The parameters are captured by value: the task keeps its own copy, and a test may change its
    // p between two runs without touching a task already made.
    return [p](const QString& path, const std::atomic<bool>& cancel, const BatchRunner::AlertOnce& alert) {
        return batchconverter::convertRecording(path, p, cancel, alert);
    };
}

// A file that does not load is reported by a non-fatal check, since gtest's ASSERT macros cannot
// be used in a function that returns a value. The caller then goes on with an empty container, so
// its own checks run on that instead of std::get throwing.
SoundContainer load(const QString& path)
{
    auto loaded = SoundContainer::load(path);
    EXPECT_TRUE(std::holds_alternative<SoundContainer>(loaded)) << qPrintable(path);
    return std::holds_alternative<SoundContainer>(loaded) ? std::get<SoundContainer>(loaded)
                                                          : SoundContainer();
}

// A 16-bit stereo WAVE whose left samples are 100 × i and right samples −7.
QByteArray stereoWave(int frames)
{
    // Four bytes per frame: two channels of 16 bits. 50 frames give 200 bytes of sample data.
    QByteArray wave = browsertest::waveBytes(2, 500000, 16, frames * 4);
    // The samples are written in place behind the 44 bytes of header.
    auto* data = reinterpret_cast<int16_t*>(wave.data() + 44);
    for (int i = 0; i < frames; ++i) {
        // The ramp fits 16 bits up to frame 327 (32700), so longer recordings need a smaller step.
        // The constant −7 on the right makes a mixed-up channel show at once.
        data[2 * i] = int16_t(100 * i);
        data[2 * i + 1] = -7;
    }
    return wave;
}

// Sign changes of a tone: twice its frequency per second.
int crossings(std::span<const float> samples)
{
    // Zero counts as positive, so a tone that passes exactly through zero gives one change and not
    // two. Spans of no or one sample give 0.
    int n = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        n += (samples[i - 1] < 0) != (samples[i] < 0);
    return n;
}

} // namespace

TEST(BatchConverterFields, KilohertzAndValidation)
{
    // The field yields whole kilohertz: 12.5 becomes 12000 and not 12500. Spaces around the number
    // are accepted, and text that is no number, or none at all, gives 0.
    const struct {
        const char* text;
        int64_t hz;
    } fields[] = {{"12.5", 12000}, {"120", 120000}, {" 15 ", 15000}, {"abc", 0}, {"", 0}};
    for (const auto& f : fields)
        EXPECT_EQ(batchconverter::kHzFieldToHz(QString::fromLatin1(f.text)), f.hz) << f.text;

    EXPECT_EQ(batchconverter::formatForTitle("Raw").extension, "raw");
    EXPECT_EQ(batchconverter::formatForTitle("Wave").type, FileTypes::windows_wave);
    // A missing title falls back to WAVE.
    EXPECT_EQ(batchconverter::formatForTitle(QString()).extension, "wav");

    // A true result of validate means that there is something to complain about; the default
    // parameters pass.
    batchconverter::Parameters p;
    EXPECT_FALSE(batchconverter::validate(p));
    p.changeRate = true;
    // The values just outside the accepted range on both sides: 2147483648 is one more than a
    // signed 32-bit integer holds, which is why the rates are 64 bits wide here.
    for (int64_t rate : {int64_t(0), int64_t(-1), int64_t(2147483648)}) {
        p.newRate = rate;
        EXPECT_TRUE(batchconverter::validate(p)) << rate;
    }
    p.newRate = 2147483647;
    EXPECT_FALSE(batchconverter::validate(p));
    // Without overwriting, a target folder must be given. The rate stays at the largest accepted
    // value, so the folder alone decides the next two results.
    p.overwrite = false;
    EXPECT_TRUE(batchconverter::validate(p));
    p.targetFolder = QStringLiteral("/some/folder");
    EXPECT_FALSE(batchconverter::validate(p));
}

TEST(BatchConverterRun, RawOfTheActiveChannelAndOneAlert)
{
    QTemporaryDir dir;
    const QString a = writeBytes(dir, QStringLiteral("a.wav"), stereoWave(50));
    const QString b = writeBytes(dir, QStringLiteral("b.wav"), stereoWave(20));
    batchconverter::Parameters p;
    p.format = batchconverter::formatForTitle("Raw");
    const auto run = browsertest::runBatch({a, b}, task(p), 2);
    EXPECT_EQ(run.summary.failures, 0);
    EXPECT_EQ(run.alerts.size(), 1); // "RAW supports only mono", once per run
    const QByteArray raw = readBytes(dir.filePath(QStringLiteral("a.raw")));
    // 50 frames of one 16-bit channel are 100 bytes; both channels would be 200. The check is
    // fatal because the loop below reads 50 values through a bare pointer.
    ASSERT_EQ(raw.size(), 100);
    const auto* values = reinterpret_cast<const int16_t*>(raw.constData());
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(values[i], 100 * i) << i;
}

TEST(BatchConverterRun, RatesWithAndWithoutResampling)
{
    QTemporaryDir dir;
    const QString source = browsertest::writeWave(dir.filePath(QStringLiteral("tone.wav")),
        testsupport::sine(20000, 250000, 25000, 0.4f), 250000);
    // Read back from the file, so that the comparison below is between stored 16-bit samples and
    // not with the generated floats.
    const SoundContainer before = load(source);

    QTemporaryDir relabelled;
    batchconverter::Parameters p;
    p.overwrite = false;
    p.targetFolder = relabelled.path();
    p.changeRate = true;
    // Changing the rate without resampling only relabels the recording: the same 25000 samples
    // then last 0.05 s instead of 0.1 s.
    p.newRate = 500000;
    EXPECT_EQ(browsertest::runBatch({source}, task(p)).summary.failures, 0);
    const SoundContainer same = load(relabelled.filePath(QStringLiteral("tone.wav")));
    EXPECT_EQ(same.header().samplerate, 500000);
    EXPECT_EQ(same.activeChannelInt16(), before.activeChannelInt16());

    QTemporaryDir resampled;
    // A folder of its own keeps the second result apart from the relabelled file, which has the
    // same name.
    p.targetFolder = resampled.path();
    p.resample = true;
    EXPECT_EQ(browsertest::runBatch({source}, task(p)).summary.failures, 0);
    const SoundContainer twice = load(resampled.filePath(QStringLiteral("tone.wav")));
    EXPECT_EQ(twice.header().samplerate, 500000);
    // Twice the rate needs twice the samples, 25000 × 2, give or take two at the ends.
    EXPECT_NEAR(double(twice.sampleCount()), 50000.0, 2.0);
    // 0.1 s of a 20 kHz tone: 4000 sign changes at either rate.
    EXPECT_NEAR(crossings(twice.channel(0)), 4000, 4);

    // A rate the samples cannot be converted to fails and writes nothing.
    const QString slow = browsertest::writeWave(dir.filePath(QStringLiteral("slow.wav")),
        std::vector<float>(1000, 0.1f), 1);
    QTemporaryDir failed;
    p.targetFolder = failed.path();
    // This rate passes validate, so the failure has to come from the conversion itself: 1000
    // samples at 1 Hz would grow to about 2 × 10¹² samples.
    p.newRate = 2147483647;
    const auto run = browsertest::runBatch({slow}, task(p));
    EXPECT_EQ(run.summary.failures, 1);
    // A failed recording still counts as a step.
    EXPECT_EQ(run.summary.steps, 1);
    EXPECT_TRUE(QDir(failed.path()).isEmpty());
}

TEST(BatchConverterRun, LowPassAtWholeKilohertz)
{
    QTemporaryDir dir;
    std::vector<float> samples = testsupport::sine(5000, 500000, 50000, 0.3f);
    const std::vector<float> high = testsupport::sine(60000, 500000, 50000, 0.3f);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] += high[i];
    const QString source = browsertest::writeWave(dir.filePath(QStringLiteral("mix.wav")), samples, 500000);
    QTemporaryDir out;
    batchconverter::Parameters p;
    p.overwrite = false;
    p.targetFolder = out.path();
    p.lowPass = true;
    p.lowPassType = 1;
    // The field's 12.5 arrives as 12000 Hz, which lies between the two tones of 5 and 60 kHz.
    p.lowPassCutoff = batchconverter::kHzFieldToHz(QStringLiteral("12.5"));
    EXPECT_EQ(browsertest::runBatch({source}, task(p)).summary.failures, 0);
    // The count below leaves out the first 5000 samples, 10 ms, so what the filter does at its
    // start does not enter it.
    const SoundContainer filtered = load(out.filePath(QStringLiteral("mix.wav")));
    // Only the 5 kHz tone is left: 10 sign changes per ms over 90 ms (the 60 kHz one would add
    // about ten thousand).
    EXPECT_NEAR(crossings(filtered.channel(0).subspan(5000)), 900, 6);
}

TEST(BatchConverterRun, TargetThatIsTheSourceFailsAndOthersAreWritten)
{
    QTemporaryDir dir;
    const QString wave = browsertest::writeWave(dir.filePath(QStringLiteral("a.wav")),
        testsupport::sine(30000, 500000, 5000), 500000);
    const QString raw = writeBytes(dir, QStringLiteral("b.raw"), QByteArray(2000, '\x01'));
    const QByteArray original = readBytes(wave);
    batchconverter::Parameters p;
    p.overwrite = false;
    // With the sources' own folder as target, a.wav would be written onto itself, while b.raw
    // becomes b.wav, a name that is still free.
    p.targetFolder = dir.path();
    // A recording that vanished after the scan is skipped: no step, no failure.
    const auto run = browsertest::runBatch({wave, dir.filePath(QStringLiteral("gone.wav")), raw}, task(p));
    // Three paths, two steps: a.wav, which fails, and b.raw, which is converted.
    EXPECT_EQ(run.summary.steps, 2);
    EXPECT_EQ(run.summary.failures, 1);
    EXPECT_EQ(batchconverter::resultText(run.summary.failures),
        "The conversion was not possible for 1 recordings.");
    EXPECT_EQ(readBytes(wave), original);
    // 2000 raw bytes are read as 1000 samples of 16 bits.
    EXPECT_EQ(load(dir.filePath(QStringLiteral("b.wav"))).sampleCount(), 1000);
    EXPECT_EQ(readBytes(raw), QByteArray(2000, '\x01'));
}

TEST(BatchConverterRun, OverwrittenWaveGoesToTheTrash)
{
    QTemporaryDir home;
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    // The trash of the desktop lies below this folder, so the replaced file lands in a temporary
    // directory and not in the user's trash. The variable holds for the whole process and is put
    // back right after the run.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QTemporaryDir dir;
    const QString source = writeBytes(dir, QStringLiteral("a.wav"), stereoWave(30));
    const QByteArray original = readBytes(source);
    // The default parameters overwrite: here the target may be the source itself, unlike in a run
    // with a target folder.
    const auto run = browsertest::runBatch({source}, task(batchconverter::Parameters()));
    qputenv("XDG_DATA_HOME", oldDataHome);
    EXPECT_EQ(run.summary.failures, 0);
    const SoundContainer written = load(source);
    EXPECT_EQ(written.channelCount(), 2); // a WAVE keeps both channels
    EXPECT_EQ(written.sampleCount(), 30);
    EXPECT_EQ(readBytes(home.filePath(QStringLiteral("Trash/files/a.wav"))), original);
    // Nothing else is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.wav"}));
}

TEST(BatchConverterSheet, ChecksBeforeItStartsAndCancelChangesNothing)
{
    QTemporaryDir dir;
    const QString source = browsertest::writeWave(dir.filePath(QStringLiteral("a.wav")),
        testsupport::sine(30000, 500000, 5000), 500000);
    const QByteArray original = readBytes(source);
    BrowseFolder browser;
    QStringList alerts;
    // Alerts are collected instead of shown, so no message box can block the test.
    browser.setAlertPresenter([&alerts](const QString&, const QString& text) { alerts << text; });
    browser.show();
    browser.scanFolder(dir.path());
    ConverterSheet* sheet = browser.convertPanel();

    browser.batchProcess(2);
    ASSERT_TRUE(sheet->isVisible());
    // While overwriting is on, the target is the scanned folder and the button to choose another
    // one is disabled.
    EXPECT_EQ(sheet->parameters().targetFolder, QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_FALSE(sheet->convertChooseFolder()->isEnabled());
    sheet->convertOverwrite()->setChecked(false);
    EXPECT_TRUE(sheet->convertChooseFolder()->isEnabled());
    EXPECT_FALSE(sheet->convertResampleSound()->isEnabled());
    sheet->convertSamplerate()->setChecked(true);
    EXPECT_TRUE(sheet->convertResampleSound()->isEnabled());
    // A rate of 0 does not pass the checks, so accepting leaves the sheet open with a message and
    // starts no run.
    sheet->newSamplerate()->setEditText(QStringLiteral("0"));
    sheet->accept();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->messageLabel()->text().isEmpty());
    sheet->reject();
    QTest::qWait(200); // nothing starts: a wait for what must not happen
    EXPECT_FALSE(browser.batchRunner().isRunning());
    EXPECT_EQ(readBytes(source), original);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST(BatchConverterSheet, ResultCountsTheConversionsAndTheListShowsTheNewFiles)
{
    QTemporaryDir dir;
    writeBytes(dir, QStringLiteral("a.raw"), QByteArray(4000, '\x02'));
    writeBytes(dir, QStringLiteral("b.raw"), QByteArray(3000, '\x03'));
    BrowseFolder browser;
    QStringList alerts;
    browser.setAlertPresenter([&alerts](const QString& message, const QString& text) {
        alerts << message + QLatin1Char('|') + text;
    });
    browser.show();
    browser.scanFolder(dir.path());
    ASSERT_EQ(browser.folderList().audioFiles()->size(), 2u);

    browser.batchProcess(2);
    browser.convertPanel()->accept();
    // The run goes on after accept returns; the alert marks its end, and the list is looked at
    // only then.
    ASSERT_TRUE(browsertest::waitFor([&alerts] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts, QStringList({"Converter finished|2 of 2 recordings were converted."}));
    QStringList names;
    for (const FileListEntry& entry : *browser.folderList().audioFiles()) {
        names << entry.filename;
        // The entries must carry the dates the files have on disk now, after the conversion.
        EXPECT_EQ(entry.filedate, QFileInfo(entry.url).lastModified()) << qPrintable(entry.filename);
    }
    EXPECT_EQ(names, QStringList({"a.raw", "a.wav", "b.raw", "b.wav"}));
    EXPECT_EQ(browser.filesCollectionView()->selectionModel()->selectedIndexes().size(), 2);
}
