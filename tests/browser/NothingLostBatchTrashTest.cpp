// Batch runs say what they did with the files that were there before them: the call finder's
// summary names every recording whose old calls file or table went to the trash and the trash
// folder that holds it; a disk's trash folder that is a link or someone else's is not used (the
// file stays and the user hears why); a calls file and its table are replaced together or not at
// all, an old table going where its old calls file goes; and the converter names a recording that
// was shorter than its header claims.

#include "BatchFinderFixtures.h"

#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using batchfixtures::everythingIn;
using batchfixtures::finderParameters;
using batchfixtures::finderTask;
using batchfixtures::recording;
using testsupport::readBytes;
using testsupport::writeBytes;

// Plants waves and old companion files in temporary folders, runs the batch finder or converter
// over them, and compares the reported text with what is left on disk. The first test uses the
// trash below XDG_DATA_HOME. The two disk trash tests hand in a batchtrash::Places whose function
// names a temporary folder as the disk's top, so that .Trash-<uid> can be prepared or spoilt there
// without touching a real disk. A second folder outside that top shows whether anything was moved
// through a link. The last test checks the converter's summary against the sample counts of the
// files written.
TEST(NothingLostBatchSummary, TheSummaryNamesEveryRecordingWhoseOldFilesWentToTheTrash)
{
    QTemporaryDir dir;
    // The argument of recording() is the number of calls the finder is expected to find: 2 here
    // and 0 in the other two, which gives "2 calls in 1 of 3 files".
    const QString calls
        = browsertest::writeWave(dir.filePath(QStringLiteral("calls.wav")), recording(2), 500000);
    const QString quiet
        = browsertest::writeWave(dir.filePath(QStringLiteral("quiet.wav")), recording(0), 500000);
    // Has neither calls file nor table, so the list of trashed files must not mention it.
    const QString bare
        = browsertest::writeWave(dir.filePath(QStringLiteral("bare.wav")), recording(0), 500000);
    // A hand-made calls file beside a recording in which nothing is found, and one beside a
    // recording whose calls replace it.
    writeBytes(dir.filePath(QStringLiteral("quiet.qzCalls")), "hand-made calls of the quiet night");
    // Nothing is found in quiet.wav, so no new table takes this one's place; it still has to leave
    // together with the calls file it belongs to.
    writeBytes(dir.filePath(QStringLiteral("quiet.csv")), "old table of the quiet night");
    writeBytes(dir.filePath(QStringLiteral("calls.qzCalls")), "hand-made calls of the loud night");
    // This run writes a .csv and no .ardilon2, yet the old extended table must go too, since it
    // describes calls that are being replaced.
    writeBytes(dir.filePath(QStringLiteral("calls.ardilon2")), "old extended table");

    const auto run = browsertest::runBatch({calls, quiet, bare}, finderTask());
    // Needs XDG_DATA_HOME to be set for the test process; unset, it reads as an empty string and
    // the expected path would be "/Trash/files".
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
    // The one arg() fills both places marked %1. Recordings stand in the order they were given to
    // the run.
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
    // Hidden files are listed as well, so a temporary left behind under a dot name would fail the
    // comparison.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList({"bare.wav", "calls.csv", "calls.qzCalls", "calls.wav", "quiet.wav"}));

    // The same run again finds nothing more to put away and says nothing more.
    const auto again = browsertest::runBatch({calls, quiet, bare}, finderTask());
    // The calls.qzCalls and calls.csv of the first run now lie beside the recording, and they must
    // not be reported as old files put in the trash.
    EXPECT_EQ(batchcallfinder::resultText(again.summary),
        QStringLiteral("Overall 2 calls were found in 1 of 3 files."));
}

