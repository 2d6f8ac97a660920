#pragma once
// An X server and a window manager of the test process's own: Xvfb on a display number it picks
// itself (no other test shares it), 1600 × 1000, no network, and openbox on it with its settings in
// a folder of its own. Both end with this object, or with the test process should that die first.
// Started before the program's QApplication, which then runs on it through DISPLAY.

#include <sys/types.h>

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class PrivateDisplay {
public:
    PrivateDisplay() = default;
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Starts the server and the window manager and waits until the window manager runs (its
    // check window is set on the root window). False, with the reason in `error`, when either is
    // missing or does not come up.
    bool start(QString* error);
    // ":N", once started.
    QString display() const { return m_display; }

private:
    bool startOnce(QString* error);

    QTemporaryDir m_home;
    QString m_display;
    pid_t m_server = -1;
    pid_t m_windowManager = -1;
};

} // namespace testsupport
