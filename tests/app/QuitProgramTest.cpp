// The program itself on an X server: Ctrl+Q with one unchanged recording ends it with status 0, and
// with found calls it asks first. Runs where xvfb-run and xdotool are installed.
#include "AppTestSupport.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts the program on `WAV`, waits for its window, presses the keys and prints what happened:
// "ended <status>" when it ended by itself, otherwise what it shows.
const char* kScript = R"sh(
"$APP" "$WAV" >"$LOG" 2>&1 &
P=$!
windows() { xdotool search --onlyvisible --pid "$P" 2>/dev/null | wc -l; }
alive() { kill -0 "$P" 2>/dev/null; }
finish() { if alive; then kill "$P"; fi; wait "$P" 2>/dev/null; exit 0; }
W=$(timeout 60 xdotool search --sync --onlyvisible --name "$TITLE" | head -1)
if [ -z "$W" ]; then echo "no window"; finish; fi
sleep 0.5
xdotool windowfocus --sync "$W"
sleep 0.3
if [ "$MODE" = calls ]; then
  xdotool key --clearmodifiers ctrl+f
  # The search runs behind a sheet: wait until only the sound window has been left for a while.
  calm=0
  for i in $(seq 1 120); do
    sleep 0.25
    if [ "$(windows)" -eq 1 ]; then calm=$((calm + 1)); else calm=0; fi
    if [ $calm -ge 8 ] && [ $i -ge 8 ]; then break; fi
  done
  xdotool windowfocus --sync "$W"
  sleep 0.3
fi
xdotool key --clearmodifiers ctrl+q
for i in $(seq 1 50); do
  if ! alive; then wait "$P"; echo "ended $?"; exit 0; fi
  if [ "$MODE" = calls ] && [ "$(windows)" -ge 2 ]; then
    echo "asked"
    xdotool key --clearmodifiers Escape
    sleep 1
    if alive && [ "$(windows)" -eq 1 ]; then echo "cancelled"; fi
    finish
  fi
  sleep 0.1
done
echo "still running"
finish
)sh";

// The script sends the program's own stdout and stderr to the log file, so printed holds just the
// words the script echoes and can be compared exactly, while log serves as the explanation when a
// comparison fails.
struct Outcome {
    QString printed;
    QString log;
};

// Everything the script needs travels in environment variables, which it reads inside double
// quotes, so a path with spaces needs no escaping. The call blocks until the script is done.
Outcome runProgram(const QString& wave, const QString& mode)
{
    // Holds both the log and the settings, and is deleted on return, so the log has to be read
    // into the result before that.
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APP"), QStringLiteral(SONVEXA_APP_BINARY));
    env.insert(QStringLiteral("WAV"), wave);
    // The script finds the window by this text, so the window title must contain the file name.
    env.insert(QStringLiteral("TITLE"), QFileInfo(wave).fileName());
    env.insert(QStringLiteral("MODE"), mode);
    env.insert(QStringLiteral("LOG"), home.filePath(QStringLiteral("program.log")));
    // xdotool sees X windows only. With another platform plugin inherited from the environment,
    // the script would wait its 60 s and print "no window".
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path()); // a settings file of its own
    // In a build with AddressSanitizer, a leak reported at exit would change the exit status and
    // hide the 0 the test looks for.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xvfb-run"),
        {QStringLiteral("-a"), QStringLiteral("sh"), QStringLiteral("-c"),
            QString::fromUtf8(kScript)});
    // Longer than the script's own limits together: 60 s for the window, 120 × 0.25 s for the
    // search and 50 × 0.1 s for the end, about 95 s plus the short sleeps.
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
    }
    return {QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
        QString::fromUtf8(apptest::readBytes(home.filePath(QStringLiteral("program.log"))))};
}

bool haveXTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

} // namespace

TEST(QuitProgram, CtrlQEndsAnUnchangedDocumentWithStatusZeroAndAsksAboutFoundCalls)
{
    if (!haveXTools())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    QTemporaryDir dir;
    const int rate = 500000;
    std::vector<float> samples = testsupport::noise(rate / 2, 0.003f, 5); // 0.5 s
    for (double onset : {0.1, 0.3})
        testsupport::addSweep(samples, rate, onset, 0.005, 80000, 40000, 0.4f);
    const QString wave = dir.filePath(QStringLiteral("quitting.wav"));
    apptest::writeWave(wave, rate, 1, samples);

    const Outcome unchanged = runProgram(wave, QStringLiteral("plain"));
    // Each way through the script echoes a line, so empty output means that it never got that far.
    // The second run has no such way out: by then a server has started once.
    if (unchanged.printed.isEmpty())
        GTEST_SKIP() << "no X server could be started";
    EXPECT_EQ(unchanged.printed, QStringLiteral("ended 0")) << unchanged.log.toStdString();

    // "cancelled" is printed only if, one second after Escape, the program still runs and a single
    // window is left.
    const Outcome withCalls = runProgram(wave, QStringLiteral("calls"));
    EXPECT_EQ(withCalls.printed, QStringLiteral("asked\ncancelled")) << withCalls.log.toStdString();
}
