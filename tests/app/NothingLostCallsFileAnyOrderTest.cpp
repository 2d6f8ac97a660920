// Every order of the user's commands and another program's changes of a calls file, played from a
// fixed seed on real windows: Save Calls, Save As, Ctrl+S, a cut or a paste, Delete of a call,
// Ctrl+F, close and quit, the calls window on the same file, and another program's rename over
// the file, rewrite in place, write in pieces and deletion, some of them while a save of the calls
// waits at a gate; each question answered as the seed says. After every step and at the end:
// - every sheet and wait ends once the questions on show are answered, and a quit with all its
//   questions answered ends the program;
// - each calls file holds the other program's last bytes, or calls that lie on the recording
//   beside it as that recording is on disk (never calls moved by edits not saved with it);
// - a Save Calls is written, or a question or a message says why;
// - another program's calls file is replaced only after a Replace answered about that file (or
//   once the window has read it);
// - every call the window showed when Save Calls was asked is in the file it wrote, on the same
//   call of the recording beside that file;
// - a close or quit with calls that differ from the calls file beside the recording asks;
// - a change another program makes to the calls file of the window's name is seen: the window
//   asks about it or shows its calls;
// - no question calls the program's own write a change by another program or another window;
// - no key or menu click reaches a window under a window-modal dialog, as none can by hand.
// What is expected comes from the files read back, never from the window: every sample of the
// recording says where it stood in the first recording, so that a call read from a calls file can
// be looked up on the recording beside it as written. The calls the window shows are taken as the
// user sees them (where they lie on its sound), never its own bookkeeping of what was saved.
//
// SONVEXA_ANY_ORDER_SEEDS (a range "100-400" or a list "3,17,40") plays other seeds than the
// fixed ones (scripts/any-order-seeds).
#include "AnsweringUser.h"
#include "AnyOrderSteps.h"
#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "calls/CallsFileGuard.h"
#include "calls/SettlingFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/QZCallsDocument.h"
#include "framework/ProgressController.h"
#include "sound/AtomicFile.h"
#include "sound/SettingsStore.h"
#include "support/CallsFileGates.h"
#include "tools/SoundEditCommands.h"
#include "tools/ToolActions.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

using anyorder::Move;
using anyorder::Step;

namespace {

constexpr int kRate = 250000;
constexpr int kSamples = 20000;
constexpr int kTenth = kSamples / 10;
// Where the calls start in the first recording: no two a multiple of a tenth apart, so that a call
// moved by a cut or a paste never lands on the start of another.
const std::set<int> kStarts = {1111, 4567, 8123, 11789, 15431};

// A step that waits longer than this has hung (only a hang gets near it).
constexpr int kHangMs = 30000;
// What the loop returns when the driver ended it (a quit returns 0).
constexpr int kDriverDone = 7;

// Sample i of the first recording: a value that names i, kept exactly by 16-bit samples.
float firstValue(int i)
{
    return float((i - kSamples / 2) * 3) / 32767.0f;
}

// Where a sample read back from a recording stood in the first one; none for a value that no
// sample of it had.
std::optional<int> firstIndexOf(float value)
{
    const long k = std::lround(double(value) * 32768.0);
    if (k % 3 != 0)
        return std::nullopt;
    const long i = k / 3 + kSamples / 2;
    if (i < 0 || i >= kSamples)
        return std::nullopt;
    return int(i);
}

std::vector<float> samplesOf(const QString& wavePath)
{
    auto loaded = SoundContainer::load(wavePath);
    if (!std::holds_alternative<SoundContainer>(loaded))
        return {};
    const std::span<const float> channel = std::get<SoundContainer>(loaded).channel(0);
    return {channel.begin(), channel.end()};
}

// Where the calls start in the first recording, looked up on `samples`, the recording they lie on
// (-1 for a call on no sample of it).
std::set<int> firstStartsOf(
    const std::vector<CallMeasurements>& calls, std::span<const float> samples)
{
    std::set<int> starts;
    for (const CallMeasurements& call : calls) {
        const auto at = int64_t(std::floor(call.value(CallValue::Startsample)));
        const std::optional<int> first = at >= 0 && at < int64_t(samples.size())
            ? firstIndexOf(samples[size_t(at)])
            : std::nullopt;
        starts.insert(first ? *first : -1);
    }
    return starts;
}

// The calls' starts of the first recording that `samples` still hold.
std::set<int> startsKeptIn(std::span<const float> samples)
{
    std::set<int> kept;
    for (float value : samples)
        if (const std::optional<int> first = firstIndexOf(value); first && kStarts.count(*first))
            kept.insert(*first);
    return kept;
}

std::set<int> intersection(const std::set<int>& a, const std::set<int>& b)
{
    std::set<int> both;
    std::set_intersection(
        a.begin(), a.end(), b.begin(), b.end(), std::inserter(both, both.begin()));
    return both;
}

QString listed(const std::set<int>& starts)
{
    QStringList texts;
    for (int start : starts)
        texts << QString::number(start);
    return QStringLiteral("{") + texts.join(QStringLiteral(", ")) + QStringLiteral("}");
}

// The file named in a message's text between “ and ”, if any.
QString fileNamedIn(const QString& text)
{
    const qsizetype open = text.indexOf(u'“');
    const qsizetype close = text.indexOf(u'”', open + 1);
    if (open < 0 || close < 0)
        return {};
    return text.mid(open + 1, close - open - 1);
}

// The shown modal dialog that keeps the keys and clicks of `window` from it, as the window system
// does: an application-modal one, or a window-modal one over `window` or over a window it lies
// on.
QWidget* modalOver(const QWidget* window)
{
    if (!window)
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == window || !w->isVisible() || w->windowModality() == Qt::NonModal)
            continue;
        if (w->windowModality() == Qt::ApplicationModal || !w->parentWidget())
            return w;
        for (QWidget* below = w->parentWidget()->window(); below;
             below = below->parentWidget() ? below->parentWidget()->window() : nullptr)
            if (below == window)
                return w;
    }
    return nullptr;
}

QString titleOf(QWidget* window)
{
    if (auto* box = qobject_cast<QMessageBox*>(window))
        return box->text();
    if (auto* sheet = qobject_cast<ProgressController*>(window))
        return sheet->message();
    return window->windowTitle();
}

// The file's identity and times: a write renames other bytes in, which changes them.
QString stampOf(const QString& path)
{
    const CallsFileGuard::Version v = CallsFileGuard::statOf(path);
    if (!v.exists)
        return QStringLiteral("none");
    return QStringLiteral("%1:%2:%3:%4")
        .arg(v.inode)
        .arg(v.size)
        .arg(v.modifiedNs)
        .arg(v.statusChangedNs);
}

QString describeShown()
{
    QStringList shown;
    for (QDialog* dialog : testsupport::shownWindows<QDialog>()) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            shown << QStringLiteral("message “%1”").arg(box->text());
        else if (qobject_cast<ProgressController*>(dialog))
            shown << QStringLiteral("sheet “%1”")
                         .arg(dialog->findChild<QLabel*>() ? dialog->findChild<QLabel*>()->text()
                                                           : QString());
        else
            shown << QStringLiteral("dialog “%1”").arg(dialog->windowTitle());
    }
    return shown.isEmpty() ? QStringLiteral("nothing shown") : shown.join(QStringLiteral(", "));
}

