// A calls file of many megabytes is read in the background with read calls of at most a piece
// each (the system copies one call's bytes without a break for the window's thread on the same
// core), and still whole: every call, and the digest of every byte.

#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "sound/OutsideFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

// The read calls this thread has made and the bytes they gave, as the system counts them.
std::map<std::string, int64_t> threadReads()
{
    std::map<std::string, int64_t> counts;
    std::ifstream io("/proc/thread-self/io");
    std::string name;
    int64_t value = 0;
    // Lines such as "syscr: 12".
    while (io >> name >> value)
        counts[name.substr(0, name.find(':'))] = value;
    return counts;
}

// `count` calls, each with a curve of 35 points: about 4 kB each in the file.
std::vector<CallMeasurements> callsWithCurves(int count)
{
    std::vector<CallMeasurements> calls;
    for (int k = 0; k < count; ++k) {
        CallMeasurements::Values v;
        v.insert(QStringLiteral("Startsample"), float(k * 1000));
        v.insert(QStringLiteral("Sizesample"), 100.0f);
        v.insert(QStringLiteral("SFreq"), 80.0f);
        v.insert(QStringLiteral("EFreq"), 40.0f + 0.001f * float(k));
        for (int i = 1; i <= 35; ++i) {
            v.insert(CallMeasurements::timeKey(i), 0.008f * float(i));
            v.insert(CallMeasurements::freqKey(i), 80.0f - 1.6f * float(i));
        }
        calls.emplace_back(std::move(v), k + 1, QString(), 0.0f, 0.0f, std::nullopt);
    }
    return calls;
}

} // namespace

TEST(CallsFileReadInPieces, ALargeFileIsReadWholeWithReadCallsOfAPieceAtMost)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
    const int count = 1500;
    ASSERT_TRUE(callsfile::write(path, callsWithCurves(count)));
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    const QByteArray bytes = other.readAll();
    other.close();
    ASSERT_GT(bytes.size(), 4 * outsidefile::kReadPieceBytes);
    const std::map<std::string, int64_t> before = threadReads();
    ASSERT_TRUE(before.count("syscr") && before.count("rchar"));

    const CompanionFiles::CallsRead read = CompanionFiles::readCallsAt(path);

    const std::map<std::string, int64_t> after = threadReads();
    ASSERT_TRUE(read.calls) << read.reason.toStdString();
    EXPECT_EQ(read.calls->size(), size_t(count));
    EXPECT_EQ(read.version.digest, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    const int64_t readCalls = after.at("syscr") - before.at("syscr");
    const int64_t got = after.at("rchar") - before.at("rchar");
    EXPECT_GE(got, bytes.size());
    // As many calls as pieces at the least: no call took more than a piece on average.
    EXPECT_GE(readCalls,
        (bytes.size() + outsidefile::kReadPieceBytes - 1) / outsidefile::kReadPieceBytes);
}

// Read with pieces of 7 bytes: files ending inside, at and just past a piece's end, read from
// their start or from a byte within, give the bytes written from there on.
TEST(CallsFileReadInPieces, GivesAllFromWhereTheFileStandsToItsEnd)
{
    constexpr qint64 kPiece = 7;
    struct Case {
        qint64 size;
        qint64 from;
    };
    const Case cases[]
        = {{0, 0}, {1, 0}, {6, 0}, {7, 0}, {8, 0}, {21, 0}, {22, 0}, {22, 1}, {22, 15}, {22, 22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " from " << c.from);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bytes"));
        QByteArray written;
        for (qint64 i = 0; i < c.size; ++i)
            written.append(char('a' + i % 26));
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_EQ(out.write(written), c.size);
        }
        QFile file(path);
        ASSERT_TRUE(outsidefile::openForReading(file));
        ASSERT_TRUE(file.seek(c.from));

        EXPECT_EQ(outsidefile::readToEnd(file, kPiece), written.mid(c.from));
        EXPECT_TRUE(file.atEnd());
    }
}

// A file that holds more than its size said when the read began (one that grew; a file of the
// system that tells no size) is read to its end all the same.
TEST(CallsFileReadInPieces, ReadsPastASizeThatFallsShort)
{
    const QString path = QStringLiteral("/proc/self/cmdline");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_EQ(file.size(), 0);
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    const QByteArray expected = other.readAll();
    ASSERT_GT(expected.size(), 3 * 7);

    EXPECT_EQ(outsidefile::readToEnd(file, 7), expected);
}
