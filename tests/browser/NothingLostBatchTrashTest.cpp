// Batch runs say what they did with the files that were there before them: the call finder's
// summary names every recording whose old calls file or table went to the trash and the trash
// folder that holds it; a disk's trash folder that is a link or someone else's is not used (the
// file stays and the user hears why); and the converter names a recording that was shorter than
// its header claims.

#include "BrowserTestSupport.h"

#include "app/core/FirstLaunchSettings.h"
#include "browser/core/BatchCallFinder.h"
#include "browser/core/BatchConverter.h"
#include "sound/SettingsStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// 0.5 s at 500 kHz in noise with `sweeps` calls of 5 ms, 80 → 40 kHz.
std::vector<float> recording(int sweeps)
{
    std::vector<float> samples = testsupport::noise(250000, 0.001f, 7);
    for (int k = 0; k < sweeps; ++k)
        testsupport::addSweep(samples, 500000, 0.1 + 0.15 * k, 0.005, 80000, 40000, 0.5f);
    return samples;
}

batchcallfinder::Parameters finderParameters()
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("settings.plist")));
    firstlaunch::writeFirstLaunchSettings(store);
    return batchcallfinder::readParameters(
        store, 0.75, 50, batchcallfinder::thresholdFromTitle(QStringLiteral("-36 dB")));
}

BatchRunner::Task finderTask()
{
    return [p = finderParameters()](const QString& path, const std::atomic<bool>& cancel,
               const BatchRunner::AlertOnce& alert) {
        return batchcallfinder::findCallsInRecording(path, p, cancel, alert);
    };
}

const BatchRunner::AlertOnce kNoAlert = [](const QString&, const QString&, const QString&) {};