// A save of a sound that writes only once let go, with the recording already written.
class HeldSoundWrite {
public:
    HeldSoundWrite()
    {
        soundOperations().write
            = [state = m_state, write = soundOperations().write](const SoundContainer& sound,
                  const QString& path, FileTypes type, std::optional<double> rate, QString* error,
                  const QString& metadataFrom, const std::atomic<bool>* cancel) {
                  const bool written = write
                      ? write(sound, path, type, rate, error, metadataFrom, cancel)
                      : sound.write(path, type, rate, error, metadataFrom, cancel);
                  std::unique_lock lock(state->mutex);
                  if (state->holds) {
                      ++state->waiting;
                      // Let go by the test, or after a minute, so that a test that forgets fails.
                      state->changed.wait_for(
                          lock, std::chrono::seconds(60), [&state] { return !state->holds; });
                      --state->waiting;
                  }
                  return written;
              };
    }
    ~HeldSoundWrite() { release(); }
    HeldSoundWrite(const HeldSoundWrite&) = delete;
    HeldSoundWrite& operator=(const HeldSoundWrite&) = delete;
    void hold()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->holds = true;
    }
    bool waiting() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->waiting > 0;
    }
    void release()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->holds = false;
        }
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool holds = false;
        int waiting = 0;
    };
    apptest::ScopedSoundOperations m_restored;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// One seed's run: the steps drawn from it, played through the event loop by a timer, so that a
// step that waits in a sheet's or a question's loop does not stop the steps that follow it.
class AnyOrderRun {
public:
    explicit AnyOrderRun(anyorder::Seed seed)
        : m_seed(seed.seed)
        , m_answers(seed.seed * 2654435761u + 1)
        , m_steps(anyorder::drawSteps(seed.seed, seed.draw))
    {
        m_night = m_dir.filePath(QStringLiteral("night.wav"));
        std::vector<float> samples(kSamples);
        for (int i = 0; i < kSamples; ++i)
            samples[size_t(i)] = firstValue(i);
        apptest::writeWave(m_night, kRate, 1, samples);
        std::vector<CallMeasurements> calls;
        int number = 1;
        for (int start : kStarts)
            calls.push_back(apptest::makeCall(number++, float(start)));
        apptest::writeBytes(callsPathOf(m_night), callsfile::encode(calls));
        // The window reads these bytes as it opens: the same bytes written again are no change.
        m_knownBytes[callsPathOf(m_night)] = callsfile::encode(calls);
        m_recording = m_night;
        QApplication::clipboard()->clear();
        m_user.answer = [this](QMessageBox& box) { return answer(box); };
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] { poll(); });
    }
    ~AnyOrderRun()
    {
        m_user.timer.stop();
        m_poll.stop();
        releaseGates();
        if (m_callsWindow) {
            m_callsWindow->setEdited(false);
            m_callsWindow->close();
        }
        if (m_delegate) {
            for (SoundDocument* doc : m_delegate->docController()->documents()) {
                doc->setEdited(false);
                doc->setCallMeasures(std::nullopt);
                doc->close();
            }
            apptest::processQueued();
        }
    }
    AnyOrderRun(const AnyOrderRun&) = delete;
    AnyOrderRun& operator=(const AnyOrderRun&) = delete;

    void play()
    {
        // The edit commands (Ctrl+X, Ctrl+V) as the program registers them at start.
        soundtools::registerToolActions();
        soundediting::registerEditActions();
        m_delegate = std::make_unique<AppDelegate>(SettingsStore::standard());
        m_delegate->applicationDidFinishLaunching({m_night});
        const int status = testsupport::runApplication(
            [this] {
                m_stepTime.start();
                m_runTime.start();
                then(
                    QStringLiteral("open night.wav"), [this] { return loaded(); }, [] {});
                m_poll.start(5);
            },
            10 * 60 * 1000);
        m_poll.stop();
        if (status == 0) {
            // The program quit: what it wrote on the way out is checked too.
            if (!m_quitAsked)
                fail(QStringLiteral("the program ended without a quit"));
            apptest::processQueued();
            checkFiles(QStringLiteral("the quit"));
            checkCloseAsked(QStringLiteral("the quit"), true);
        } else if (status != kDriverDone) {
            fail(QStringLiteral("the run did not end (loop status %1)").arg(status));
        }
        if (m_failures.isEmpty() && qEnvironmentVariableIsSet("SONVEXA_ANY_ORDER_LOG"))
            std::cout << "seed " << m_seed << ": " << anyorder::describe(m_steps).toStdString()
                      << "\n  " << m_log.join(QStringLiteral("\n  ")).toStdString() << '\n';
        // A failure of the waits for the program's windows is told with the steps too.
        if (!m_failures.isEmpty() || ::testing::Test::HasFailure())
            ADD_FAILURE() << "seed " << m_seed << ":\n  " << m_failures.join(u'\n').toStdString()
                          << "\nsteps drawn: " << anyorder::describe(m_steps).toStdString()
                          << "\nwhat happened:\n  "
                          << m_log.join(QStringLiteral("\n  ")).toStdString();
    }

