#pragma once
// Waiting for the program's windows as a user sees them. A window is found among the shown
// top-level windows, the way a window manager lists them (QApplication::topLevelWidgets()), not
// only as the active modal widget: an offscreen or busy window system may not have activated a
// dialog yet, and a wait on that alone never ends. Every wait has a deadline that ends it with a
// failure naming what did not appear. Window test programs only (needs QApplication).

#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

#include <dlfcn.h>

namespace testsupport {

// The shown top-level windows of type T.
template <class T = QWidget> QList<T*> shownWindows()
{
    QList<T*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            found << t;
    return found;
}

// Watches, while it lives, for a top-level window of type T that was not shown when the watch
// began, and runs `act` on the first one once; it also acts from inside the event loop of a
// dialog's exec(). When none appears within `timeoutMs` the test fails with "<what> did not
// appear"; when the dialog `act` answered is still open then (an answer it did not take), with
// "<what> stayed open after it was answered". Either way every dialog shown since the watch began
// is rejected, so that a modal wait ends and the test goes on to its end.
template <class T> class WindowWatch {
public:
    WindowWatch(QString what, std::function<void(T&)> act, int timeoutMs = 20000)
        : m_what(std::move(what))
        , m_act(std::move(act))
    {
        for (QWidget* w : shownWindows())
            m_shownBefore << w;
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
        m_timer.start();
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, &m_deadline, [this] { expire(); });
        m_deadline.start(timeoutMs);
    }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // Whether `act` ran.
    bool done() const { return m_done; }
    // Runs the event loop until `act` ran (true) or the deadline passed (false, the test failed).
    bool wait()
    {
        while (!m_done && m_deadline.isActive())
            QTest::qWait(10);
        return m_done;
    }

private:
    bool wasShownBefore(QWidget* w) const
    {
        for (const QPointer<QWidget>& p : m_shownBefore)
            if (p && p.data() == w)
                return true;
        return false;
    }
    void poll()
    {
        if (m_done)
            return;
        for (T* window : shownWindows<T>()) {
            if (wasShownBefore(window))
                continue;
            m_done = true;
            m_timer.stop();
            // The deadline runs on: an answer the dialog does not take leaves its exec() waiting.
            m_answered = qobject_cast<QDialog*>(window);
            m_act(*window);
            return;
        }
    }
    void expire()
    {
        m_timer.stop();
        if (!m_done)
            ADD_FAILURE() << m_what.toStdString() << " did not appear";
        else if (m_answered && m_answered->isVisible())
            ADD_FAILURE() << m_what.toStdString() << " stayed open after it was answered";
        else
            return;
        QList<QDialog*> shown = shownWindows<QDialog>();
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal && !shown.contains(modal))
            shown << modal;
        for (QDialog* dialog : shown)
            if (!wasShownBefore(dialog))
                dialog->reject();
    }

    QString m_what;
    std::function<void(T&)> m_act;
    QList<QPointer<QWidget>> m_shownBefore;
    QPointer<QDialog> m_answered;
    QTimer m_timer;
    QTimer m_deadline;
    bool m_done = false;
};

// Runs `answer` on the next message box shown during the test, also from inside the box's own
// exec(); the watch ends with that box, with the test, or after `timeoutMs` without a box.
inline void onNextMessageBox(std::function<void(QMessageBox&)> answer, int timeoutMs = 20000)
{
    auto* watch = new QTimer(testScope());
    QObject::connect(watch, &QTimer::timeout, watch,
        [watch, answer = std::move(answer), deadline = QDeadlineTimer(timeoutMs)] {
            const QList<QMessageBox*> boxes = shownWindows<QMessageBox>();
            if (boxes.isEmpty() && !deadline.hasExpired())
                return;
            watch->stop();
            watch->deleteLater();
            if (!boxes.isEmpty())
                answer(*boxes.last());
        });
    watch->start(10);
}

// Waits until the keyboard focus is in `window`, which the window system activates a moment after
// it was shown (keys sent before would go to the window behind it); whether it came.
inline bool waitForKeyboard(QWidget& window, int timeoutMs = 10000)
{
    return QTest::qWaitFor(
        [&window] {
            QWidget* focus = QApplication::focusWidget();
            return focus && focus->window() == &window;
        },
        timeoutMs);
}

