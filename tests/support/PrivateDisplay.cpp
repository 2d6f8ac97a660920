#include "support/PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

// How long the server and the window manager may take to come up on a busy machine before the
// test counts them as missing.
constexpr auto kStartLimit = std::chrono::seconds(60);

// The process environment with `extra` ("NAME=value") put in place of any entries of those names.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra)
{
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced)
            entries.push_back(entry);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// Starts `argv` with `environment`; it ends when this process does. Every descriptor but standard
// input and output, error and `keepOpen` is closed in it. -1 when fork fails; a program that cannot
// be run exits with 127.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
    int keepOpen = -1)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : environment)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepOpen)
            close(fd);
    execvpe(args[0], args.data(), env.data());
    _exit(127);
}

void stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Whether `pid` has ended (it is reaped then).
bool ended(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

// Whether a window manager runs on `display`: it has set its check window on the root window, and
// after it the list of what it supports. A program that starts in between reads no list, and
// takes the window manager for one that draws no frames.
bool windowManagerRuns(const std::string& display)
{
    const std::string command
        = "DISPLAY=" + display + " xprop -root _NET_SUPPORTING_WM_CHECK _NET_SUPPORTED 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return false;
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, out))
        text += buffer;
    pclose(out);
    return text.find("window id") != std::string::npos
        && text.find("_NET_FRAME_EXTENTS") != std::string::npos;
}

} // namespace

PrivateDisplay::~PrivateDisplay()
{
    stop(m_windowManager);
    stop(m_server);
}

bool PrivateDisplay::startOnce(QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_home.isValid())
        return fail(QStringLiteral("no folder for the window manager's settings"));
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;

    // The server writes the number of the display it chose to the descriptor it is given.
    int numberPipe[2];
    if (pipe2(numberPipe, O_CLOEXEC) != 0)
        return fail(QStringLiteral("no pipe"));
    const int serverEnd = fcntl(numberPipe[1], F_DUPFD, 3); // without close-on-exec
    m_server = spawn({"Xvfb", "-displayfd", std::to_string(serverEnd), "-screen", "0",
                         "1600x1000x24", "-nolisten", "tcp"},
        environmentWith({}), serverEnd);
    close(serverEnd);
    close(numberPipe[1]);
    std::string number;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable {numberPipe[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0)
            break;
        char c = 0;
        if (read(numberPipe[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(numberPipe[0]);
    if (number.empty()) {
        stop(m_server);
        return fail(QStringLiteral("Xvfb did not start (is it installed?)"));
    }
    m_display = QStringLiteral(":") + QString::fromStdString(number);
    const std::string display = m_display.toStdString();

    const std::string home = m_home.path().toStdString();
    m_windowManager = spawn({"openbox", "--sm-disable"},
        environmentWith(
            {"DISPLAY=" + display, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data"}));
    // A server that has gone lost its display to another one started at the same moment: what
    // answers there is not ours.
    const auto serverGone = [this] {
        if (m_server > 0 && ended(m_server))
            m_server = -1;
        return m_server <= 0;
    };
    while (!windowManagerRuns(display) || serverGone()) {
        const bool gone = serverGone() || m_windowManager <= 0 || ended(m_windowManager);
        if (gone || std::chrono::steady_clock::now() > deadline) {
            if (gone)
                m_windowManager = -1;
            stop(m_windowManager);
            stop(m_server);
            return fail(QStringLiteral("openbox did not start on %1 (is it installed, and xprop?)")
                            .arg(m_display));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool PrivateDisplay::start(QString* error)
{
    // Test programs started together may race for a display number; a lost race is tried again.
    for (int attempt = 0;; ++attempt) {
        if (startOnce(error))
            return true;
        if (attempt == 4)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200 * (attempt + 1)));
    }
}

} // namespace testsupport