private:
    struct Task {
        QString name;
        std::function<bool()> ready; // empty: at once
        std::function<void()> run;
    };

    // --- Playing ------------------------------------------------------------------------------

    void poll()
    {
        if (m_done)
            return;
        if (m_delegate)
            watchShownCalls();
        if (m_aborting) {
            unstick();
            if (m_running == 0 || m_stepTime.elapsed() > 20000)
                end();
            return;
        }
        // A user typing a name into a file dialog does nothing else until it is typed: a step
        // that waited for that dialog from within the typing would wait for itself.
        if (m_typingName)
            return;
        if (m_tasks.empty()) {
            if (m_running > 0)
                return;
            if (m_next >= m_steps.size()) {
                end();
                return;
            }
            plan(m_steps[m_next++]);
            m_stepTime.restart();
            return;
        }
        Task& head = m_tasks.front();
        if (head.ready && !head.ready()) {
            if (m_stepTime.elapsed() > kHangMs)
                hang(head.name.isEmpty() ? QStringLiteral("the step to end") : head.name);
            return;
        }
        Task task = std::move(head);
        m_tasks.pop_front();
        m_stepTime.restart();
        if (!task.name.isEmpty())
            m_log << task.name
                    + (qEnvironmentVariableIsSet("SONVEXA_ANY_ORDER_TIMES")
                            ? QStringLiteral(" [%1 ms]").arg(m_runTime.elapsed())
                            : QString());
        ++m_running;
        // A turn of its own: a task that waits in a dialog's loop leaves this timer running.
        QTimer::singleShot(0, &m_poll, [this, run = std::move(task.run)] {
            run();
            --m_running;
        });
    }

    void then(QString name, std::function<bool()> ready, std::function<void()> run)
    {
        m_tasks.push_back({std::move(name), std::move(ready), std::move(run)});
    }

    void end()
    {
        m_done = true;
        m_poll.stop();
        QCoreApplication::exit(kDriverDone);
    }

    void fail(const QString& what)
    {
        m_failures << what;
        m_log << QStringLiteral("FAILED: ") + what;
    }

    void hang(const QString& waitingFor)
    {
        fail(QStringLiteral("a wait never ended (%1 s waiting for “%2”): %3; %4")
                 .arg(kHangMs / 1000)
                 .arg(waitingFor, describeShown(), describeDocument()));
        m_aborting = true;
        m_tasks.clear();
        m_stepTime.restart();
    }

    // After a hang: every gate let go and every sheet cancelled, so that the loops end.
    void unstick()
    {
        releaseGates();
        for (QDialog* dialog : testsupport::shownWindows<QDialog>()) {
            if (auto* sheet = qobject_cast<ProgressController*>(dialog)) {
                if (sheet->cancelButton() && !sheet->property("cancelled").toBool()) {
                    sheet->setProperty("cancelled", true);
                    sheet->cancelButton()->click();
                }
            } else if (!qobject_cast<QMessageBox*>(dialog)) {
                dialog->reject();
            }
        }
    }

    void releaseGates()
    {
        if (m_compareGate)
            m_compareGate->release();
        if (m_checkGate)
            m_checkGate->release();
        m_soundWrite.release();
    }

    // --- The program as the user sees it --------------------------------------------------------

    SoundDocument* document() const
    {
        if (!m_delegate)
            return nullptr;
        const QList<SoundDocument*> documents = m_delegate->docController()->documents();
        return documents.isEmpty() ? nullptr : documents.first();
    }

    static QString callsPathOf(const QString& recording)
    {
        const QFileInfo info(recording);
        return info.dir().filePath(info.completeBaseName() + QStringLiteral(".qzCalls"));
    }

    QString name(const QString& path) const { return QFileInfo(path).fileName(); }

    // Nothing runs, waits or asks: the window is as the user left it.
    bool still() const
    {
        if (m_running > 0 || !testsupport::shownWindows<QDialog>().isEmpty())
            return false;
        if (m_callsWindow && m_callsWindow->isWorking())
            return false;
        for (SoundDocument* doc : m_delegate->docController()->documents()) {
            CompanionFiles& files = doc->companionFiles();
            if (doc->isWorking() || files.isWritingCalls() || files.callsFileGuard().isChecking()
                || files.callsFileSettling().isLooking()
                || files.callsFileSettling().isWaitingUntilStill() || doc->isAskingAboutCallsFile()
                || files.isComparingCalls() || doc->isReadingCallsFile())
                return false;
        }
        return true;
    }

    QString describeDocument() const
    {
        SoundDocument* doc = document();
        if (!doc)
            return QStringLiteral("no window open");
        CompanionFiles& files = doc->companionFiles();
        return QStringLiteral(
            "%1: working %2, writing calls %3, checking %4, looking %5, asking %6")
            .arg(name(doc->filePath()))
            .arg(doc->isWorking())
            .arg(files.isWritingCalls())
            .arg(files.callsFileGuard().isChecking())
            .arg(files.callsFileSettling().isLooking()
                || files.callsFileSettling().isWaitingUntilStill())
            .arg(doc->isAskingAboutCallsFile());
    }

    // The calls the window shows, by where they start in the first recording (looked up on the
    // sound it shows), and the calls' starts that sound still holds; none without a window.
    struct Shown {
        std::set<int> calls;
        std::set<int> kept;
    };
    std::optional<Shown> shown() const
    {
        SoundDocument* doc = document();
        if (!doc || !doc->mySoundContainer())
            return std::nullopt;
        const std::span<const float> samples = doc->mySoundContainer()->channel(0);
        Shown seen;
        if (doc->callMeasures())
            seen.calls = firstStartsOf(*doc->callMeasures(), samples);
        seen.kept = startsKeptIn(samples);
        return seen;
    }

    // The calls of a calls file by where they start in the first recording, looked up on the
    // recording beside it on disk; none when it is missing or does not read.
    std::optional<std::set<int>> callsOnDisk(const QString& callsPath) const
    {
        if (!QFileInfo::exists(callsPath))
            return std::nullopt;
        const auto read = callsfile::read(callsPath);
        if (!read)
            return std::nullopt;
        const QFileInfo info(callsPath);
        const QString recording
            = info.dir().filePath(info.completeBaseName() + QStringLiteral(".wav"));
        return firstStartsOf(read->calls, samplesOf(recording));
    }

    // Each change of the calls the window shows: once they are another program's calls of its
    // file, the window has read that file.
    void watchShownCalls()
    {
        SoundDocument* doc = document();
        if (!doc || doc == m_shownWatched)
            return;
        m_shownWatched = doc;
        QObject::connect(doc, &SoundDocument::callsChanged, &m_poll, [this] { shownChanged(); });
    }
    void shownChanged()
    {
        SoundDocument* doc = document();
        const std::optional<Shown> now = shown();
        if (!doc || !now)
            return;
        const QString path = callsPathOf(doc->filePath());
        if (m_sighting && m_sighting->path == path
            && now->calls == intersection(m_sighting->theirs, now->kept))
            m_sighting.reset();
        const auto theirs = m_theirLast.find(path);
        if (m_unread.count(path) && theirs != m_theirLast.end() && theirs->second
            && bytesOnDisk(path) == theirs->second) {
            const std::optional<std::set<int>> onDisk = callsOnDisk(path);
            if (onDisk && !now->calls.empty() && now->calls == intersection(*onDisk, now->kept)) {
                m_unread.erase(path);
                m_knownBytes[path] = *theirs->second;
            }
        }
    }

    // Whether a gate of the driver holds work the window waits for: what blocks the window then
    // ends only once the driver lets it go.
    bool heldByDriver() const
    {
        return (m_compareHeld && m_compareGate && m_compareGate->reached())
            || (m_checkHeld && m_checkGate && m_checkGate->reached()) || m_soundWrite.waiting();
    }

    // Waits while a modal dialog keeps the user's keys and clicks from `window` (a question is
    // answered meanwhile, a sheet ends with its work); whether the window takes them. One blocked
    // by work the driver holds at a gate takes nothing: the key or click goes nowhere.
    bool reachable(const QPointer<QWidget>& window, const QString& what)
    {
        if (QWidget* modal = window ? modalOver(window) : nullptr)
            m_log << QStringLiteral("  (%1 waits: the window is under “%2”)").arg(what, titleOf(modal));
        // Questions and file dialogs are answered whatever the driver holds.
        (void)QTest::qWaitFor(
            [&] {
                QWidget* modal = window ? modalOver(window) : nullptr;
                return !modal
                    || (heldByDriver() && !qobject_cast<QMessageBox*>(modal)
                        && !qobject_cast<QFileDialog*>(modal));
            },
            kHangMs);
        // A window that has closed (hidden, not yet deleted) takes no key.
        if (!window || !window->isVisible())
            return false;
        if (QWidget* modal = modalOver(window)) {
            m_log << QStringLiteral("  (%1 goes nowhere: the window is under “%2”)")
                         .arg(what, titleOf(modal));
            return false;
        }
        return true;
    }

    // The key pressed in the window, as a user presses it: at the widget with the keyboard's
    // focus, never under a window-modal dialog.
    // Whether the key was pressed.
    bool press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        SoundDocument* doc = document();
        if (!doc)
            return false;
        return pressIn(doc->window(), key, modifiers);
    }

    bool pressIn(QWidget* target, int key, Qt::KeyboardModifiers modifiers = {})
    {
        const QPointer<QWidget> window(target);
        const QString what = QKeySequence(int(modifiers) | key).toString();
        // Giving the window the keyboard turns the event loop: a question may come meanwhile.
        for (int tries = 0; tries < 100; ++tries) {
            if (!reachable(window, what))
                return false;
            QWidget* focus = apptest::keyboardFocus(*window);
            if (!window || !focus) {
                m_log << QStringLiteral("  (%1 goes nowhere: the window went)").arg(what);
                return false;
            }
            if (modalOver(window))
                continue;
            QTest::keyClick(focus, Qt::Key(key), modifiers);
            return true;
        }
        m_log << QStringLiteral("  (%1 goes nowhere: questions kept coming)").arg(what);
        return false;
    }

    // Runs the menu command as a click on it does; false (and nothing done) when it is disabled.
    bool choose(MainMenu::Command command)
    {
        SoundDocument* doc = document();
        if (!doc)
            return false;
        const QPointer<SoundDocument> alive(doc);
        if (!reachable(doc->window(), QStringLiteral("the menu command")) || !alive)
            return false;
        MainMenu* menu = doc->windowController()->mainMenu();
        menu->validate();
        QAction* action = menu->action(command);
        if (!action->isEnabled()) {
            m_log << QStringLiteral("  (disabled)");
            return false;
        }
        action->trigger();
        return true;
    }

    // Answers as the seed says, with one of the buttons the question has.
    std::optional<QMessageBox::StandardButton> answer(QMessageBox& box)
    {
        QList<QMessageBox::StandardButton> buttons;
        for (uint bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
            if (box.standardButtons() & bit)
                buttons << QMessageBox::StandardButton(bit);
        const QMessageBox::StandardButton chosen
            = buttons.isEmpty() ? QMessageBox::Ok : buttons[int(m_answers() % buttons.size())];
        const QAbstractButton* button = box.button(chosen);
        m_log << QStringLiteral("  asked “%1” → %2")
                     .arg(box.text(), button ? button->text().remove(u'&') : QStringLiteral("OK"));
        ++m_asked;
        if (chosen == QMessageBox::Cancel)
            m_cancelled = true;
        const QString text = box.text();
        const QString named = fileNamedIn(text);
        const QString path = named.isEmpty() ? QString() : m_dir.filePath(named);
        // Only another program's change is told as one, and only the calls window is another
        // window that writes calls files.
        if (text.contains(QLatin1String("another program"))
            && (path.isEmpty() || !m_theirsOnDisk.count(path)))
            fail(QStringLiteral("asked as if another program changed the file, though the "
                                "program wrote it last: “%1”")
                     .arg(text));
        if (text.contains(QLatin1String("another window"))
            && (path.isEmpty() || !m_savedInCallsWindow.count(path)))
            fail(QStringLiteral("asked as if another window changed the file, though no other "
                                "window wrote it: “%1”")
                     .arg(text));
        if (!path.isEmpty()) {
            // The window has seen their change: it asks about that file.
            if (m_sighting && m_sighting->path == path)
                m_sighting.reset();
            // Their file may be replaced once the user said Replace, or once the window read it.
            const bool yes = chosen == QMessageBox::Yes;
            if (yes && text.contains(QLatin1String("replace it")))
                m_unread.erase(path);
            if (yes && text.contains(QLatin1String("read it?")))
                readBy(path);
            // Calls of the file it read left out: the window has read it.
            if (text.contains(QLatin1String("left out.")) && !m_savedInCallsWindow.count(path))
                readBy(path);
            if (text.contains(QLatin1String("were not taken in")) && m_theirsOnDisk.count(path)
                && m_theirLast[path])
                m_unread.insert(path);
        }
        return chosen;
    }

    // --- What the other program does -------------------------------------------------------------

    // Their calls: some of the first calls, where they lie on the recording as it is on disk now.
    QByteArray theirCalls(int which) const { return theirCalls(which, samplesOf(m_recording)); }

    // Their calls where they lie on `samples`.
    static QByteArray theirCalls(int which, std::span<const float> samples)
    {
        std::vector<CallMeasurements> calls;
        int number = 1;
        int bit = 0;
        for (int start : kStarts) {
            if ((which >> bit++) & 1)
                continue;
            for (size_t i = 0; i < samples.size(); ++i)
                if (firstIndexOf(samples[i]) == start) {
                    calls.push_back(apptest::makeCall(number++, float(i)));
                    break;
                }
        }
        return callsfile::encode(calls);
    }

    // Their calls by where they start in the first recording.
    std::set<int> theirStarts(int which) const
    {
        std::set<int> starts;
        int bit = 0;
        for (int start : kStarts)
            if (!((which >> bit++) & 1))
                starts.insert(start);
        return intersection(starts, startsKeptIn(samplesOf(m_recording)));
    }

    // Their change of `path` (none: they deleted it), made over `before`, what it held. A file of
    // theirs the window has not read is replaced only after a Replace about it. The window of
    // that file's recording sees the change: it asks, or shows their calls.
    void noteTheirs(const QString& path, std::optional<QByteArray> bytes,
        const std::optional<QByteArray>& before, const std::set<int>& starts = {})
    {
        // Bytes the window read or wrote last are no change to it.
        const auto known = m_knownBytes.find(path);
        const bool knownToIt = bytes && known != m_knownBytes.end() && known->second == *bytes;
        const bool changed = bytes != before && !knownToIt;
        if (!bytes || knownToIt)
            m_unread.erase(path);
        else if (changed)
            m_unread.insert(path);
        const std::optional<Shown> now = shown();
        const bool showsTheirs = now && now->calls == intersection(starts, now->kept);
        if (bytes && changed && !showsTheirs && document()
            && callsPathOf(document()->filePath()) == path)
            m_sighting = Sighting {path, *bytes, starts};
        else if (m_sighting && m_sighting->path == path)
            m_sighting.reset();
        m_theirLast[path] = std::move(bytes);
        m_theirsOnDisk.insert(path);
    }

    // The window reads the file: what it holds now is known to it.
    void readBy(const QString& path)
    {
        m_unread.erase(path);
        const std::optional<QByteArray> bytes = bytesOnDisk(path);
        if (bytes)
            m_knownBytes[path] = *bytes;
        m_showsStaleCalls = bytes && m_staleTheirs.count(*bytes);
    }

    static std::optional<QByteArray> bytesOnDisk(const QString& path)
    {
        if (!QFileInfo::exists(path))
            return std::nullopt;
        return apptest::readBytes(path);
    }

    // Whether the recording's window has seen a change of its calls file since this was asked
    // (or has closed); after 5 s it is taken as seen, as the window may rightly never look.
    std::function<bool()> changeSeen()
    {
        auto seen = std::make_shared<bool>(false);
        QPointer<SoundDocument> watched(document());
        if (watched)
            QObject::connect(&watched->companionFiles().callsFileGuard(),
                &CallsFileGuard::lookingAgain, &m_poll, [seen] { *seen = true; });
        return softly([seen, watched] { return *seen || !watched; }, 5000);
    }

    void theyChange(Move move, int where)
    {
        const QString path = callsPathOf(m_recording);
        const QByteArray theirs = theirCalls(where);
        const std::optional<QByteArray> before = bytesOnDisk(path);
        switch (move) {
        case Move::TheirRename:
            if (!atomicfile::write(path, theirs))
                fail(QStringLiteral("their rename failed"));
            noteTheirs(path, theirs, before, theirStarts(where));
            break;
        case Move::TheirInPlace: {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(theirs) != theirs.size())
                fail(QStringLiteral("their rewrite failed"));
            noteTheirs(path, theirs, before, theirStarts(where));
            break;
        }
        case Move::TheirDelete:
            QFile::remove(path);
            noteTheirs(path, std::nullopt, before);
            break;
        default:
            break;
        }
    }

    // Writes the first half, waits until the window saw it, then writes the rest.
    void theyWriteInPieces(int where)
    {
        const QString path = callsPathOf(m_recording);
        const QByteArray theirs = theirCalls(where);
        const std::optional<QByteArray> before = bytesOnDisk(path);
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(QStringLiteral("their write failed"));
            return;
        }
        const std::function<bool()> seen = changeSeen();
        file->write(theirs.left(theirs.size() / 2));
        file->flush();
        noteTheirs(path, theirs, before, theirStarts(where));
        (void)QTest::qWaitFor([&] { return seen(); }, kHangMs);
        file->write(theirs.mid(theirs.size() / 2));
        file->close();
    }

    // --- The steps
    // --------------------------------------------------------------------------------

    void plan(const Step& step)
    {
        m_log << QStringLiteral("— [%1 ms] ").arg(m_runTime.elapsed()) + anyorder::describe(step);
        m_askedBefore = m_asked;
        m_cancelled = false;
        m_closeAsked = false;
        if (!document() && step.move != Move::TheirRename && step.move != Move::TheirInPlace
            && step.move != Move::TheirDelete && step.move != Move::TheirPieces)
            planOpen();
        switch (step.move) {
        case Move::HeldSaveCalls:
            planHeldSaveCalls(step);
            break;
        case Move::SaveAsWhileSettling:
            planSaveAsWhileSettling(step);
            break;
        default:
            planMove(step.move, step.where, false);
            break;
        }
        then(
            {}, [this] { return still(); }, [this, step] { checkAfter(step); });
        // Their change of the window's calls file is seen: asked about or read, once the window
        // has turned to it.
        const std::function<bool()> seen
            = softly([this] { return sightingSettled(); }, 3000);
        then(
            {}, [this, seen] { return seen() && still(); }, [this, step] { checkSighting(step); });
    }

    void planOpen()
    {
        then(QStringLiteral("open ") + name(m_recording), {}, [this] {
            // The window reads the calls file beside the recording as it opens.
            readBy(callsPathOf(m_recording));
            QString error;
            SoundDocument* doc = m_delegate->docController()->openDocument(m_recording, &error);
            if (!doc)
                fail(QStringLiteral("the recording did not open: ") + error);
        });
        then(
            {}, [this] { return loaded(); }, [] {});
    }

    // The window shows the recording and has read the calls file beside it, if any.
    bool loaded() const
    {
        SoundDocument* doc = document();
        if (!doc || !still())
            return false;
        return !QFileInfo::exists(callsPathOf(doc->filePath())) || doc->callMeasures()
            || doc->companionFiles().unreadableCallsFile();
    }

    // The move's action; `during`: while a save waits at a gate, where the next move waits only
    // until this one has run or shows a question or sheet.
    void planMove(Move move, int where, bool during)
    {
        const auto started = std::make_shared<bool>(false);
        const auto ran = std::make_shared<bool>(false);
        std::function<void()> act;
        switch (move) {
        case Move::DeleteCall:
            act = [this] {
                press(Qt::Key_Tab);
                press(Qt::Key_Delete);
            };
            break;
        case Move::Cut:
            act = [this, where] {
                SoundDocument* doc = document();
                const int64_t length = doc ? doc->mySoundContainer()->sampleCount() : 0;
                if (length < 3 * kTenth)
                    return;
                doc->setSelectionStart(where % (length - kTenth));
                doc->setSelectionSize(kTenth);
                press(Qt::Key_X, Qt::ControlModifier);
            };
            break;
        case Move::Paste:
            act = [this, where] {
                SoundDocument* doc = document();
                if (!doc)
                    return;
                doc->setSelectionStart(where % doc->mySoundContainer()->sampleCount());
                doc->setSelectionSize(0);
                press(Qt::Key_V, Qt::ControlModifier);
            };
            break;
        case Move::SaveCalls:
            act = [this] { saveCalls(); };
            break;
        case Move::SaveAs:
            act = [this] { saveAs(); };
            break;
        case Move::CtrlS:
            act = [this] { press(Qt::Key_S, Qt::ControlModifier); };
            break;
        case Move::CtrlF:
            act = [this] { press(Qt::Key_F, Qt::ControlModifier); };
            break;
        case Move::Close:
            act = [this, during] {
                if (!during)
                    noteCloseAsked();
                m_closeAsked = press(Qt::Key_W, Qt::ControlModifier);
            };
            break;
        case Move::Quit:
            act = [this, during] {
                m_quitAsked = true;
                m_cancelled = false;
                if (!during)
                    noteCloseAsked();
                // With no window left, the application's menu takes Ctrl+Q; a key that went
                // nowhere asked no quit, and one that reached a closing window may be lost.
                m_quitMayBeLost = document() && (document()->isClosing() || m_closeAsked);
                if (document() && press(Qt::Key_Q, Qt::ControlModifier))
                    return;
                if (!document()) {
                    m_delegate->terminate();
                    return;
                }
                m_quitAsked = false;
                m_cancelled = true;
            };
            break;
        case Move::LoadCalls:
            act = [this] {
                // The window reads the file beside its recording: what it holds is known then.
                if (choose(MainMenu::Command::LoadCalls) && document())
                    readBy(callsPathOf(document()->filePath()));
            };
            break;
        case Move::Revert:
            act = [this] { choose(MainMenu::Command::Revert); };
            break;
        case Move::SaveAsOntoCalls:
            act = [this, where] { saveAsOntoCalls(where); };
            break;
        case Move::TheirRename:
        case Move::TheirInPlace:
        case Move::TheirDelete:
            act = [this, move, where] { theyChange(move, where); };
            break;
        case Move::TheirPieces:
            act = [this, where] { theyWriteInPieces(where); };
            break;
        case Move::CallsWindow:
            act = [this] { editInCallsWindow(); };
            break;
        case Move::HeldSaveCalls:
        case Move::SaveAsWhileSettling:
            break;
        }
        const bool theirs = move == Move::TheirRename || move == Move::TheirInPlace
            || move == Move::TheirDelete || move == Move::TheirPieces;
        // Another program's change is seen by the window before the next move.
        auto seen = std::make_shared<std::function<bool()>>();
        if (theirs)
            then({}, {}, [this, seen] { *seen = changeSeen(); });
        then(anyorder::describe(Step {move, where, {}}), {}, [act, started, ran] {
            *started = true;
            act();
            *ran = true;
        });
        if (theirs)
            then(
                {}, [seen] { return !*seen || (*seen)(); }, [] {});
        // A quit whose questions were all answered without Cancel ends the program here. One that
        // waits for a save the driver holds goes on once the step lets the save go.
        // A Ctrl+Q that reached a window as it closed is lost: pressed again with none open.
        if (move == Move::Quit)
            then(
                {},
                [this, during] {
                    return (m_cancelled && still()) || (during && heldByDriver())
                        || (m_quitMayBeLost && !document() && still());
                },
                [this] {
                    if (!m_cancelled && !document()) {
                        m_log << QStringLiteral("  (Ctrl+Q again, with no window open)");
                        m_quitAsked = true;
                        m_delegate->terminate();
                    }
                });
        // Sound work that waits for the held write itself (the calls written with a saved sound)
        // ends only once it is let go, also when the key that asked for it waits in a loop for it.
        if (during)
            then(
                {},
                [this, started, ran] {
                    const bool heldAtTheGate
                        = m_compareHeld && m_compareGate && m_compareGate->reached();
                    return (*ran && (!anyWork() || m_compareHeld))
                        || (*started && !*ran && heldAtTheGate)
                        || !testsupport::shownWindows<QDialog>().isEmpty();
                },
                [] {});
    }

    // `condition`, or true once `ms` have passed since it was first asked: for a wait whose end
    // the window may rightly never bring.
    static std::function<bool()> softly(std::function<bool()> condition, int ms)
    {
        auto since = std::make_shared<QElapsedTimer>();
        return [condition = std::move(condition), since, ms] {
            if (!since->isValid())
                since->start();
            return condition() || since->elapsed() > ms;
        };
    }

    // Sound work (an edit, a save of the sound) still runs.
    bool anyWork() const
    {
        SoundDocument* doc = document();
        return doc && doc->isWorking();
    }

    void saveCalls()
    {
        SoundDocument* doc = document();
        if (!doc)
            return;
        m_savedAt = callsPathOf(doc->filePath());
        m_stampBefore = stampOf(m_savedAt);
        const std::optional<Shown> before = shown();
        m_saveAsked = choose(MainMenu::Command::SaveCalls);
        if (m_saveAsked && before)
            m_shownAtSave = before->calls;
    }

    // Ctrl+W or Ctrl+Q: whether the calls the window shows differ from those of the calls file
    // beside its recording, that is, whether the close has calls to ask about. A file of theirs
    // the window kept its own calls over is left out (both are the user's word).
    void noteCloseAsked()
    {
        m_closeWithUnsavedCalls = false;
        m_askedAtClose = m_asked;
        SoundDocument* doc = document();
        const std::optional<Shown> now = shown();
        if (!doc || !now || now->calls.empty())
            return;
        const QString path = callsPathOf(doc->filePath());
        if (m_theirsOnDisk.count(path))
            return;
        const std::optional<std::set<int>> onDisk = callsOnDisk(path);
        m_closeWithUnsavedCalls = !onDisk || *onDisk != now->calls;
        if (m_closeWithUnsavedCalls)
            m_log << QStringLiteral("  (calls shown %1, in %2 %3)")
                         .arg(listed(now->calls), name(path),
                             onDisk ? listed(*onDisk) : QStringLiteral("none"));
    }

    // A close or quit that ended with calls that differ from the calls file asked first.
    void checkCloseAsked(const QString& after, bool ended)
    {
        if (std::exchange(m_closeWithUnsavedCalls, false) && ended && m_asked == m_askedAtClose)
            fail(QStringLiteral("after %1: the window closed without asking, though the calls it "
                                "showed were not those of its calls file")
                     .arg(after));
    }

    void saveAs()
    {
        saveAsNamed(m_dir.filePath(QStringLiteral("saved%1.wav").arg(++m_savedAsCount)));
    }

    // Another program has written a calls file for a recording not there yet, the sound the window
    // shows (as a program that analysed the same sound would); Save As onto that recording's name.
    // Calls of another recording would lie wrong on it whatever the window did.
    void saveAsOntoCalls(int where)
    {
        SoundDocument* doc = document();
        if (!doc || !doc->mySoundContainer())
            return;
        const QString path = m_dir.filePath(QStringLiteral("taken%1.wav").arg(++m_takenCount));
        const QString calls = callsPathOf(path);
        // An edit still under way is in the sound the Save As writes, but not yet in the sound
        // they see: their file then names no call, which fits any recording.
        const bool editing = doc->isEditingSound();
        if (editing)
            m_log << QStringLiteral("  (their file names no call: the window's edits are under way)");
        const QByteArray theirs = editing ? callsfile::encode({})
                                          : theirCalls(where, doc->mySoundContainer()->channel(0));
        if (!atomicfile::write(calls, theirs))
            fail(QStringLiteral("their write failed"));
        noteTheirs(calls, theirs, std::nullopt);
        saveAsNamed(path);
    }

    void saveAsNamed(const QString& path)
    {
        SoundDocument* doc = document();
        if (!doc || !reachable(doc->window(), QStringLiteral("Save As")))
            return;
        if (doc->commandsWaitForTheClose()) {
            // The Save As waits for the close: its dialog comes once the window stays open, and
            // never when it closes.
            if (choose(MainMenu::Command::SaveAs)) {
                m_log << QStringLiteral("  (Save As waits for the close)");
                answerLaterSaveAs(doc, path);
            }
            m_saveAsDone = true;
            return;
        }
        const bool answered = testsupport::actOnWindowDuring<QFileDialog>(
            QStringLiteral("the Save As dialog"), [this] { choose(MainMenu::Command::SaveAs); },
            [this, path](QFileDialog& dialog) { typeName(dialog, path); });
        if (!answered)
            fail(QStringLiteral("the Save As dialog did not take the name"));
        m_saveAsDone = true;
        if (document() && QFileInfo(document()->filePath()) == QFileInfo(path))
            m_recording = path;
    }

    // Answers the Save As dialog of `doc` that comes later, if its window stays open for it.
    void answerLaterSaveAs(const QPointer<SoundDocument>& doc, const QString& path)
    {
        auto* watch = new QTimer(&m_poll);
        watch->setInterval(10);
        auto closeEnded = std::make_shared<QElapsedTimer>();
        closeEnded->start();
        QObject::connect(watch, &QTimer::timeout, watch, [this, watch, doc, path, closeEnded] {
            // Each Save As that waited answers a dialog of its own: they come one after another.
            QList<QFileDialog*> dialogs = testsupport::shownWindows<QFileDialog>();
            dialogs.removeIf([](QFileDialog* d) { return d->property("answered").toBool(); });
            // An earlier Save As that waited too still saves (its dialog is open, or it writes).
            if (doc
                && (doc->commandsWaitForTheClose() || doc->isAskingToClose() || doc->isWorking()))
                closeEnded->restart();
            if (!doc || doc->isClosing() || (dialogs.isEmpty() && closeEnded->elapsed() > 2000)) {
                if (doc && !doc->isClosing() && dialogs.isEmpty())
                    m_log << QStringLiteral("  (the Save As that waited for the close showed no dialog)");
                watch->deleteLater();
                return;
            }
            if (dialogs.isEmpty())
                return;
            watch->stop();
            watch->deleteLater();
            m_log << QStringLiteral("  the Save As that waited for the close: its dialog answered");
            dialogs.first()->setProperty("answered", true);
            typeName(*dialogs.first(), path);
            // The save goes on behind the dialog: the window is of that name once it has ended.
            auto* saved = new QTimer(&m_poll);
            QObject::connect(saved, &QTimer::timeout, saved, [this, saved, doc, path] {
                if (doc && doc->isWorking())
                    return;
                saved->deleteLater();
                if (doc && QFileInfo(doc->filePath()) == QFileInfo(path))
                    m_recording = path;
            });
            saved->start(10);
        });
        watch->start();
    }

    // The name typed once the dialog has the keyboard. A window the window system made active
    // behind the dialog after it came up (a sheet that ended gives its window back) is not where
    // the user types: they click into the dialog first.
    void typeName(QFileDialog& dialog, const QString& path)
    {
        const bool wasTyping = std::exchange(m_typingName, true);
        const auto typed = qScopeGuard([this, wasTyping] { m_typingName = wasTyping; });
        const QPointer<QFileDialog> shownDialog(&dialog);
        (void)QTest::qWaitFor([&] { return !shownDialog || !modalOver(shownDialog); }, kHangMs);
        if (!shownDialog)
            return;
        // The window system activates a dialog a moment after it was shown.
        (void)QTest::qWaitFor(
            [&] { return !shownDialog || QApplication::activeWindow() == shownDialog.data(); },
            500);
        if (!shownDialog)
            return;
        if (QApplication::activeWindow() != shownDialog.data()) {
            m_log << QStringLiteral("  (the file dialog was not the active window: clicked into it)");
            shownDialog->activateWindow();
            QApplication::setActiveWindow(shownDialog);
        }
        testsupport::typeIntoFileDialog(*shownDialog, path);
    }

    // The calls window on the calls file beside the recording: its first call deleted, Ctrl+S,
    // and the window closed (its own questions answered as the seed says).
    void editInCallsWindow()
    {
        const QString path = callsPathOf(m_recording);
        if (!QFileInfo::exists(path))
            return;
        QString error;
        m_callsWindow = m_delegate->docController()->openCallsDocument(path, &error);
        if (!m_callsWindow) {
            m_log << QStringLiteral("  (the calls window did not open: %1)").arg(error);
            return;
        }
        QPointer<QZCallsDocument> calls = m_callsWindow;
        if (!QTest::qWaitFor([&] { return !calls || !calls->isWorking(); }, kHangMs) || !calls)
            return;
        QTableView* table = calls->windowController()->callTable();
        if (calls->callMeasures().empty()
            || !reachable(calls->window(), QStringLiteral("the click on the first call")) || !calls)
            return;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
            table->visualRect(calls->model()->index(0, 0)).center());
        pressIn(calls->window(), Qt::Key_Delete);
        if (calls)
            pressIn(calls->window(), Qt::Key_S, Qt::ControlModifier);
        if (!QTest::qWaitFor([&] { return !calls || !calls->isWorking(); }, kHangMs))
            return;
        // The calls window saves the file's own calls, one fewer, whichever recording they were
        // for: what it wrote is the user's word about that file.
        m_savedInCallsWindow[path] = apptest::readBytes(path);
        if (calls)
            calls->window()->close();
    }

    // Save Calls held at the gate before it compares the file, the step's moves made meanwhile,
    // then let go.
    void planHeldSaveCalls(const Step& step)
    {
        then(QStringLiteral("Save Calls, held before it compares the file"), {}, [this] {
            SoundDocument* doc = document();
            if (!doc)
                return;
            m_compareGate = std::make_unique<testsupport::CallsFileGate>(
                testsupport::CallsFileGate::At::Compare, callsPathOf(doc->filePath()));
            m_compareHeld = true;
            saveCalls();
        });
        // Held, or not started (a question answered Cancel, or nothing to save): then the gate
        // holds nothing of this step, and no user could hold the writes of the moves meanwhile
        // (a close's Save of the calls) at it.
        then(
            {}, [this] { return m_compareGate && (m_compareGate->reached() || still()); },
            [this] {
                if (m_compareGate && !m_compareGate->reached()) {
                    m_compareHeld = false;
                    m_compareGate->release();
                }
            });
        for (const Step& inner : step.during)
            planMove(inner.move, inner.where, true);
        then(QStringLiteral("the save let go"), {}, [this] {
            m_compareHeld = false;
            if (m_compareGate)
                m_compareGate->release();
        });
    }

    // Another program wrote the calls file a moment ago (its time a little ahead: the window waits
    // for it to settle); Save Calls waits for that; Save As is written while the window waits.
    void planSaveAsWhileSettling(const Step& step)
    {
        then(QStringLiteral("their write, its time ahead; the look at it held"), {}, [this, step] {
            const QString path = callsPathOf(m_recording);
            m_checkGate = std::make_unique<testsupport::CallsFileGate>(
                testsupport::CallsFileGate::At::Check, path);
            m_checkHeld = true;
            const QByteArray theirs = theirCalls(step.where);
            const std::optional<QByteArray> before = bytesOnDisk(path);
            if (!atomicfile::write(path, theirs))
                fail(QStringLiteral("their write failed"));
            QFile file(path);
            if (!file.open(QIODevice::ReadWrite)
                || !file.setFileTime(
                    QDateTime::currentDateTime().addSecs(600), QFileDevice::FileModificationTime))
                fail(QStringLiteral("their time was not set"));
            noteTheirs(path, theirs, before, theirStarts(step.where));
        });
        // A window that does not watch the file (none was beside the name it was saved as) never
        // looks: the steps go on without the wait.
        then(
            {}, softly([this] { return m_checkGate->reached() > 0 || !document(); }, 5000), [this] {
                if (!m_checkGate->reached())
                    m_log << QStringLiteral("  (the window did not look at their file)");
            });
        then(QStringLiteral("Save Calls"), {}, [this] { saveCalls(); });
        // Its write, and a save of the sound that writes the calls too, wait for the held look:
        // Save As is asked with them waiting, never while the write could still ask its question.
        then(
            {},
            [this] {
                SoundDocument* doc = document();
                if (!testsupport::shownWindows<QDialog>().isEmpty())
                    return false;
                return !doc || m_checkGate->reached() > 0
                    || (!anyWork() && !doc->companionFiles().isWritingCalls());
            },
            [] {});
        then(QStringLiteral("Save As, its sound written but held"), {}, [this] {
            m_saveAsDone = false;
            m_soundWrite.hold();
            saveAs();
        });
        // The look is let go also once the Save As has ended without a write held (refused while
        // the sound of a Save Both was still written): the calls written with that sound wait
        // for the look, as the window's work does, and no user holds it.
        then(
            {}, [this] { return m_soundWrite.waiting() || !anyWork() || m_saveAsDone; }, [] {});
        then(QStringLiteral("the look let go"), {}, [this] {
            m_checkHeld = false;
            m_checkGate->release();
        });
        then(
            QStringLiteral("the Save As let go as the window waits for the file to settle"),
            [this] {
                SoundDocument* doc = document();
                return !doc || doc->companionFiles().callsFileGuard().isWaitingToSettle()
                    || !doc->companionFiles().callsFileGuard().isChecking();
            },
            [this] { m_soundWrite.release(); });
        then(
            {}, [this] { return m_saveAsDone; }, [] {});
        for (const Step& inner : step.during)
            planMove(inner.move, inner.where, true);
    }

    // --- The checks
    // ---------------------------------------------------------------------------------

    void checkAfter(const Step& step)
    {
        shownChanged();
        if (SoundDocument* doc = document())
            m_log << QStringLiteral("  (window: %1%2, %3 samples (%4 on disk), %5 calls)")
                         .arg(name(doc->filePath()),
                             doc->isEdited() ? QStringLiteral(", edited") : QString())
                         .arg(doc->mySoundContainer()->sampleCount())
                         .arg(samplesOf(doc->filePath()).size())
                         .arg(doc->callMeasures() ? qsizetype(doc->callMeasures()->size()) : -1);
        else
            m_log << QStringLiteral("  (no window)");
        if (m_saveAsked && m_asked == m_askedBefore && stampOf(m_savedAt) == m_stampBefore)
            fail(QStringLiteral("Save Calls wrote nothing to %1 and nothing said why")
                     .arg(name(m_savedAt)));
        if (m_saveAsked && m_shownAtSave && !mayChangeTheCallsSaved(step))
            checkSavedCalls(anyorder::describe(step));
        m_saveAsked = false;
        m_shownAtSave.reset();
        m_compareGate.reset();
        m_checkGate.reset();
        m_checkHeld = false;
        checkFiles(anyorder::describe(step));
        checkCloseAsked(anyorder::describe(step), !document());
    }

    // Moves after which the calls file may rightly hold other calls than those shown when Save
    // Calls was asked: a call deleted or calls read, found or put back, and a close's own save.
    static bool mayChangeTheCallsSaved(const Step& step)
    {
        const auto changes = [](Move move) {
            switch (move) {
            case Move::DeleteCall:
            case Move::Close:
            case Move::Quit:
            case Move::LoadCalls:
            case Move::Revert:
            case Move::CtrlF:
            case Move::CallsWindow:
                return true;
            default:
                return false;
            }
        };
        return changes(step.move)
            || std::any_of(step.during.begin(), step.during.end(),
                [&](const Step& s) { return changes(s.move); });
    }

    // The file Save Calls wrote holds every call the window showed when it was asked, on the same
    // call of the recording beside it (but those whose samples that recording no longer holds).
    void checkSavedCalls(const QString& after)
    {
        const QByteArray bytes = apptest::readBytes(m_savedAt);
        if (stampOf(m_savedAt) == m_stampBefore)
            return;
        const auto theirs = m_theirLast.find(m_savedAt);
        if (theirs != m_theirLast.end() && theirs->second && *theirs->second == bytes)
            return;
        const auto saved = m_savedInCallsWindow.find(m_savedAt);
        if (saved != m_savedInCallsWindow.end() && saved->second == bytes)
            return;
        const std::optional<std::set<int>> onDisk = callsOnDisk(m_savedAt);
        if (!onDisk)
            return;
        const QFileInfo info(m_savedAt);
        const std::set<int> kept = startsKeptIn(
            samplesOf(info.dir().filePath(info.completeBaseName() + QStringLiteral(".wav"))));
        std::set<int> missing;
        for (int start : intersection(*m_shownAtSave, kept))
            if (!onDisk->count(start))
                missing.insert(start);
        if (!missing.empty())
            fail(QStringLiteral("after %1: %2 holds the calls %3, without %4 that the window "
                                "showed when Save Calls was asked")
                     .arg(after, name(m_savedAt), listed(*onDisk), listed(missing)));
    }

    // Their change of the calls file of the window's name was seen, or needs no sighting now.
    bool sightingSettled() const
    {
        if (!m_sighting)
            return true;
        SoundDocument* doc = document();
        if (!doc || callsPathOf(doc->filePath()) != m_sighting->path
            || bytesOnDisk(m_sighting->path) != m_sighting->bytes)
            return true;
        const std::optional<Shown> now = shown();
        return now && now->calls == intersection(m_sighting->theirs, now->kept);
    }

    void checkSighting(const Step& step)
    {
        if (!sightingSettled())
            fail(QStringLiteral("after %1: the window of %2 neither asked about their change of "
                                "%3 to the calls %4 nor showed them (it shows %5; %6)")
                     .arg(anyorder::describe(step), name(document()->filePath()),
                         name(m_sighting->path), listed(m_sighting->theirs),
                         shown() ? listed(shown()->calls) : QStringLiteral("nothing"),
                         describeDocument()));
        m_sighting.reset();
    }

    // The first call of the calls file at `path` that lies on no call of `recording` as it is on
    // disk, told; none when all do or the file does not read.
    std::optional<QString> misplacedCall(const QString& path, const QString& recording) const
    {
        const auto read = callsfile::read(path);
        if (!read)
            return std::nullopt;
        const std::vector<float> samples = samplesOf(recording);
        for (const CallMeasurements& call : read->calls) {
            const double start = call.value(CallValue::Startsample);
            const auto at = int64_t(std::floor(start));
            const std::optional<int> first = at >= 0 && at < int64_t(samples.size())
                ? firstIndexOf(samples[size_t(at)])
                : std::nullopt;
            if (!first || !kStarts.count(*first))
                return QStringLiteral("a call at %1, which lies on no call of %2 as it is on disk "
                                      "(%3)")
                    .arg(start)
                    .arg(name(recording))
                    .arg(first ? QStringLiteral("sample %1 of the first recording").arg(*first)
                               : QStringLiteral("no sample there"));
        }
        return std::nullopt;
    }

    // Each calls file holds the other program's last bytes, or calls on the recording beside it.
    void checkFiles(const QString& after)
    {
        const QStringList callsFiles
            = QDir(m_dir.path()).entryList({QStringLiteral("*.qzCalls")}, QDir::Files);
        for (const QString& fileName : callsFiles) {
            const QString path = m_dir.filePath(fileName);
            const QByteArray bytes = apptest::readBytes(path);
            const QString recording
                = m_dir.filePath(QFileInfo(fileName).completeBaseName() + QStringLiteral(".wav"));
            const auto theirs = m_theirLast.find(path);
            if (theirs != m_theirLast.end() && theirs->second && *theirs->second == bytes) {
                // Theirs fit the recording they saw: one that no longer does was kept by the
                // user over a save that moved the recording since.
                if (misplacedCall(path, recording))
                    m_staleTheirs.insert(bytes);
                continue;
            }
            const auto saved = m_savedInCallsWindow.find(path);
            if (saved != m_savedInCallsWindow.end() && saved->second == bytes) {
                m_theirsOnDisk.erase(path);
                m_unread.erase(path);
                continue;
            }
            m_theirsOnDisk.erase(path);
            // The program's own write (or the bytes as the window read them).
            m_knownBytes[path] = bytes;
            if (m_unread.erase(path) && theirs != m_theirLast.end() && theirs->second)
                fail(QStringLiteral("after %1: their %2 was replaced, though no Replace was "
                                    "answered about it and the window had not read it")
                         .arg(after, fileName));
            // Told once: the same bytes beside the same recording fail the same way later.
            const QByteArray seen = bytes + apptest::readBytes(recording);
            if (m_toldOf.count(seen))
                continue;
            if (!callsfile::read(path)) {
                fail(QStringLiteral("after %1: %2 does not read").arg(after, fileName));
                continue;
            }
            if (const std::optional<QString> misplaced = misplacedCall(path, recording)) {
                m_toldOf.insert(seen);
                // The window's calls are theirs, read from a file the user kept beside a
                // recording it no longer fits: written back as read, by the user's word.
                if (m_showsStaleCalls)
                    m_log << QStringLiteral("  (%1 holds calls read from their file that the user "
                                            "kept though the recording moved: %2)")
                                 .arg(fileName, *misplaced);
                else
                    fail(QStringLiteral("after %1: %2 holds %3").arg(after, fileName, *misplaced));
            }
        }
        // A file they deleted and nobody wrote since is still theirs.
        for (auto it = m_theirsOnDisk.begin(); it != m_theirsOnDisk.end();) {
            const auto theirs = m_theirLast.find(*it);
            if (theirs != m_theirLast.end() && !theirs->second && QFileInfo::exists(*it))
                it = m_theirsOnDisk.erase(it);
            else
                ++it;
        }
    }

    uint32_t m_seed;
    std::mt19937 m_answers;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    QTemporaryDir m_dir;
    QString m_night;
    QString m_recording; // the recording the window shows (or last showed)
    std::unique_ptr<AppDelegate> m_delegate;
    QPointer<QZCallsDocument> m_callsWindow;
    apptest::User m_user;
    QTimer m_poll;
    QElapsedTimer m_stepTime;
    QElapsedTimer m_runTime;
    std::deque<Task> m_tasks;
    int m_running = 0;
    bool m_done = false;
    bool m_aborting = false;
    // What happened; with SONVEXA_ANY_ORDER_LIVE set also written as it happens, for a seed that
    // crashes before it can tell.
    struct Log : QStringList {
        const bool live = qEnvironmentVariableIsSet("SONVEXA_ANY_ORDER_LIVE");
        Log& operator<<(const QString& line)
        {
            if (live)
                std::cerr << line.toStdString() << std::endl;
            append(line);
            return *this;
        }
    };
    Log m_log;
    QStringList m_failures;
    int m_savedAsCount = 0;
    bool m_saveAsDone = false;

    // The step under way.
    int m_asked = 0;
    int m_askedBefore = 0;
    bool m_cancelled = false;
    bool m_quitAsked = false;
    bool m_quitMayBeLost = false;
    bool m_closeAsked = false; // a Ctrl+W of this step reached the window
    bool m_saveAsked = false;
    QString m_savedAt;
    QString m_stampBefore;
    std::unique_ptr<testsupport::CallsFileGate> m_compareGate;
    bool m_compareHeld = false; // writes wait at m_compareGate until the step lets them go
    bool m_typingName = false; // a name is being typed into a file dialog
    std::unique_ptr<testsupport::CallsFileGate> m_checkGate;
    HeldSoundWrite m_soundWrite;

    // What the other program wrote last to each calls file (none: deleted it), and the files
    // whose last change was theirs.
    std::map<QString, std::optional<QByteArray>> m_theirLast;
    std::set<QString> m_theirsOnDisk;
    std::set<QByteArray> m_toldOf;
    std::map<QString, QByteArray> m_savedInCallsWindow; // what the calls window saved last
    // Files of theirs the window has not read and no Replace was answered about, and what the
    // window last read or wrote of each file.
    std::set<QString> m_unread;
    std::map<QString, QByteArray> m_knownBytes;
    // Their files that no longer fit the recording beside them (the user kept one over a save
    // that moved it), and whether the window's calls were read last from one of them.
    std::set<QByteArray> m_staleTheirs;
    bool m_showsStaleCalls = false;
    // Their last change of the calls file of the window's name, while the window has not seen it.
    struct Sighting {
        QString path;
        QByteArray bytes;
        std::set<int> theirs;
    };
    std::optional<Sighting> m_sighting;
    QPointer<SoundDocument> m_shownWatched;
    std::optional<std::set<int>> m_shownAtSave; // the calls shown when Save Calls was asked
    bool m_closeWithUnsavedCalls = false;
    int m_askedAtClose = 0;
    bool m_checkHeld = false; // looks wait at m_checkGate until the step lets them go
    int m_takenCount = 0;
};

