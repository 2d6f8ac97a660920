#pragma once
// A recording of sweeps open in its window while the document works: the documents' jobs held at
// a gate, calls found again to see that the document's calls lie on their sound, and the sound
// compared with a file on disk. For the DocumentAtWork tests.
#include "AppTestSupport.h"

#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/core/SoundOperations.h"
#include "calls/CallMeasurements.h"
#include "framework/core/DocumentJobs.h"
#include "sound/SettingsStore.h"
#include "sound/SoundContainer.h"
#include "support/CallsFileGates.h"
#include "tools/SoundEditCommands.h"
#include "tools/ToolActions.h"

#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace atwork {

constexpr int kRate = 500000;
constexpr int64_t kMsSamples = kRate / 1000;
constexpr int kSweeps = 5;
constexpr int64_t kSamples = 260000;

// The start of sweep `k` (s).
constexpr double onset(int k)
{
    return 0.05 + 0.1 * k;
}

// 0.52 s of quiet noise with a sweep of 4 ms (80 → 40 kHz) every 100 ms from 50 ms on.
inline std::vector<float> sweeps()
{
    std::vector<float> samples = testsupport::noise(kSamples, 0.003f, 29);
    for (int k = 0; k < kSweeps; ++k)
        testsupport::addSweep(samples, kRate, onset(k), 0.004, 80000, 40000, 0.4f);
    return samples;
}

// Holds the documents' jobs at a gate until release(): a job started meanwhile is kept (its
// document sees it running) and starts, in the order given, once the gate opens; jobs started
// after a point can be let through first.
class JobGate {
public:
    JobGate() { DocumentJobs::holdNewJobs(true); }
    ~JobGate() { release(); }
    JobGate(const JobGate&) = delete;
    JobGate& operator=(const JobGate&) = delete;
    bool isOpen() const { return m_released; }
    // The jobs held so far; the jobs held from `first` on start, the earlier ones stay held.
    size_t heldCount() const { return DocumentJobs::heldJobCount(); }
    void startFrom(size_t first) { DocumentJobs::startHeldJobsFrom(first); }
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        DocumentJobs::holdNewJobs(false);
    }

private:
    bool m_released = false;
};

// Holds every search for calls on its worker thread, before it reads the sound, until open() or
// until the search is cancelled (a close or quit cancels it and waits for it). The searches of
// the program are not held once it goes.
class SearchGate {
public:
    SearchGate()
    {
        soundOperations().beforeSearch = [state = m_state](const std::atomic<bool>& cancel) {
            std::unique_lock lock(state->mutex);
            ++state->waiting;
            // The cancel flag is set without the lock: it is looked at every few milliseconds.
            while (!state->open && !cancel.load())
                state->changed.wait_for(lock, std::chrono::milliseconds(5));
            --state->waiting;
        };
    }
    ~SearchGate() { open(); }
    SearchGate(const SearchGate&) = delete;
    SearchGate& operator=(const SearchGate&) = delete;
    // Whether a search waits at the gate now.
    bool holds() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->waiting > 0;
    }
    void open()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->changed.notify_all();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int waiting = 0;
        bool open = false;
    };
    apptest::ScopedSoundOperations m_restored;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A call's place on its sound (samples).
struct Range {
    int64_t start = 0;
    int64_t size = 0;
    bool operator==(const Range&) const = default;
};

inline Range rangeOf(const CallMeasurements& call)
{
    return {int64_t(std::llround(call.value(CallValue::Startsample))),
        int64_t(std::llround(call.value(CallValue::Sizesample)))};
}

inline std::vector<Range> rangesOf(const std::vector<CallMeasurements>& calls)
{
    std::vector<Range> out;
    for (const CallMeasurements& call : calls)
        out.push_back(rangeOf(call));
    return out;
}

