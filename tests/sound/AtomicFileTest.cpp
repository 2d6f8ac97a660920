// Files written through the atomic path get the permissions a plainly created file gets, and a
// file that is replaced keeps its own; a link is written through and stays a link; a named pipe
// (or a device) is never replaced by a file.
#include "sound/AtomicFile.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    // On failure the result has bits outside 0777, which the masked mode below cannot have, so a
    // missing file doesn't match an expected mode.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 07777;
    return st.st_mode & 0777;
}

} // namespace

TEST(NothingLostAtomicFile, PermissionsOfNewAndReplacedFiles)
{
    struct Case {
        const char* what;
        mode_t umask;
        std::optional<mode_t> existing; // the file replaced, none: a new file
        mode_t expected;
    };
    // A new file gets 0666 without the bits of the umask: 022 leaves 0644 and 077 leaves 0600. For
    // replaced files the umask is chosen so that applying it would show: 0664 would shrink to 0644
    // under 022, and 0600 would widen to 0666 under 000.
    const Case cases[] = {
        {"new, umask 022", 022, std::nullopt, 0644},
        {"new, umask 002", 002, std::nullopt, 0664},
        {"new, umask 077", 077, std::nullopt, 0600},
        {"replacing a group-readable file", 022, 0640, 0640},
        {"replacing a group-writable file under umask 022", 022, 0664, 0664},
        {"replacing an owner-only file under umask 000", 000, 0600, 0600},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("table.csv"));
        if (c.existing) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
            old.close();
            // chmod is not subject to the umask, so the old file has exactly this mode whatever
            // the process started with.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *c.existing), 0);
        }
        // The umask belongs to the whole process. It is put back before the next assertion, since
        // a failing ASSERT leaves the function and would pass the changed umask on to later tests.
        const mode_t before = ::umask(c.umask);
        QString error;
        const bool written = atomicfile::write(path, QByteArray("new"), &error);
        ::umask(before);
        ASSERT_TRUE(written) << c.what << ": " << error.toStdString();
        EXPECT_EQ(modeOf(path), c.expected) << c.what << std::oct << " got " << modeOf(path);
        QFile back(path);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), QByteArray("new")) << c.what;
    }
}

TEST(NothingLostAtomicFile, ALinkIsWrittenThroughAndStays)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.qzCalls"));
    const QString link = dir.filePath(QStringLiteral("link.qzCalls"));
    {
        // The inner block closes the file, so "old" is on disk before the atomic write begins.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(atomicfile::write(link, QByteArray("new")));
    // Renaming a temporary onto the link's own path would put a plain file in its place and leave
    // the target with "old".
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile back(target);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("new"));
}

TEST(NothingLostAtomicFile, ANamedPipeIsNeverReplacedByAFile)
{
    // Also through a link, as a link to a device would be: the device itself would be replaced.
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through a link" : "the pipe itself");
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("night.qzCalls"));
        // Nobody reads this pipe, and an ordinary open for writing would wait for a reader. The
        // write has to recognise the pipe and refuse without such an open.
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        QString path = pipe;
        if (throughLink) {
            path = dir.filePath(QStringLiteral("link.qzCalls"));
            ASSERT_TRUE(QFile::link(pipe, path));
        }
        QString error;
        EXPECT_FALSE(atomicfile::write(path, QByteArray("calls"), &error));
        EXPECT_EQ(
            error.toStdString(), "It is not a plain file (a named pipe, a device or a socket)");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(pipe).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
        // QDir::System is needed to list pipes and QDir::Hidden to catch temporaries whose names
        // begin with a dot. What may remain is the pipe, plus the link in the second round.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(),
            throughLink ? 2 : 1)
            << "a temporary was left beside it";
    }
}