// The seeds CI plays; SONVEXA_ANY_ORDER_SEEDS plays others ("first:" before a part plays it with
// the first draw).
std::vector<anyorder::Seed> seedsToPlay()
{
    const QByteArray asked = qgetenv("SONVEXA_ANY_ORDER_SEEDS");
    if (asked.isEmpty())
        return anyorder::kCiSeeds;
    std::vector<anyorder::Seed> seeds;
    for (QByteArray part : asked.split(',')) {
        part = part.trimmed();
        anyorder::Draw draw = anyorder::Draw::Current;
        if (part.startsWith("first:")) {
            draw = anyorder::Draw::First;
            part = part.mid(6);
        }
        const QList<QByteArray> ends = part.split('-');
        const uint32_t from = ends.first().toUInt();
        const uint32_t to = ends.size() > 1 ? ends.last().toUInt() : from;
        for (uint32_t seed = from; seed <= to; ++seed)
            seeds.push_back({seed, draw});
    }
    return seeds;
}

} // namespace

class NothingLostCallsFileAnyOrder : public ::testing::TestWithParam<anyorder::Seed> { };

TEST_P(NothingLostCallsFileAnyOrder, NothingIsLostAndEveryWaitEnds)
{
    AnyOrderRun run(GetParam());
    run.play();
}

INSTANTIATE_TEST_SUITE_P(Seeds, NothingLostCallsFileAnyOrder, ::testing::ValuesIn(seedsToPlay()),
    [](const ::testing::TestParamInfo<anyorder::Seed>& info) {
        return "seed" + std::to_string(info.param.seed)
            + (info.param.draw == anyorder::Draw::First ? "_first" : "");
    });