// The calls the finder finds in `sound` now, with the settings the document's search uses. The
// same samples give the same calls: a sound met before (many cases end on the same sound) is not
// searched again.
inline std::vector<Range> findAgain(const SoundContainer& sound)
{
    const auto data = sound.soundData();
    const std::string_view bytes(reinterpret_cast<const char*>(data ? data->data() : nullptr),
        data ? data->size() * sizeof(float) : 0);
    const std::string key = std::to_string(sound.sampleCount()) + ":"
        + std::to_string(sound.channelCount()) + ":"
        + std::to_string(std::hash<std::string_view>()(bytes)) + ":"
        + std::to_string(int64_t(sound.header().samplerate));
    static std::map<std::string, std::vector<Range>> known;
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    std::vector<Range> ranges = rangesOf(apptest::findCallsIn(sound));
    known.emplace(key, ranges);
    return ranges;
}

// How far a call may start from where the finder finds it again: the finder's blocks place a call
// a few samples apart on a sound edited around it, where a call left behind by an edit lies
// thousands of samples off.
constexpr int64_t kCallStartTolerance = 50;

// An empty text when `calls` are, one for one, the calls found again in `sound` (starts within
// kCallStartTolerance); otherwise what differs.
inline std::string callsOffTheirSound(
    const std::vector<CallMeasurements>& calls, const SoundContainer& sound)
{
    std::vector<Range> found = findAgain(sound);
    std::vector<Range> held = rangesOf(calls);
    const auto byStart = [](const Range& a, const Range& b) { return a.start < b.start; };
    std::sort(found.begin(), found.end(), byStart);
    std::sort(held.begin(), held.end(), byStart);
    std::string text;
    if (found.size() != held.size())
        text += std::to_string(held.size()) + " calls, " + std::to_string(found.size())
            + " found again; ";
    for (size_t i = 0; i < std::min(found.size(), held.size()); ++i)
        if (std::abs(found[i].start - held[i].start) > kCallStartTolerance)
            text += "a call at sample " + std::to_string(held[i].start)
                + " where the sweep starts at " + std::to_string(found[i].start) + "; ";
    return text;
}

// Whether two sounds hold the same samples, give or take the 16-bit steps of a WAVE file.
inline bool sameSound(const SoundContainer& a, const SoundContainer& b)
{
    if (a.sampleCount() != b.sampleCount() || a.channelCount() != b.channelCount())
        return false;
    const auto x = a.channel(0);
    const auto y = b.channel(0);
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs(double(x[i]) - double(y[i])) > 2.0 / 32768)
            return false;
    return true;
}

// A gate a job waits at on its worker thread until the test opens it.
class Gate {
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate() { open(); }
    void pass() const
    {
        ++m_state->waiting;
        m_state->opened.wait();
    }
    bool holds() const { return m_state->waiting.load() > 0; }
    void open()
    {
        if (!m_state->isOpen.exchange(true))
            m_state->open.set_value();
    }
    struct State {
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
        std::atomic<int> waiting {0};
        std::atomic<bool> isOpen {false};
    };
    std::shared_ptr<State> state() const { return m_state; }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Holds `doc`'s queue with a background edit that waits at `gate`, then cuts the first 1000
// samples and installs the cut sound with the header it was lent.
inline void holdWithCut(SoundDocument& doc, const Gate& gate)
{
    doc.editSound(QStringLiteral("Cutting sound ..."),
        [state = gate.state()](
            SoundContainer& sound, const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
            ++state->waiting;
            state->opened.wait();
            if (!sound.cut(0, 1000))
                return {};
            return [](SoundDocument& document, SoundContainer edited) {
                document.replaceSound(std::move(edited));
            };
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.holds(); }, 10000));
}

// `path` open in its window, every edit in the background; null when it cannot be opened.
inline QPointer<SoundDocument> openWithBackgroundEdits(
    SoundDocController& controller, const QString& path)
{
    QString error;
    QPointer<SoundDocument> doc = apptest::openAndWait(controller, path, &error);
    EXPECT_NE(doc, nullptr) << error.toStdString();
    if (doc)
        doc->setBackgroundEditMinimum(0);
    return doc;
}