// Every file and link below `folder`, relative to it.
QStringList everythingIn(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

TEST(NothingLostBatchTrash, TheSummaryNamesEveryRecordingWhoseOldFilesWentToTheTrash)
{
    QTemporaryDir dir;
    const QString calls
        = browsertest::writeWave(dir.filePath(QStringLiteral("calls.wav")), recording(2), 500000);
    const QString quiet
        = browsertest::writeWave(dir.filePath(QStringLiteral("quiet.wav")), recording(0), 500000);
    const QString bare
        = browsertest::writeWave(dir.filePath(QStringLiteral("bare.wav")), recording(0), 500000);
    // A hand-made calls file beside a recording in which nothing is found, and one beside a
    // recording whose calls replace it.
    writeBytes(dir.filePath(QStringLiteral("quiet.qzCalls")), "hand-made calls of the quiet night");
    writeBytes(dir.filePath(QStringLiteral("quiet.csv")), "old table of the quiet night");
    writeBytes(dir.filePath(QStringLiteral("calls.qzCalls")), "hand-made calls of the loud night");
    writeBytes(dir.filePath(QStringLiteral("calls.ardilon2")), "old extended table");

    const auto run = browsertest::runBatch({calls, quiet, bare}, finderTask());
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
    EXPECT_EQ(batchcallfinder::resultText(run.summary),
        QStringLiteral("Overall 2 calls were found in 1 of 3 files.\n"
                       "Old calls files and tables were moved to the trash:\n"
                       "calls.wav: calls.qzCalls, calls.ardilon2, in %1\n"
                       "quiet.wav: quiet.qzCalls, quiet.csv, in %1")
            .arg(trash));
    EXPECT_TRUE(browsertest::trashHolds(
        QStringLiteral("quiet.qzCalls"), "hand-made calls of the quiet night"));
    EXPECT_TRUE(browsertest::trashHolds(
        QStringLiteral("calls.qzCalls"), "hand-made calls of the loud night"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList({"bare.wav", "calls.csv", "calls.qzCalls", "calls.wav", "quiet.wav"}));

    // The same run again finds nothing more to put away and says nothing more.
    const auto again = browsertest::runBatch({calls, quiet, bare}, finderTask());
    EXPECT_EQ(batchcallfinder::resultText(again.summary),
        QStringLiteral("Overall 2 calls were found in 1 of 3 files."));
}

TEST(NothingLostTrashFolders, ADiskTrashFolderThatIsALinkOrNotTheUsersIsNotUsed)
{
    const QString uid = QString::number(::getuid());
    // Builds the disk's trash folders below `top`; `away` is a folder outside the disk's top.
    using Plant = std::function<void(const QString& top, const QString& away)>;
    struct Case {
        const char* what;
        Plant plant;
        const char*
            refused; // what the message says of the refused folder, empty: the trash is used
        const char* refusedFolder; // below the top
        bool needsRoot = false; // only root can give a folder to another user
    };
    const auto link
        = [](const QString& to, const QString& at) { ASSERT_TRUE(QFile::link(to, at)); };
    const Case cases[] = {
        {"a real trash of the user", [](const QString&, const QString&) {}, "", ""},
        {".Trash-<uid> is a link",
            [&](const QString& top, const QString& away) { link(away, top + "/.Trash-" + uid); },
            "is a link and was not used", ".Trash-%1"},
        {"its files folder is a link",
            [&](const QString& top, const QString& away) {
                QDir(top).mkpath(".Trash-" + uid + "/info");
                link(away, top + "/.Trash-" + uid + "/files");
            },
            "is a link and was not used", ".Trash-%1/files"},
        {"its info folder is a link",
            [&](const QString& top, const QString& away) {
                QDir(top).mkpath(".Trash-" + uid + "/files");
                link(away, top + "/.Trash-" + uid + "/info");
            },
            "is a link and was not used", ".Trash-%1/info"},
        {"the shared .Trash/<uid> and .Trash-<uid> are links",
            [&](const QString& top, const QString& away) {
                QDir(top).mkdir(".Trash");
                ::chmod(QFile::encodeName(top + "/.Trash").constData(), 01777);
                link(away, top + "/.Trash/" + uid);
                link(away, top + "/.Trash-" + uid);
            },
            "is a link and was not used", ".Trash/%1"},
        {".Trash-<uid> belongs to another user",
            [&](const QString& top, const QString&) {
                QDir(top).mkpath(".Trash-" + uid + "/files");
                QDir(top).mkpath(".Trash-" + uid + "/info");
                ASSERT_EQ(
                    ::chown(QFile::encodeName(top + "/.Trash-" + uid).constData(), 65534, 65534),
                    0);
            },
            "belongs to another user and was not used", ".Trash-%1", true},
    };
    enum class Kind { Finder, Converter };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        for (const Kind kind : {Kind::Finder, Kind::Converter}) {
            SCOPED_TRACE(
                std::string(c.what) + (kind == Kind::Finder ? ", call finder" : ", converter"));
            QTemporaryDir top; // treated as the top of another disk
            QTemporaryDir away;
            const batchtrash::Places places {QString(), [&](const QString&) { return top.path(); }};
            const QString source = browsertest::writeWave(
                top.filePath(QStringLiteral("night.wav")), recording(0), 500000);
            const QByteArray original = readBytes(source);
            const QString calls = top.filePath(QStringLiteral("night.qzCalls"));
            writeBytes(calls, "hand-made calls");
            c.plant(top.path(), away.path());
            const QStringList planted = everythingIn(top.path());

            const std::atomic<bool> cancel {false};
            RecordingOutcome outcome;
            QString message;
            if (kind == Kind::Finder) {
                auto p = finderParameters();
                p.trash = places;
                outcome = batchcallfinder::findCallsInRecording(source, p, cancel, kNoAlert);
                message = outcome.notes.join(QLatin1Char('\n'));
            } else {
                batchconverter::Parameters p; // beside the source, as wave: it replaces the source
                p.trash = places;
                outcome = batchconverter::convertRecording(source, p, cancel, kNoAlert);
                message = outcome.problem;
            }
            // Nothing went through a link to the other folder.
            EXPECT_EQ(everythingIn(away.path()), QStringList());

            const QString kept = kind == Kind::Finder ? calls : source;
            const QString name = QFileInfo(kept).fileName();
            if (*c.refused == '\0') {
                const QString folder = top.filePath(".Trash-" + uid + "/files");
                EXPECT_EQ(readBytes(folder + "/" + name),
                    kind == Kind::Finder ? "hand-made calls" : original);
                EXPECT_TRUE(
                    QFile::exists(top.filePath(".Trash-" + uid + "/info/" + name + ".trashinfo")));
                if (kind == Kind::Finder) {
                    ASSERT_EQ(outcome.trashed.size(), 1u);
                    EXPECT_EQ(outcome.trashed[0].fileName, name);
                    EXPECT_EQ(outcome.trashed[0].trashFolder, folder);
                }
                EXPECT_TRUE(message.isEmpty()) << qPrintable(message);
                continue;
            }
            // The file stays as it was, and the user hears why.
            EXPECT_EQ(readBytes(kept), kind == Kind::Finder ? "hand-made calls" : original);
            EXPECT_EQ(everythingIn(top.path()), planted);
            EXPECT_TRUE(outcome.trashed.empty());
            const QString refusedFolder
                = top.filePath(QString::fromLatin1(c.refusedFolder).arg(uid));
            EXPECT_TRUE(message.contains(
                QStringLiteral("the trash folder %1 %2").arg(refusedFolder, c.refused)))
                << qPrintable(message);
            if (kind == Kind::Finder) {
                EXPECT_TRUE(
                    message.startsWith(name + " could not be moved to the trash and was kept ("))
                    << qPrintable(message);
            } else {
                EXPECT_TRUE(outcome.failed);
                EXPECT_TRUE(message.startsWith(name
                    + " was not replaced: the old file could not be "
                      "moved to the trash ("))
                    << qPrintable(message);
            }
        }
    }
}

TEST(NothingLostConverter, TheSummaryNamesARecordingShorterThanItsHeaderClaims)
{
    QTemporaryDir in;
    QTemporaryDir out;
    // Headers that claim 500 frames of 16-bit mono; the short one's file ends after 300.
    const QString whole
        = writeBytes(in, QStringLiteral("whole.wav"), browsertest::waveBytes(1, 500000, 16, 1000));
    const QString cut = writeBytes(in, QStringLiteral("cut short.wav"),
        browsertest::waveBytes(1, 500000, 16, 1000).chopped(400));
    batchconverter::Parameters p;
    p.overwrite = false;
    p.targetFolder = out.path();
    const auto run = browsertest::runBatch({whole, cut},
        [p](const QString& path, const std::atomic<bool>& cancel,
            const BatchRunner::AlertOnce& alert) {
            return batchconverter::convertRecording(path, p, cancel, alert);
        });
    EXPECT_EQ(batchconverter::resultText(run.summary),
        QStringLiteral("2 of 2 recordings were converted.\n"
                       "“cut short.wav” holds fewer samples than its header claims: 300 of 500 "
                       "samples were read, and only these were converted."));
    struct Written {
        const char* name;
        int64_t frames;
    };
    for (const Written& w : {Written {"whole.wav", 500}, Written {"cut short.wav", 300}}) {
        SCOPED_TRACE(w.name);
        auto loaded = SoundContainer::load(out.filePath(QLatin1String(w.name)));
        ASSERT_TRUE(std::holds_alternative<SoundContainer>(loaded));
        EXPECT_EQ(std::get<SoundContainer>(loaded).sampleCount(), w.frames);
    }
}