// Runs each trash layout once with the call finder, which has to put away an old calls file, and
// once with the converter, which has to put away the source it replaces. Both must refuse the same
// folders, though they report the refusal differently.
TEST(NothingLostDiskTrash, ADiskTrashFolderThatIsALinkOrNotTheUsersIsNotUsed)
{
    const QString uid = QString::number(::getuid());
    // Builds the disk's trash folders below `top`; `away` is a folder outside the disk's top.
    using Plant = std::function<void(const QString& top, const QString& away)>;
    struct Case {
        const char* what;
        Plant plant;
        const char*
            refused; // what the message says of the refused folder, empty: the trash is used
        // Holds %1 where the user id belongs: for user 1000, ".Trash-%1/files" stands for
        // .Trash-1000/files.
        const char* refusedFolder; // below the top
        bool needsRoot = false; // only root can give a folder to another user
    };
    // `to` is what the link points at, `at` is where the link is made. A failed ASSERT leaves only
    // this lambda, so the case would still run on, with the test already marked as failed.
    const auto link
        = [](const QString& to, const QString& at) { ASSERT_TRUE(QFile::link(to, at)); };
    const Case cases[] = {
        {"a real trash of the user", [](const QString&, const QString&) {}, "", ""},
        {".Trash-<uid> is a link",
            [&](const QString& top, const QString& away) { link(away, top + "/.Trash-" + uid); },
            "is a link and was not used", ".Trash-%1"},
        {"its files folder is a link",
            [&](const QString& top, const QString& away) {
                // The info folder is a real one, so the link at files is the only reason left to
                // refuse this trash.
                QDir(top).mkpath(".Trash-" + uid + "/info");
                link(away, top + "/.Trash-" + uid + "/files");
            },
            "is a link and was not used", ".Trash-%1/files"},
        {"its info folder is a link",
            [&](const QString& top, const QString& away) {
                // The mirror of the case before: files is real and only info is a link, so
                // checking the files folder alone would not be enough.
                QDir(top).mkpath(".Trash-" + uid + "/files");
                link(away, top + "/.Trash-" + uid + "/info");
            },
            "is a link and was not used", ".Trash-%1/info"},
        {"the shared .Trash/<uid> and .Trash-<uid> are links",
            [&](const QString& top, const QString& away) {
                // The sticky bit makes .Trash acceptable as a shared trash folder; without it the
                // folder could be passed over for its mode and the link below it never be looked
                // at. The mode is set by chmod because mkdir's result depends on the umask.
                QDir(top).mkdir(".Trash");
                ::chmod(QFile::encodeName(top + "/.Trash").constData(), 01777);
                link(away, top + "/.Trash/" + uid);
                // The fallback is a link too; were it a usable folder or missing, the file could
                // go there and nothing would be refused. The message is expected to name the first
                // of the two, .Trash/<uid>.
                link(away, top + "/.Trash-" + uid);
            },
            "is a link and was not used", ".Trash/%1"},
        {".Trash-<uid> belongs to another user",
            [&](const QString& top, const QString&) {
                // Only .Trash-<uid> itself is given away below; files and info keep their owner,
                // so the refusal has to come from looking at the parent folder.
                QDir(top).mkpath(".Trash-" + uid + "/files");
                QDir(top).mkpath(".Trash-" + uid + "/info");
                ASSERT_EQ(
                    ::chown(QFile::encodeName(top + "/.Trash-" + uid).constData(), 65534, 65534),
                    0);
            },
            "belongs to another user and was not used", ".Trash-%1", true},
    };
    // Selects which file is at stake and where the message is found: the finder's is in
    // outcome.notes, the converter's in outcome.problem.
    enum class Kind { Finder, Converter };
    for (const Case& c : cases) {
        // Without root the chown would fail, so the case is left out instead of being reported as
        // a failure.
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        for (const Kind kind : {Kind::Finder, Kind::Converter}) {
            SCOPED_TRACE(
                std::string(c.what) + (kind == Kind::Finder ? ", call finder" : ", converter"));
            QTemporaryDir top; // treated as the top of another disk
            QTemporaryDir away;
            // Holds a reference to `top`, which therefore has to be declared first and outlive the
            // run.
            const batchtrash::Places places {QString(), [&](const QString&) { return top.path(); }};
            // No calls in it, so the finder has no new file to write and its only work on the old
            // calls file is putting it away.
            const QString source = browsertest::writeWave(
                top.filePath(QStringLiteral("night.wav")), recording(0), 500000);
            const QByteArray original = readBytes(source);
            const QString calls = top.filePath(QStringLiteral("night.qzCalls"));
            writeBytes(calls, "hand-made calls");
            c.plant(top.path(), away.path());
            // Taken after planting and before the run, so the planted links and folders count as
            // part of the state that a refusal must leave unchanged.
            const QStringList planted = everythingIn(top.path());

            RecordingOutcome outcome;
            QString message;
            if (kind == Kind::Finder) {
                auto p = finderParameters();
                p.trash = places;
                outcome = batchfixtures::findCalls(source, p);
                message = outcome.notes.join(QLatin1Char('\n'));
            } else {
                batchconverter::Parameters p; // beside the source, as wave: it replaces the source
                p.trash = places;
                outcome = batchfixtures::convert(source, p);
                message = outcome.problem;
            }
            // Nothing went through a link to the other folder.
            EXPECT_EQ(everythingIn(away.path()), QStringList());

            // The file that would have gone to the trash: the old calls file for the finder, the
            // recording itself for the converter.
            const QString kept = kind == Kind::Finder ? calls : source;
            const QString name = QFileInfo(kept).fileName();
            if (*c.refused == '\0') {
                const QString folder = top.filePath(".Trash-" + uid + "/files");
                EXPECT_EQ(readBytes(folder + "/" + name),
                    kind == Kind::Finder ? "hand-made calls" : original);
                // A trashed file needs its partner in info to be restorable: night.qzCalls goes
                // with night.qzCalls.trashinfo. The name gets no suffix because this trash was
                // empty.
                EXPECT_TRUE(
                    QFile::exists(top.filePath(".Trash-" + uid + "/info/" + name + ".trashinfo")));
                if (kind == Kind::Finder) {
                    // An ASSERT, since the two lines after it read element 0.
                    ASSERT_EQ(outcome.trashed.size(), 1u);
                    EXPECT_EQ(outcome.trashed[0].fileName, name);
                    EXPECT_EQ(outcome.trashed[0].trashFolder, folder);
                }
                // Success is not worth a message here: the finder reports it through
                // outcome.trashed and leaves its notes empty.
                EXPECT_TRUE(message.isEmpty()) << qPrintable(message);
                continue;
            }
            // The file stays as it was, and the user hears why.
            EXPECT_EQ(readBytes(kept), kind == Kind::Finder ? "hand-made calls" : original);
            EXPECT_EQ(everythingIn(top.path()), planted);
            EXPECT_TRUE(outcome.trashed.empty());
            const QString refusedFolder
                = top.filePath(QString::fromLatin1(c.refusedFolder).arg(uid));
            // For user 1000 and a linked files folder this looks for "the trash folder
            // <top>/.Trash-1000/files is a link and was not used". Naming the exact folder proves
            // that the planted link caused the refusal, not some other one.
            EXPECT_TRUE(message.contains(
                QStringLiteral("the trash folder %1 %2").arg(refusedFolder, c.refused)))
                << qPrintable(message);
            if (kind == Kind::Finder) {
                EXPECT_TRUE(
                    message.startsWith(name + " could not be moved to the trash and was kept ("))
                    << qPrintable(message);
            } else {
                // For the converter a refusal fails the recording, because the new wave would have
                // to take the place of a source that could not be put away. For the finder it is
                // only a note.
                EXPECT_TRUE(outcome.failed);
                EXPECT_TRUE(message.startsWith(name
                    + " was not replaced: the old file could not be "
                      "moved to the trash ("))
                    << qPrintable(message);
            }
        }
    }
}