// Answers a file dialog as a user does: once it has the keyboard, `path` is typed over what its
// file name field holds, then Return is pressed (again when a completion list the typing opened
// took the key). QFileDialog::selectFile() is no answer: it leaves a focused field as it was.
// Whether the dialog took the answer; if it did not get the keyboard, the test fails and the
// dialog is rejected.
inline bool typeIntoFileDialog(QFileDialog& dialog, const QString& path)
{
    // A message shown over the dialog and answered leaves no window active offscreen, where a
    // window manager gives the keyboard back to the dialog below and a user would click into it.
    const bool focused = QTest::qWaitFor(
        [&dialog] {
            QWidget* focus = QApplication::focusWidget();
            if (focus && focus->window() == &dialog)
                return true;
            if (!QApplication::activeWindow() && QApplication::activeModalWidget() == &dialog
                && dialog.isVisible())
                dialog.activateWindow();
            return false;
        },
        10000);
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!focused || !field) {
        ADD_FAILURE() << "the file dialog has no keyboard focus or no file name field";
        dialog.reject();
        return false;
    }
    if (QApplication::focusWidget() != field)
        QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, path);
    // On a busy machine the name's completion list may come up and take a Return: press again,
    // as a user would, once the dialog has had its turn (the deadline only ends a hang).
    QDeadlineTimer deadline(20000);
    while (dialog.isVisible() && !deadline.hasExpired()) {
        QTest::keyClick(field, Qt::Key_Return);
        (void)QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, 50);
    }
    return !dialog.isVisible();
}

// Runs `run`, which may wait in a dialog's event loop, while a WindowWatch acts on the window of
// type T it brings up; whether the window came up and was acted on (the test failed otherwise).
template <class T>
bool actOnWindowDuring(const QString& what, const std::function<void()>& run,
    std::function<void(T&)> act, int timeoutMs = 20000)
{
    WindowWatch<T> watch(what, std::move(act), timeoutMs);
    run();
    return watch.wait();
}

// Answers the message boxes that appear while it lives, in turn with `buttons` (the last one
// again when they run out), and keeps their texts and informative texts.
struct MessageBoxAnswers {
    explicit MessageBoxAnswers(QList<QMessageBox::StandardButton> buttons)
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this, buttons]() {
            QMessageBox* box = nullptr;
            for (QMessageBox* shown : shownWindows<QMessageBox>())
                if (!shown->property("answered").toBool())
                    box = shown;
            if (!box)
                return;
            box->setProperty("answered", true);
            const auto button = buttons.value(asked.size(), buttons.last());
            asked << box->text();
            details << box->informativeText();
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->accept();
        });
        timer.start(5);
    }
    QTimer timer;
    QStringList asked;
    QStringList details;
};

// What runApplication returns when the loop did not end by itself.
inline constexpr int kLoopNeverEnded = 99;

// Runs the application's event loop, as the program does, starting `step` on its first turn; a
// loop that a quit has not ended after `timeoutMs` is ended with kLoopNeverEnded.
inline int runApplication(const std::function<void()>& step, int timeoutMs = 20000)
{
    QTimer::singleShot(0, qApp, step);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(
        &watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(kLoopNeverEnded); });
    watchdog.start(timeoutMs);
    return QApplication::exec();
}

// The window system's close request, as a title bar's close button makes it, delivered the way the
// platform plug-in delivers it: QWidget::close() would pass where the real button does not (a
// dialog over the window holds it back). Whether it could be sent.
inline bool pressCloseButton(QWidget& window)
{
    using Handler = bool (*)(QWindow*);
    static const auto handler = reinterpret_cast<Handler>(dlsym(RTLD_DEFAULT,
        "_ZN22QWindowSystemInterface16handleCloseEventINS_19SynchronousDeliveryEEEbP7QWindow"));
    if (!handler || !window.windowHandle())
        return false;
    handler(window.windowHandle());
    return true;
}

} // namespace testsupport
