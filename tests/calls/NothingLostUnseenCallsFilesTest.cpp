// A calls window whose guard looks at a large changed file: closing the window stops that look
// between two blocks, so that the close ends at once and nothing of the four GB is read after it.
// The look waits at the guard's gate until the close has told it to stop.
#include "CallsDocumentTestSupport.h"

#include "calls/CallsFile.h"
#include "sound/PlistCodec.h"
#include "support/CallsFileGates.h"
#include "support/CallsFixtures.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using testsupport::CallsFileGate;

namespace {

// The bytes this process has read from files so far.
int64_t bytesReadByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

TEST(NothingLostUnseenCallsFiles, ClosingACallsWindowWhileItsGuardDigestsAChangedFileEndsAtOnce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
    ASSERT_TRUE(
        callsfile::write(path, callsfixtures::distinctCalls(callsfixtures::numbersUpTo(5))));
    QString error;
    QPointer<QZCallsDocument> doc = callsdoctest::openShown(path, &error);
    ASSERT_TRUE(doc) << error.toStdString();

    // Another program renames a file of four GB in (its time long ago: it has settled).
    const QString large = dir.filePath(QStringLiteral("large.tmp"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(plistcodec::kMaxStreamedBytes));
    }
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(large).constData(), times, 0), 0);
    const int64_t before = bytesReadByProcess();
    ASSERT_GE(before, 0);
    {
        // The window's guard has read the first block of it.
        CallsFileGate digest(CallsFileGate::At::Digest, path);
        ASSERT_EQ(
            ::rename(QFile::encodeName(large).constData(), QFile::encodeName(path).constData()), 0);
        ASSERT_TRUE(digest.waitReached(20000));
        doc->close();
        EXPECT_TRUE(QTest::qWaitFor([&doc] { return doc.isNull(); }, 20000));
    }
    testsupport::processQueued();
    EXPECT_TRUE(doc.isNull());
    EXPECT_LT(bytesReadByProcess() - before, int64_t(256) << 20);
}
