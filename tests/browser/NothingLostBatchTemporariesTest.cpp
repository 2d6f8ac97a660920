// A batch run reads each folder once for what killed saves left there, and still removes only
// those: the temporary of a file the run writes goes, a look-alike, another file's temporary, a
// folder or link of our very name and a temporary another save holds all stay.

#include "BatchFinderFixtures.h"

#include "sound/AtomicFile.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using batchfixtures::everythingIn;
using testsupport::writeBytes;

namespace {

// The temporary a save of `target` makes, left as a killed save leaves it: the save is abandoned
// after a second name (a hard link) was given to its temporary, which then takes the first name.
QString killedSaveLeftover(const QString& target)
{
    const QString folder = QFileInfo(target).absolutePath();
    const QString keeper = QDir(folder).filePath(QStringLiteral("leftover-link"));
    const QStringList before = everythingIn(folder);
    QString temporary;
    atomicfile::writeStreamed(target, [&](QIODevice& device, QString*) {
        device.write(QByteArray(4096, 'x'));
        for (const QString& name : everythingIn(folder))
            if (!before.contains(name))
                temporary = QDir(folder).filePath(name);
        ::link(QFile::encodeName(temporary).constData(), QFile::encodeName(keeper).constData());
        return false;
    });
    EXPECT_FALSE(temporary.isEmpty());
    EXPECT_TRUE(QFile::rename(keeper, temporary));
    return temporary;
}

} // namespace

TEST(NothingLostBatchTemporaries, ARunRemovesOnlyTheTemporariesOfTheFilesItWrites)
{
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"a.wav", "night.wav", "z.wav"})
        paths << browsertest::writeWave(
            dir.filePath(QLatin1String(name)), batchfixtures::recording(2), 500000);
    const QString calls = dir.filePath(QStringLiteral("night.qzCalls"));
    const QString staleCalls = killedSaveLeftover(calls);
    const QString staleTable = killedSaveLeftover(dir.filePath(QStringLiteral("night.csv")));
    // A file the run does not write: its temporary is not the run's to judge.
    const QString notWritten = killedSaveLeftover(dir.filePath(QStringLiteral("night.ardilon2")));

    const QString ours = QFileInfo(staleCalls).fileName();
    const QString stem = ours.left(ours.lastIndexOf(QLatin1Char('-')) + 1);
    QString anotherCheck = stem;
    anotherCheck.replace(stem.size() - 17, 16, QStringLiteral("0123456789abcdef"));
    for (const QString& name : {QStringLiteral(".night.qzCalls.old"), stem + QStringLiteral("ABC"),
             stem + QStringLiteral("12345678"), stem.mid(1) + QStringLiteral("abc"),
             anotherCheck + QStringLiteral("abc")})
        writeBytes(dir.filePath(name), "keep");
    ASSERT_TRUE(QDir(dir.path()).mkdir(stem + QStringLiteral("dir1")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral(".night.qzCalls.old")),
        dir.filePath(stem + QStringLiteral("l1nk"))));
    const QString held = writeBytes(dir, stem + QStringLiteral("h0ld"), "another save writes me");
    const int heldFd = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);

    QStringList expected = everythingIn(dir.path());
    expected.removeAll(QFileInfo(staleCalls).fileName());
    expected.removeAll(QFileInfo(staleTable).fileName());
    for (const char* written :
        {"a.qzCalls", "a.csv", "night.qzCalls", "night.csv", "z.qzCalls", "z.csv"})
        expected << QLatin1String(written);
    expected.sort();

    // Three workers: the folder is read while another save of the run may be under way.
    const auto run = browsertest::runBatch(paths, batchfixtures::finderTask(), 3);
    EXPECT_EQ(run.summary.filesWithCalls, 3);
    EXPECT_EQ(everythingIn(dir.path()).join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')));
    EXPECT_TRUE(QFile::exists(notWritten));
    EXPECT_EQ(testsupport::readBytes(dir.filePath(anotherCheck + QStringLiteral("abc"))), "keep");
    ::close(heldFd);
}
