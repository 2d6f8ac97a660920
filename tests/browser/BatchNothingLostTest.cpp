// What batch runs do with files that were there before them: a converted wave keeps the metadata
// chunks of its source, an old target or companion file goes to the trash (or stays, and the user
// is told), and a write that fails leaves the old file in place.

#include "BrowserTestSupport.h"

#include "app/core/FirstLaunchSettings.h"
#include "browser/core/BatchCallFinder.h"
#include "browser/core/BatchConverter.h"
#include "calls/CallsFile.h"
#include "sound/RiffChunks.h"
#include "sound/SettingsStore.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// One RIFF chunk as it stands in a file: header, payload and the pad byte of an odd size.
QByteArray chunk(const char* id, const QByteArray& payload)
{
    QByteArray bytes(id, 4);
    const auto size = uint32_t(payload.size());
    bytes.append(reinterpret_cast<const char*>(&size), 4);
    bytes.append(payload);
    if (payload.size() % 2)
        bytes.append('\0');
    return bytes;
}

// A recorder's wave file: our 16-bit wave of a 30 kHz tone with a "LIST" chunk (odd size) before
// the samples and a "guan" chunk after them.
QByteArray recorderWave(int rate = 500000)
{
    const QTemporaryDir dir;
    const QString plain = browsertest::writeWave(
        dir.filePath(QStringLiteral("plain.wav")), testsupport::sine(30000, rate, 20000, 0.3f), rate);
    riffchunks::Carried carried;
    carried.beforeData = chunk("LIST", QByteArray("INFOISFT\x05\0\0\0Rec 1", 17));
    carried.afterData = chunk("guan", "GUANO|Version:1.0\nFirmware:3.2\nTimestamp:2024-05-01T21:14:03\n");
    return *riffchunks::withChunks(readBytes(plain), carried);
}

// The bytes of the chunks of `wave` our writer does not make, in file order.
QByteArray foreignChunkBytes(const QByteArray& wave)
{
    QBuffer buffer;
    buffer.setData(wave);
    buffer.open(QIODevice::ReadOnly);
    const auto carried = riffchunks::foreignChunks(buffer);
    return carried ? carried->beforeData + carried->afterData : QByteArray("not a wave file");
}

BatchRunner::Task converterTask(const batchconverter::Parameters& p)
{
    return [p](const QString& path, const std::atomic<bool>& cancel, const BatchRunner::AlertOnce& alert) {
        return batchconverter::convertRecording(path, p, cancel, alert);
    };
}

BatchRunner::Task finderTask()
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("settings.plist")));
    firstlaunch::writeFirstLaunchSettings(store);
    const auto p = batchcallfinder::readParameters(store, 0.75, 50, 0.015625);
    return [p](const QString& path, const std::atomic<bool>& cancel, const BatchRunner::AlertOnce& alert) {
        return batchcallfinder::findCallsInRecording(path, p, cancel, alert);
    };
}

// 0.5 s at 500 kHz in noise with `sweeps` calls of 5 ms, 80 → 40 kHz.
std::vector<float> sweeps(int count)
{
    std::vector<float> samples = testsupport::noise(250000, 0.001f, 5);
    for (int k = 0; k < count; ++k)
        testsupport::addSweep(samples, 500000, 0.1 + 0.15 * k, 0.005, 80000, 40000, 0.5f);
    return samples;
}

// Ignores SIGXFSZ and limits the size of the files this process writes, for one scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old {};
    void (*m_handler)(int) = nullptr;
};

} // namespace

TEST(NothingLost, ConvertedWaveKeepsTheMetadataChunksOfItsSource)
{
    const QByteArray source = recorderWave();
    const QByteArray chunks = foreignChunkBytes(source);
    ASSERT_TRUE(chunks.contains("GUANO") && chunks.contains("INFOISFT"));
    const struct {
        const char* name;
        bool overwrite;
        bool changeRate;
        bool lowPass;
    } cases[] = {
        {"beside the source, in its place", true, false, false},
        {"into another folder, relabelled and filtered", false, true, true},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        QTemporaryDir out;
        const QString path = writeBytes(dir, QStringLiteral("night.wav"), source);
        batchconverter::Parameters p;
        p.overwrite = c.overwrite;
        p.targetFolder = out.path();
        p.changeRate = c.changeRate;
        p.newRate = 250000;
        p.lowPass = c.lowPass;
        p.lowPassCutoff = 100000;
        const auto run = browsertest::runBatch({path}, converterTask(p));
        EXPECT_EQ(run.summary.failures, 0) << c.name;
        const QString target = c.overwrite ? path : out.filePath(QStringLiteral("night.wav"));
        const QByteArray written = readBytes(target);
        EXPECT_EQ(foreignChunkBytes(written), chunks) << c.name;
        // Still a wave file our reader opens, with the samples of the source.
        auto loaded = SoundContainer::load(target);
        ASSERT_TRUE(std::holds_alternative<SoundContainer>(loaded)) << c.name;
        EXPECT_EQ(std::get<SoundContainer>(loaded).sampleCount(), 20000) << c.name;
    }
}

