// The program's command line, run as the program itself (offscreen): --help prints the usage and
// ends, an option the program does not know is refused with the usage, Qt's own options are still
// Qt's, and `--` lets a file whose name starts with a dash be opened.
#include "AppTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A folder for one run: the sound files, and the home and settings the program uses.
struct ProgramRun {
    QTemporaryDir dir;
    QProcess process;

    ProgramRun()
    {
        apptest::writeWave(
            dir.filePath(QStringLiteral("tone.wav")), 48000, 1, std::vector<float>(480, 0.25f));
        QFile::copy(
            dir.filePath(QStringLiteral("tone.wav")), dir.filePath(QStringLiteral("-x.wav")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        QDir(dir.path()).mkdir(QStringLiteral("home"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
    }
    ~ProgramRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // The documents the program has opened, newest first.
    QStringList opened() const
    {
        QSettings recent(dir.filePath(QStringLiteral("home/Sonvexa/SonvexaRecentDocuments.ini")),
            QSettings::IniFormat);
        return recent.value(QStringLiteral("RecentDocuments")).toStringList();
    }
};

} // namespace

TEST(NothingLostCommandLine, OptionsAreReadAndNeverOpenedAsFiles)
{
    enum class Outcome { Usage, Refused, Opens };
    struct Case {
        QStringList arguments;
        Outcome outcome;
        const char* opens = nullptr; // the file a window opens for
    };
    const Case cases[] = {
        {{"--help"}, Outcome::Usage},
        // Qt's own options stay Qt's, with one dash or two, before ours.
        {{"-platform", "offscreen", "--help"}, Outcome::Usage},
        {{"--style", "fusion", "--help"}, Outcome::Usage},
        {{"--open"}, Outcome::Refused},
        {{"tone.wav", "--help-me"}, Outcome::Refused},
        // A file with that name is there: it is still an option, and no option of ours.
        {{"-x.wav"}, Outcome::Refused},
        {{"-"}, Outcome::Refused},
        {{"--", "-x.wav"}, Outcome::Opens, "-x.wav"},
        {{"tone.wav"}, Outcome::Opens, "tone.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        ProgramRun run;
        run.process.start(QStringLiteral(SONVEXA_APP_BINARY), c.arguments);
        ASSERT_TRUE(run.process.waitForStarted());
        if (c.outcome == Outcome::Opens) {
            const QString path
                = QFileInfo(run.dir.filePath(QString::fromLatin1(c.opens))).absoluteFilePath();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return run.opened().contains(path)
                        || run.process.state() == QProcess::NotRunning;
                },
                60000));
            EXPECT_EQ(run.opened(), QStringList {path});
            EXPECT_EQ(run.process.state(), QProcess::Running)
                << run.process.readAllStandardError().toStdString();
            continue;
        }
        ASSERT_TRUE(run.process.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(run.process.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(run.process.readAllStandardError());
        const QString usage
            = QStringLiteral("Usage: sonvexa [--help] [Qt options] [--] [sound file ...]\n");
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
        if (c.outcome == Outcome::Usage) {
            EXPECT_EQ(run.process.exitCode(), 0);
            EXPECT_EQ(out, usage);
        } else {
            EXPECT_EQ(run.process.exitCode(), 2);
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
            EXPECT_TRUE(err.endsWith(usage)) << err.toStdString();
            EXPECT_TRUE(err.contains(QStringLiteral("\"%1\"").arg(c.arguments.last())))
                << err.toStdString();
        }
        // Nothing was opened.
        EXPECT_TRUE(run.opened().isEmpty());
    }
}
