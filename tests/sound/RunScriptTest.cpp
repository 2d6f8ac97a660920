// The launcher script: arguments given relative to the caller's folder reach the program as paths
// that still name the caller's files after the script has changed folder.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates or overwrites the file and closes it before changing the mode, so the text is on its way
// to disk before a shell can run it. The owner's execute bit is added to the permissions the file
// already has. An empty text gives an empty file, which is how the recordings are made.
bool writeScript(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    file.close();
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

} // namespace

TEST(RunScript, RelativeArgumentsBecomeAbsoluteBeforeTheFolderChanges)
{
    // A copy of the script beside stand-ins for the installer, the build tool and the program, the
    // last of which prints the arguments it was given, one a line.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString checkout = root.filePath(QStringLiteral("checkout"));
    const QString caller = root.filePath(QStringLiteral("recordings"));
    ASSERT_TRUE(QDir().mkpath(checkout + QStringLiteral("/scripts")));
    ASSERT_TRUE(QDir().mkpath(checkout + QStringLiteral("/build")));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("bin"))));
    ASSERT_TRUE(QDir().mkpath(caller + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SONVEXA_TEST_DATA "/../../run.sh"), checkout + QStringLiteral("/run.sh")));
    ASSERT_TRUE(QFile::setPermissions(checkout + QStringLiteral("/run.sh"),
                                      QFile::permissions(checkout + QStringLiteral("/run.sh")) | QFileDevice::ExeOwner));
    ASSERT_TRUE(writeScript(checkout + QStringLiteral("/scripts/install-deps"), "#!/bin/sh\nexit 0\n"));
    ASSERT_TRUE(writeScript(root.filePath(QStringLiteral("bin/cmake")), "#!/bin/sh\nexit 0\n"));
    ASSERT_TRUE(writeScript(checkout + QStringLiteral("/build/sonvexa"),
                            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"));
    ASSERT_TRUE(writeScript(caller + QStringLiteral("/recording.wav"), ""));
    ASSERT_TRUE(writeScript(caller + QStringLiteral("/sub/second.raw"), ""));

    QProcess process;
    process.setWorkingDirectory(caller);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The temporary bin folder goes first in PATH so that its cmake is found before an installed
    // one; the rest of PATH stays for the ordinary tools.
    env.insert(QStringLiteral("PATH"), root.filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    process.setProcessEnvironment(env);
    const QStringList arguments = {
        QStringLiteral("recording.wav"), QStringLiteral("sub/second.raw"), QStringLiteral("not-there.wav"),
        QStringLiteral("/abs/path.wav"), QStringLiteral("-platform"), QStringLiteral("offscreen"),
        QStringLiteral("name with spaces.flac"),
    };
    process.start(QStringLiteral("bash"), QStringList{checkout + QStringLiteral("/run.sh")} + arguments);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    // Neither "not-there.wav" nor "offscreen" exists in the caller's folder, yet the first becomes
    // absolute and the second, the value of -platform, stays as it was. Existence alone therefore
    // cannot decide which arguments are changed.
    const QStringList expected = {
        caller + QStringLiteral("/recording.wav"), caller + QStringLiteral("/sub/second.raw"),
        caller + QStringLiteral("/not-there.wav"), QStringLiteral("/abs/path.wav"), QStringLiteral("-platform"),
        QStringLiteral("offscreen"), caller + QStringLiteral("/name with spaces.flac"),
    };
    const QStringList got = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(got, expected);

    // Without arguments the program starts without any.
    process.start(QStringLiteral("bash"), QStringList{checkout + QStringLiteral("/run.sh")});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}