TEST(NothingLost, ConverterReplacesTheOldTargetInPlaceAndKeepsItInTheTrash)
{
    QTemporaryDir dir;
    const QByteArray source = recorderWave();
    const QString path = writeBytes(dir, QStringLiteral("keep.wav"), source);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::ReadOther);
    const auto permissions = QFileInfo(path).permissions();
    batchconverter::Parameters p;
    p.lowPass = true;
    p.lowPassCutoff = 10000; // the 30 kHz tone goes: the new file differs from the old one
    const auto run = browsertest::runBatch({path}, converterTask(p));
    EXPECT_EQ(run.summary.failures, 0);
    EXPECT_NE(readBytes(path), source);
    EXPECT_TRUE(browsertest::trashHolds(QStringLiteral("keep.wav"), source));
    // The new file took the old one's place: same permissions, nothing else left beside it.
    EXPECT_EQ(QFileInfo(path).permissions(), permissions);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"keep.wav"}));
}

TEST(NothingLost, AFailedConversionKeepsTheOldFileAndSaysSo)
{
    QTemporaryDir dir;
    // Raw in its own place and wave beside a wave: both targets exist and are larger than the limit.
    const QByteArray raw(200000, '\x11');
    const QString rawPath = writeBytes(dir, QStringLiteral("big.raw"), raw);
    const QByteArray source = recorderWave();
    const QString wavePath = writeBytes(dir, QStringLiteral("big.wav"), source);
    for (const char* format : {"Raw", "Wave"}) {
        batchconverter::Parameters p;
        p.format = batchconverter::formatForTitle(QLatin1String(format));
        const QString path = p.format.type == FileTypes::nocturo_raw ? rawPath : wavePath;
        browsertest::BatchRun run;
        {
            const FileSizeLimit limit(20000);
            run = browsertest::runBatch({path}, converterTask(p), 1);
        }
        EXPECT_EQ(run.summary.failures, 1) << format;
        EXPECT_EQ(readBytes(rawPath), raw) << format;
        EXPECT_EQ(readBytes(wavePath), source) << format;
        const QString text = batchconverter::resultText(run.summary);
        EXPECT_TRUE(text.startsWith("0 of 1 recordings were converted.\n"
                                    "The conversion was not possible for 1 recordings.\n"))
            << qPrintable(text);
        EXPECT_TRUE(text.contains(QFileInfo(path).fileName())) << qPrintable(text);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({"big.raw", "big.wav"}));
    }
}

TEST(NothingLost, CompanionsTheRunReplacesOrRemovesGoToTheTrash)
{
    QTemporaryDir dir;
    const QString quiet = browsertest::writeWave(dir.filePath(QStringLiteral("quiet.wav")), sweeps(0), 500000);
    const QString calls = browsertest::writeWave(dir.filePath(QStringLiteral("calls.wav")), sweeps(2), 500000);
    const QByteArray handMade = "hand-made calls of the quiet night";
    writeBytes(dir.filePath(QStringLiteral("quiet.qzCalls")), handMade);
    writeBytes(dir.filePath(QStringLiteral("quiet.csv")), "old table");
    writeBytes(dir.filePath(QStringLiteral("calls.qzCalls")), "hand-made calls of the loud night");
    writeBytes(dir.filePath(QStringLiteral("calls.ardilon2")), "old extended table");

    const auto run = browsertest::runBatch({quiet, calls}, finderTask());
    EXPECT_EQ(run.summary.filesWithCalls, 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList({"calls.csv", "calls.qzCalls", "calls.wav", "quiet.wav"}));
    EXPECT_TRUE(browsertest::trashHolds(QStringLiteral("quiet.qzCalls"), handMade));
    EXPECT_TRUE(browsertest::trashHolds(QStringLiteral("quiet.csv"), "old table"));
    EXPECT_TRUE(browsertest::trashHolds(QStringLiteral("calls.qzCalls"), "hand-made calls of the loud night"));
    EXPECT_TRUE(browsertest::trashHolds(QStringLiteral("calls.ardilon2"), "old extended table"));
    EXPECT_EQ(callsfile::read(dir.filePath(QStringLiteral("calls.qzCalls")))->calls.size(), 2u);

    // A second run finds the same calls: the calls file it would write is already there and
    // nothing more goes to the trash.
    const QByteArray written = readBytes(dir.filePath(QStringLiteral("calls.qzCalls")));
    browsertest::runBatch({calls}, finderTask());
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("calls.qzCalls"))), written);
    EXPECT_FALSE(browsertest::trashHolds(QStringLiteral("calls.qzCalls"), written));
}

TEST(NothingLost, WithoutATrashCompanionsStayAndTheUserIsTold)
{
    QTemporaryDir dir;
    const QString quiet = browsertest::writeWave(dir.filePath(QStringLiteral("quiet.wav")), sweeps(0), 500000);
    writeBytes(dir.filePath(QStringLiteral("quiet.qzCalls")), "hand-made calls");
    // A trash that cannot be made: its parent is a file.
    QTemporaryDir home;
    const QString blocked = writeBytes(home, QStringLiteral("not-a-folder"), "x");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocked));
    const auto run = browsertest::runBatch({quiet}, finderTask());
    qputenv("XDG_DATA_HOME", dataHome);
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("quiet.qzCalls"))), "hand-made calls");
    const QString text = batchcallfinder::resultText(run.summary);
    EXPECT_TRUE(text.contains("quiet.qzCalls could not be moved to the trash and was kept"))
        << qPrintable(text);
}