// Here the recording has calls, so new files stand ready to replace the old ones. One case
// succeeds; the other two fail at different points, at the trash and at the new table, and both
// must end with the old set complete.
TEST(NothingLostBatchCallsFileAndTable, AreReplacedTogetherOrNotAtAll)
{
    const QString uid = QString::number(::getuid());
    enum class Place { TrashWorks, TrashIsALink, TableCannotBeWritten };
    const struct {
        const char* what;
        Place place;
    } cases[] = {
        {"the disk's trash takes the old pair", Place::TrashWorks},
        {"the disk's trash is a link and is refused", Place::TrashIsALink},
        {"a folder stands in the new table's place", Place::TableCannotBeWritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir top; // treated as the top of another disk, with a trash of its own
        QTemporaryDir away;
        const QString source = browsertest::writeWave(
            top.filePath(QStringLiteral("night.wav")), recording(2), 500000);
        const QString calls = writeBytes(top, QStringLiteral("night.qzCalls"), "hand-made calls");
        const QString table = top.filePath(QStringLiteral("night.csv"));
        const QByteArray oldTable = "table of the hand-made calls";
        // A folder of that name cannot be replaced by a file, which makes writing the table fail
        // while the calls file alone could still be written.
        if (c.place == Place::TableCannotBeWritten)
            ASSERT_TRUE(QDir(top.path()).mkdir(QStringLiteral("night.csv")));
        else
            writeBytes(table, oldTable);
        // The run does not write this kind of table, but it belongs to the old calls file and has
        // to go or stay with it.
        const QString otherTable = writeBytes(
            top, QStringLiteral("night.ardilon2"), "extended table of the hand-made calls");
        const QString trash = top.filePath(".Trash-" + uid);
        if (c.place == Place::TrashIsALink)
            ASSERT_TRUE(QFile::link(away.path(), trash));
        const QStringList before = everythingIn(top.path());

        auto p = finderParameters();
        p.trash = {QString(), [&top](const QString&) { return top.path(); }};
        const auto run = browsertest::runBatch({source}, finderTask(p));
        const QString text = batchcallfinder::resultText(run.summary);
        EXPECT_EQ(everythingIn(away.path()), QStringList());

        if (c.place == Place::TrashWorks) {
            // The new pair, read back by our own readers; the old pair went to the trash together.
            const auto written = callsfile::read(calls);
            // Stops here if the file could not be read, since the next line dereferences the
            // result.
            ASSERT_TRUE(written);
            std::vector<CallMeasurements> found = written->calls;
            EXPECT_EQ(found.size(), 2u);
            // Reading the table against the calls just read must give 2, one for each call, which
            // shows that the new table fits the new calls file.
            EXPECT_EQ(measurementtable::readMeasurementTable(table, found), 2);
            EXPECT_FALSE(QFile::exists(otherTable));
            const QString folder = trash + QStringLiteral("/files");
            EXPECT_EQ(readBytes(folder + QStringLiteral("/night.qzCalls")), "hand-made calls");
            EXPECT_EQ(readBytes(folder + QStringLiteral("/night.csv")), oldTable);
            EXPECT_EQ(readBytes(folder + QStringLiteral("/night.ardilon2")),
                "extended table of the hand-made calls");
            EXPECT_EQ(text,
                QStringLiteral("Overall 2 calls were found in 1 of 1 files.\n"
                               "Old calls files and tables were moved to the trash:\n"
                               "night.wav: night.qzCalls, night.csv, night.ardilon2, in %1")
                    .arg(folder));
            continue;
        }
        // The old calls file and its tables stay untouched, nothing new lies beside them, and the
        // trash keeps no copy of what stayed.
        EXPECT_EQ(readBytes(calls), "hand-made calls");
        // In the remaining case night.csv is a folder without bytes to compare; the comparison of
        // names below covers it.
        if (c.place != Place::TableCannotBeWritten)
            EXPECT_EQ(readBytes(table), oldTable);
        EXPECT_EQ(readBytes(otherTable), "extended table of the hand-made calls");
        // Leaves the disk's trash folder out of the comparison, since an attempt that fails later
        // may already have created it. The list is taken by value, so the caller's stays whole.
        const auto beside = [](QStringList names) {
            names.removeIf([](const QString& name) { return name.startsWith(".Trash-"); });
            return names;
        };
        EXPECT_EQ(beside(everythingIn(top.path())), beside(before));
        // A file moved here before the failure must have been taken back, and its entry in info
        // with it. In the link case these paths lead into the other folder, which has to be empty
        // as well.
        EXPECT_EQ(everythingIn(trash + QStringLiteral("/files")), QStringList());
        EXPECT_EQ(everythingIn(trash + QStringLiteral("/info")), QStringList());
        // Two calls were found, but calls that reached no file are not counted.
        EXPECT_EQ(run.summary.totalCalls, 0);
        const QString header = QStringLiteral(
            "Overall 0 calls were found in 0 of 1 files.\n"
            "The files of 1 recordings could not be written; their calls are not counted:\n");
        if (c.place == Place::TrashIsALink) {
            EXPECT_EQ(text,
                header
                    + QStringLiteral("night.qzCalls was not replaced: the old file could not be "
                                     "moved to the trash (the trash folder %1 is a link and was "
                                     "not used). night.csv was left as it was too: these files "
                                     "are replaced only together.")
                          .arg(trash));
        } else {
            // Only the start and the end are compared; the reason inside the brackets is left
            // open.
            EXPECT_TRUE(
                text.startsWith(header + QStringLiteral("night.csv could not be written (")))
                << qPrintable(text);
            EXPECT_TRUE(text.endsWith(QStringLiteral(
                "night.qzCalls was left as it was too: these files are replaced only together.")))
                << qPrintable(text);
        }
    }
}

TEST(NothingLostConverterSummary, TheSummaryNamesARecordingShorterThanItsHeaderClaims)
{
    QTemporaryDir in;
    QTemporaryDir out;
    // Headers that claim 500 frames of 16-bit mono; the short one's file ends after 300.
    const QString whole
        = writeBytes(in, QStringLiteral("whole.wav"), browsertest::waveBytes(1, 500000, 16, 1000));
    // 500 frames of 2 bytes make 1000 bytes of data. Cutting 400 off the end leaves 600 bytes, or
    // 300 frames, while the header still claims 500.
    const QString cut = writeBytes(in, QStringLiteral("cut short.wav"),
        browsertest::waveBytes(1, 500000, 16, 1000).chopped(400));
    batchconverter::Parameters p;
    // With a target folder of its own the run leaves both sources alone, and the results can be
    // loaded from there under the same names.
    p.overwrite = false;
    p.targetFolder = out.path();
    // Captures the parameters by value, so the task does not depend on the local variable; cancel
    // and alert are passed on from the runner.
    const auto run = browsertest::runBatch({whole, cut},
        [p](const QString& path, const std::atomic<bool>& cancel,
            const BatchRunner::AlertOnce& alert) {
            return batchconverter::convertRecording(path, p, cancel, alert);
        });
    // The short recording still counts as converted, hence 2 of 2, and gets a line of its own; the
    // whole one gets none.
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
        // The result is either a container or something else, so the kind is asserted before
        // std::get, which would throw on the wrong one.
        auto loaded = SoundContainer::load(out.filePath(QLatin1String(w.name)));
        ASSERT_TRUE(std::holds_alternative<SoundContainer>(loaded));
        EXPECT_EQ(std::get<SoundContainer>(loaded).sampleCount(), w.frames);
    }
}