// Closes `doc`'s window with its changes discarded.
inline void closeDiscarding(QPointer<SoundDocument>& doc)
{
    if (!doc)
        return;
    doc->setEdited(false);
    apptest::Answers discard({QMessageBox::Discard, QMessageBox::Discard});
    apptest::closeAndWait(doc);
}

// The sweeps recording open in its window.
// Holds every write of a sound at `gate` before it writes.
inline void holdSoundWrites(const Gate& gate)
{
    SoundOperations::Writer write = soundOperations().write;
    soundOperations().write
        = [state = gate.state(), write](const SoundContainer& sound, const QString& path,
              FileTypes type, std::optional<double> rate, QString* error,
              const QString& metadataFrom, const std::atomic<bool>* cancel) {
              ++state->waiting;
              state->opened.wait();
              return write ? write(sound, path, type, rate, error, metadataFrom, cancel)
                           : sound.write(path, type, rate, error, metadataFrom, cancel);
          };
}

struct Recording {
    QTemporaryDir dir;
    QString path;
    SoundDocController controller;
    QPointer<SoundDocument> doc;
    apptest::ScopedSoundOperations restored;

    Recording()
    {
        soundtools::registerToolActions();
        soundediting::registerEditActions();
        path = dir.filePath(QStringLiteral("sweeps.wav"));
        apptest::writeWave(path, kRate, 1, sweeps());
        QString error;
        doc = apptest::openAndWait(controller, path, &error);
        EXPECT_NE(doc, nullptr) << error.toStdString();
    }
    ~Recording()
    {
        if (doc) {
            doc->setEdited(false);
            apptest::Answers discard({QMessageBox::Discard, QMessageBox::Discard});
            apptest::closeAndWait(doc);
        }
    }
    void findCalls()
    {
        QSignalSpy finished(doc, &SoundDocument::findCallsFinished);
        doc->findCalls();
        ASSERT_TRUE(finished.count() > 0 || finished.wait(60000));
    }
    void waitUntilIdle()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !doc || !doc->isWorking(); }, 60000));
    }
    void select(int64_t start, int64_t size)
    {
        doc->setSelectedCall(std::nullopt);
        doc->setSelectionStart(start);
        doc->setSelectionSize(size);
    }
    void cut(int64_t start, int64_t size)
    {
        select(start, size);
        soundediting::cutSound(*doc);
    }
    // Holds the queue with a background edit that waits at `gate` and then changes nothing.
    void holdWithEdit(const Gate& gate)
    {
        doc->setBackgroundEditMinimum(0);
        doc->editSound(QStringLiteral("Amplifying sound ..."),
            [state = gate.state()](
                SoundContainer&, const DocumentJobs::CancelFlag&) -> SoundDocument::EditApply {
                ++state->waiting;
                state->opened.wait();
                return {};
            });
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.holds(); }, 10000));
    }
    // Holds every search at `gate` before it reads the sound.
    void gateSearches(const Gate& gate)
    {
        soundOperations().beforeSearch = [state = gate.state()](const std::atomic<bool>&) {
            ++state->waiting;
            state->opened.wait();
        };
    }
    // Holds every save's write at `gate` before it writes.
    void gateWrites(const Gate& gate) { holdSoundWrites(gate); }
    QAction* registered(const QString& id) const
    {
        MainMenu* menu = doc->windowController()->mainMenu();
        menu->validate();
        return menu->registeredAction(id);
    }
    QAction* item(MainMenu::Command command) const
    {
        MainMenu* menu = doc->windowController()->mainMenu();
        menu->validate();
        return menu->action(command);
    }
    // Every call of the document lies on its sound: the finder finds the same ranges there.
    void expectCallsOnTheirSound(const char* step) const
    {
        SCOPED_TRACE(step);
        ASSERT_TRUE(doc->callMeasures());
        EXPECT_FALSE(doc->callMeasures()->empty());
        EXPECT_EQ(callsOffTheirSound(*doc->callMeasures(), *doc->mySoundContainer()), "");
    }
};

} // namespace atwork
