// What a killed save leaves beside a file (its temporary) is removed by the next save or open of
// that file; nothing else is: not another file's temporary, not a look-alike, not a file another
// save holds, not the temporary of a save still running in this process.
#include "AppTestSupport.h"

#include "app/SoundDocument.h"
#include "sound/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <sys/file.h>
#include <unistd.h>

namespace {

QStringList hiddenEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The temporary a save of `target` makes, left as a killed save leaves it: the save is abandoned
// after a second name (a hard link) was given to its temporary, which then takes the first name.
QString killedSaveLeftover(const QString& target)
{
    const QString folder = QFileInfo(target).absolutePath();
    const QStringList before = hiddenEntries(folder);
    QString temporary;
    atomicfile::writeStreamed(target, [&](QIODevice& device, QString*) {
        device.write(QByteArray(4096, 'x'));
        for (const QString& name : hiddenEntries(folder)) {
            if (!before.contains(name))
                temporary = QDir(folder).filePath(name);
        }
        ::link(QFile::encodeName(temporary).constData(), QFile::encodeName(temporary + QStringLiteral("~")).constData());
        return false;
    });
    EXPECT_FALSE(temporary.isEmpty());
    EXPECT_TRUE(QFile::rename(temporary + QStringLiteral("~"), temporary));
    return temporary;
}

} // namespace

TEST(NothingLostTemporaries, TheNextSaveOrOpenRemovesOnlyAKilledSavesTemporary)
{
    apptest::NightRecording r(250000, 0.01f, {});
    const QString folder = r.dir.path();
    const QString stale = killedSaveLeftover(r.path);
    ASSERT_TRUE(QFileInfo(stale).fileName().startsWith(QStringLiteral(".night.wav.")));

    // Look-alikes that are not our temporaries of night.wav, and one another save holds.
    const struct {
        const char* name;
        bool folder;
    } others[] = {
        {".night.wav.ABC", false}, // not our digits
        {".night.wav.12345678", false}, // too many
        {"night.wav.abc", false}, // not hidden
        {".night.wav", false},
        {".night.wav.", false},
        {".night.wavx.abc", false},
        {".other.wav.abc", false}, // another file's
        {".night.wav.dir1", true}, // a folder of that name
    };
    for (const auto& o : others) {
        if (o.folder)
            ASSERT_TRUE(QDir(folder).mkdir(QLatin1String(o.name)));
        else
            testsupport::writeBytes(QDir(folder).filePath(QLatin1String(o.name)), "keep");
    }
    const QString held = QDir(folder).filePath(QStringLiteral(".night.wav.h0ld"));
    testsupport::writeBytes(held, "another save writes me");
    const int heldFd = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);
    const QString linked = QDir(folder).filePath(QStringLiteral(".night.wav.l1nk"));
    ASSERT_TRUE(QFile::link(QDir(folder).filePath(QStringLiteral("night.wav.abc")), linked));

    QStringList expected = hiddenEntries(folder);
    expected.removeAll(QFileInfo(stale).fileName());

    // Opening the recording removes the leftover and nothing else.
    r.open();
    EXPECT_EQ(hiddenEntries(folder), expected);
    r.closeAnswering(QMessageBox::Discard);

    // So does the next save; the held file goes once no one holds it.
    const QString again = killedSaveLeftover(r.path);
    ASSERT_TRUE(QFile::exists(again));
    ::close(heldFd);
    expected.removeAll(QStringLiteral(".night.wav.h0ld"));
    ASSERT_TRUE(atomicfile::write(r.path, QByteArray("RIFF")));
    EXPECT_EQ(hiddenEntries(folder), expected);
}

TEST(NothingLostTemporaries, ASaveRunningInThisProcessKeepsItsTemporary)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("big.wav"));
    std::promise<void> writing;
    std::promise<void> proceed;
    std::shared_future<void> go = proceed.get_future().share();
    auto save = std::async(std::launch::async, [&] {
        return atomicfile::writeStreamed(target, [&](QIODevice& device, QString*) {
            device.write(QByteArray(1 << 16, 'a'));
            writing.set_value();
            go.wait();
            return device.write(QByteArray(1 << 16, 'b')) > 0;
        });
    });
    writing.get_future().wait();
    EXPECT_EQ(atomicfile::removeStaleTemporaries(target), 0);
    // A second save of the same file meanwhile leaves the first one's temporary alone too.
    EXPECT_TRUE(atomicfile::write(target, QByteArray("first")));
    proceed.set_value();
    EXPECT_TRUE(save.get());
    EXPECT_EQ(QFileInfo(target).size(), 2 << 16);
    EXPECT_EQ(hiddenEntries(dir.path()), QStringList {QStringLiteral("big.wav")});
}
