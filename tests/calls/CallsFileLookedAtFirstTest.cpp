// The readers of a calls file look at it as a file before they read a byte: a named pipe, a
// device, a folder or a sparse file past the bound is refused at once with the reason, by every
// reader (the calls file, the calls document's read with its measurement table, a plain open),
// and a file within the bound is read as before.

#include "calls/CallsFile.h"
#include "support/FileWaitWatchdog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr int kWatchdogSeconds = 60;

struct NotACallsFile {
    const char* name;
    bool (*make)(const QString& path);
    const char* reason;
};

const NotACallsFile kNotCallsFiles[] = {
    {"named pipe",
        [](const QString& path) {
            return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
        },
        "It is not a plain file (a named pipe, a device or a socket)"},
    {"device", [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); },
        "It is not a plain file (a named pipe, a device or a socket)"},
    {"folder", [](const QString& path) { return QDir().mkdir(path); },
        "It is a folder, not a file"},
    {"sparse file past the bound",
        [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.resize(callsfile::kMostFileBytes + 1);
        },
        "The file is too large"},
};

} // namespace

TEST(CallsFileLookedAtFirst, WhatCannotBeACallsFileIsRefusedUnread)
{
    for (const NotACallsFile& c : kNotCallsFiles) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
        ASSERT_TRUE(c.make(path));
        const QString reason = QString::fromUtf8(c.reason);
        testsupport::FileWaitWatchdog watchdog(path, kWatchdogSeconds);

        EXPECT_EQ(callsfile::refusalBeforeReading(path), reason);
        QFile file(path);
        QString why;
        EXPECT_FALSE(callsfile::openForReading(file, &why));
        EXPECT_EQ(why, reason);
        EXPECT_FALSE(file.isOpen());
        for (const bool forDocument : {false, true}) {
            QString error;
            QString detail;
            const auto contents = forDocument
                ? callsfile::readForCallsDocument(path, &error, &detail)
                : callsfile::read(path, &error, &detail);
            EXPECT_FALSE(contents.has_value());
            EXPECT_EQ(error, callsfile::readErrorText());
            EXPECT_EQ(detail, reason);
        }
        EXPECT_FALSE(watchdog.fired()) << "a reader waited on the file";
    }
}

TEST(CallsFileLookedAtFirst, PlainFilesWithinTheBoundAreRead)
{
    QTemporaryDir dir;
    CallMeasurements::Values v;
    v[QStringLiteral("Startsample")] = 1000.0f;
    v[QStringLiteral("Sizesample")] = 500.0f;
    const std::vector<CallMeasurements> calls {
        CallMeasurements(v, 1, QString(), 0, 0, std::nullopt)};
    const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
    ASSERT_TRUE(callsfile::write(path, calls));
    // Through a link too, as a user's folder may hold one.
    const QString link = dir.filePath(QStringLiteral("link.qzCalls"));
    ASSERT_TRUE(QFile::link(path, link));
    for (const QString& p : {path, link}) {
        SCOPED_TRACE(p.toStdString());
        EXPECT_EQ(callsfile::refusalBeforeReading(p), QString());
        const auto read = callsfile::read(p);
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->calls.size(), 1u);
        EXPECT_EQ(read->calls[0].value(CallValue::Startsample), 1000.0f);
    }
    // A named pipe as the measurement table beside a calls file is not waited on either.
    ASSERT_EQ(
        ::mkfifo(
            QFile::encodeName(dir.filePath(QStringLiteral("night.ardilon2"))).constData(), 0644),
        0);
    testsupport::FileWaitWatchdog watchdog(
        dir.filePath(QStringLiteral("night.ardilon2")), kWatchdogSeconds);
    const auto forDocument = callsfile::readForCallsDocument(path);
    ASSERT_TRUE(forDocument.has_value());
    EXPECT_EQ(forDocument->calls.size(), 1u);
    EXPECT_FALSE(watchdog.fired());
    // A file that is not there is not there, in the system's words.
    EXPECT_FALSE(
        callsfile::refusalBeforeReading(dir.filePath(QStringLiteral("gone.qzCalls"))).isEmpty());
}
