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
// - no question calls the program's own write a change by another program.
// What is expected comes from the files read back, never from the window: every sample of the
// recording says where it stood in the first recording, so that a call read from a calls file can
// be looked up on the recording beside it as written.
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
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iostream>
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
    explicit AnyOrderRun(uint32_t seed)
        : m_seed(seed)
        , m_answers(seed * 2654435761u + 1)
        , m_steps(anyorder::drawSteps(seed))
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
        } else if (status != kDriverDone) {
            fail(QStringLiteral("the run did not end (loop status %1)").arg(status));
        }
        if (m_failures.isEmpty() && qEnvironmentVariableIsSet("SONVEXA_ANY_ORDER_LOG"))
            std::cout << "seed " << m_seed << ": " << anyorder::describe(m_steps).toStdString()
                      << "\n  " << m_log.join(QStringLiteral("\n  ")).toStdString() << '\n';
        if (!m_failures.isEmpty())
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
        if (m_aborting) {
            unstick();
            if (m_running == 0 || m_stepTime.elapsed() > 20000)
                end();
            return;
        }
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
            m_log << task.name;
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

    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        if (SoundDocument* doc = document())
            if (QWidget* focus = apptest::keyboardFocus(*doc->window()))
                QTest::keyClick(focus, Qt::Key(key), modifiers);
    }

    // Runs the menu command as a click on it does; false (and nothing done) when it is disabled.
    bool choose(MainMenu::Command command)
    {
        SoundDocument* doc = document();
        if (!doc)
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
        // Only another program's change is told as one.
        const QString text = box.text();
        if (text.contains(QLatin1String("another program"))) {
            const qsizetype open = text.indexOf(u'“');
            const qsizetype close = text.indexOf(u'”', open + 1);
            const QString path = m_dir.filePath(text.mid(open + 1, close - open - 1));
            if (open < 0 || close < 0 || !m_theirsOnDisk.count(path))
                fail(QStringLiteral("asked as if another program changed the file, though the "
                                    "program wrote it last: “%1”")
                         .arg(text));
        }
        return chosen;
    }

    // --- What the other program does -------------------------------------------------------------

    // Their calls: some of the first calls, where they lie on the recording as it is on disk now.
    QByteArray theirCalls(int which) const
    {
        const std::vector<float> samples = samplesOf(m_recording);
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

    void noteTheirs(const QString& path, std::optional<QByteArray> bytes)
    {
        m_theirLast[path] = std::move(bytes);
        m_theirsOnDisk.insert(path);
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
        switch (move) {
        case Move::TheirRename:
            if (!atomicfile::write(path, theirs))
                fail(QStringLiteral("their rename failed"));
            noteTheirs(path, theirs);
            break;
        case Move::TheirInPlace: {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                || file.write(theirs) != theirs.size())
                fail(QStringLiteral("their rewrite failed"));
            noteTheirs(path, theirs);
            break;
        }
        case Move::TheirDelete:
            QFile::remove(path);
            noteTheirs(path, std::nullopt);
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
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(QStringLiteral("their write failed"));
            return;
        }
        const std::function<bool()> seen = changeSeen();
        file->write(theirs.left(theirs.size() / 2));
        file->flush();
        noteTheirs(path, theirs);
        (void)QTest::qWaitFor([&] { return seen(); }, kHangMs);
        file->write(theirs.mid(theirs.size() / 2));
        file->close();
    }

    // --- The steps
    // --------------------------------------------------------------------------------

    void plan(const Step& step)
    {
        m_log << QStringLiteral("— ") + anyorder::describe(step);
        m_askedBefore = m_asked;
        m_cancelled = false;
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
    }

    void planOpen()
    {
        then(QStringLiteral("open ") + name(m_recording), {}, [this] {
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
            act = [this] { press(Qt::Key_W, Qt::ControlModifier); };
            break;
        case Move::Quit:
            act = [this] {
                m_quitAsked = true;
                m_cancelled = false;
                if (document())
                    press(Qt::Key_Q, Qt::ControlModifier);
                else
                    m_delegate->terminate();
            };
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
        // A quit whose questions were all answered without Cancel ends the program here.
        if (move == Move::Quit)
            then(
                {}, [this] { return m_cancelled && still(); }, [] {});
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
        m_saveAsked = choose(MainMenu::Command::SaveCalls);
    }

    void saveAs()
    {
        SoundDocument* doc = document();
        if (!doc)
            return;
        const QString path = m_dir.filePath(QStringLiteral("saved%1.wav").arg(++m_savedAsCount));
        const bool answered = testsupport::actOnWindowDuring<QFileDialog>(
            QStringLiteral("the Save As dialog"), [this] { choose(MainMenu::Command::SaveAs); },
            [path](QFileDialog& dialog) { testsupport::typeIntoFileDialog(dialog, path); });
        if (!answered)
            fail(QStringLiteral("the Save As dialog did not take the name"));
        m_saveAsDone = true;
        if (document() && QFileInfo(document()->filePath()) == QFileInfo(path))
            m_recording = path;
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
        if (calls->callMeasures().empty())
            return;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
            table->visualRect(calls->model()->index(0, 0)).center());
        QTest::keyClick(apptest::focusOf(calls->window()), Qt::Key_Delete);
        QTest::keyClick(apptest::focusOf(calls->window()), Qt::Key_S, Qt::ControlModifier);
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
            const QByteArray theirs = theirCalls(step.where);
            if (!atomicfile::write(path, theirs))
                fail(QStringLiteral("their write failed"));
            QFile file(path);
            if (!file.open(QIODevice::ReadWrite)
                || !file.setFileTime(
                    QDateTime::currentDateTime().addSecs(600), QFileDevice::FileModificationTime))
                fail(QStringLiteral("their time was not set"));
            noteTheirs(path, theirs);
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
        then(QStringLiteral("the look let go"), {}, [this] { m_checkGate->release(); });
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
        if (SoundDocument* doc = document())
            m_log << QStringLiteral("  (window: %1%2, %3 samples, %4 calls)")
                         .arg(name(doc->filePath()),
                             doc->isEdited() ? QStringLiteral(", edited") : QString())
                         .arg(doc->mySoundContainer()->sampleCount())
                         .arg(doc->callMeasures() ? qsizetype(doc->callMeasures()->size()) : -1);
        else
            m_log << QStringLiteral("  (no window)");
        m_quitAsked = false;
        if (m_saveAsked && m_asked == m_askedBefore && stampOf(m_savedAt) == m_stampBefore)
            fail(QStringLiteral("Save Calls wrote nothing to %1 and nothing said why")
                     .arg(name(m_savedAt)));
        m_saveAsked = false;
        m_compareGate.reset();
        m_checkGate.reset();
        checkFiles(anyorder::describe(step));
    }

    // Each calls file holds the other program's last bytes, or calls on the recording beside it.
    void checkFiles(const QString& after)
    {
        const QStringList callsFiles
            = QDir(m_dir.path()).entryList({QStringLiteral("*.qzCalls")}, QDir::Files);
        for (const QString& fileName : callsFiles) {
            const QString path = m_dir.filePath(fileName);
            const QByteArray bytes = apptest::readBytes(path);
            const auto theirs = m_theirLast.find(path);
            if (theirs != m_theirLast.end() && theirs->second && *theirs->second == bytes)
                continue;
            const auto saved = m_savedInCallsWindow.find(path);
            if (saved != m_savedInCallsWindow.end() && saved->second == bytes) {
                m_theirsOnDisk.erase(path);
                continue;
            }
            m_theirsOnDisk.erase(path);
            // Told once: the same bytes beside the same recording fail the same way later.
            const QString recording
                = m_dir.filePath(QFileInfo(fileName).completeBaseName() + QStringLiteral(".wav"));
            const QByteArray seen = bytes + apptest::readBytes(recording);
            if (m_toldOf.count(seen))
                continue;
            const auto read = callsfile::read(path);
            if (!read) {
                fail(QStringLiteral("after %1: %2 does not read").arg(after, fileName));
                continue;
            }
            const std::vector<float> samples = samplesOf(recording);
            for (const CallMeasurements& call : read->calls) {
                const double start = call.value(CallValue::Startsample);
                const auto at = int64_t(std::floor(start));
                const std::optional<int> first = at >= 0 && at < int64_t(samples.size())
                    ? firstIndexOf(samples[size_t(at)])
                    : std::nullopt;
                if (!first || !kStarts.count(*first)) {
                    fail(
                        QStringLiteral("after %1: %2 holds a call at %3, which lies on no call "
                                       "of %4 as it is on disk (%5)")
                            .arg(after, fileName)
                            .arg(start)
                            .arg(name(recording))
                            .arg(first
                                    ? QStringLiteral("sample %1 of the first recording").arg(*first)
                                    : QStringLiteral("no sample there")));
                    m_toldOf.insert(seen);
                    break;
                }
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
    std::deque<Task> m_tasks;
    int m_running = 0;
    bool m_done = false;
    bool m_aborting = false;
    QStringList m_log;
    QStringList m_failures;
    int m_savedAsCount = 0;
    bool m_saveAsDone = false;

    // The step under way.
    int m_asked = 0;
    int m_askedBefore = 0;
    bool m_cancelled = false;
    bool m_quitAsked = false;
    bool m_saveAsked = false;
    QString m_savedAt;
    QString m_stampBefore;
    std::unique_ptr<testsupport::CallsFileGate> m_compareGate;
    bool m_compareHeld = false; // writes wait at m_compareGate until the step lets them go
    std::unique_ptr<testsupport::CallsFileGate> m_checkGate;
    HeldSoundWrite m_soundWrite;

    // What the other program wrote last to each calls file (none: deleted it), and the files
    // whose last change was theirs.
    std::map<QString, std::optional<QByteArray>> m_theirLast;
    std::set<QString> m_theirsOnDisk;
    std::set<QByteArray> m_toldOf;
    std::map<QString, QByteArray>
        m_savedInCallsWindow; // calls files with their recordings already failed
};

// The seeds CI plays; SONVEXA_ANY_ORDER_SEEDS plays others.
std::vector<uint32_t> seedsToPlay()
{
    const QByteArray asked = qgetenv("SONVEXA_ANY_ORDER_SEEDS");
    if (asked.isEmpty())
        return anyorder::kCiSeeds;
    std::vector<uint32_t> seeds;
    for (const QByteArray& part : asked.split(',')) {
        const QList<QByteArray> ends = part.trimmed().split('-');
        const uint32_t from = ends.first().toUInt();
        const uint32_t to = ends.size() > 1 ? ends.last().toUInt() : from;
        for (uint32_t seed = from; seed <= to; ++seed)
            seeds.push_back(seed);
    }
    return seeds;
}

} // namespace

class NothingLostCallsFileAnyOrder : public ::testing::TestWithParam<uint32_t> { };

TEST_P(NothingLostCallsFileAnyOrder, NothingIsLostAndEveryWaitEnds)
{
    AnyOrderRun run(GetParam());
    run.play();
}

INSTANTIATE_TEST_SUITE_P(Seeds, NothingLostCallsFileAnyOrder, ::testing::ValuesIn(seedsToPlay()),
    [](const ::testing::TestParamInfo<uint32_t>& info) {
        return "seed" + std::to_string(info.param);
    });
