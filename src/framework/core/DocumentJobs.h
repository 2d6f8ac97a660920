#pragma once
// DocumentJobs: the background work of one document or window (rendering, call finding,
// classification). A job gets what it reads by value (a sound snapshot, a parameter struct), checks
// its cancel flag per block and never touches a widget; its result comes back on the owner's thread.
//
// Work is started on a `Slot` that its client owns: a newer job on the same slot overtakes the older
// one (whose result is dropped), and destroying the slot cancels its job and drops its result, so a
// delivery may safely use the slot's owner. Slots of one client never meet another client's.
//
// Owned by the document or window; started and cancelled on the main thread. cancelAll() followed by
// waitForAll() (the destructor does both) guarantees that no job runs and no result arrives later.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class DocumentJobs : public QObject {
    Q_OBJECT
public:
    using CancelFlag = std::atomic<bool>;
    class Slot;

    // `maxThreads` > 0 gives these jobs a pool of their own with that many threads (work that must
    // not hold up the shared pool); 0 runs them on the pool every document's jobs share.
    explicit DocumentJobs(QObject* parent = nullptr, int maxThreads = 0);
    ~DocumentJobs() override;

    // The pool the documents' jobs share (one thread per core). It is not Qt's global pool: Qt
    // scales and converts large images on that one while the window's thread waits for the
    // parts, so a long or held job there would freeze the drawing of every window. Its threads,
    // like those of every job here, run below the window's thread.
    static QThreadPool& sharedPool();

    // Cancels every job of every slot.
    void cancelAll();
    // Blocks until no job runs (results not yet delivered are dropped when cancelled).
    void waitForAll();
    // Number of jobs not yet finished on the pool.
    int runningCount() const;

    // Tests hold the jobs of every DocumentJobs at a gate: while held, a job started is kept (its
    // slot says it runs) and goes to the pool, in the order started, when the hold ends. No pool
    // thread waits meanwhile. Main thread.
    static void holdNewJobs(bool hold);
    // The number of jobs kept so far, and starting those kept from the `first` on (the earlier
    // ones stay kept): a test lets later jobs overtake a job it holds.
    static size_t heldJobCount();
    static void startHeldJobsFrom(size_t first);

private:
    struct SlotState {
        uint64_t generation = 0;
        std::shared_ptr<CancelFlag> flag;
        bool pending = false;
    };
    // Queues a call on the jobs' thread that runs only while its job is its slot's current one.
    using Post = std::function<void(std::function<void()>)>;
    using Runner = std::function<std::function<void()>(const CancelFlag&, const Post&)>;
    struct Running {
        QFuture<void> future;
        std::shared_ptr<CancelFlag> flag;
    };

    void launch(const std::shared_ptr<SlotState>& slot, Runner runner);
    void pruneFinished();

    std::unique_ptr<QThreadPool> m_pool;
    std::vector<Running> m_running;
};

// One line of work of a client: at most one job whose result is wanted. Main thread.
class DocumentJobs::Slot {
public:
    explicit Slot(DocumentJobs& jobs);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // Runs `work` on the pool; this slot's running job is cancelled first. `deliver` gets the result
    // on the jobs' thread unless the job was cancelled or overtaken or the slot is gone. Nothing
    // runs when the jobs object is gone.
    template <typename Result>
    void start(std::function<Result(const CancelFlag&)> work, std::function<void(Result)> deliver)
    {
        if (!m_jobs)
            return;
        // Shared so that the worker thread copies no captured state of `deliver`.
        auto receiver = std::make_shared<std::function<void(Result)>>(std::move(deliver));
        m_jobs->launch(m_state,
            [work = std::move(work), receiver](
                const CancelFlag& flag, const Post&) -> std::function<void()> {
                auto result = std::make_shared<Result>(work(flag));
                return [receiver, result]() { (*receiver)(std::move(*result)); };
            });
    }

    // As start(), for a job that hands over parts of its result as it goes: each part the job
    // gives to its `post` argument reaches `receive` on the jobs' thread, in order and before
    // `deliver`, and is dropped under the same rules.
    template <typename Part, typename Result>
    void startWithParts(
        std::function<Result(const CancelFlag&, const std::function<void(Part)>&)> work,
        std::function<void(Part)> receive, std::function<void(Result)> deliver)
    {
        if (!m_jobs)
            return;
        auto partReceiver = std::make_shared<std::function<void(Part)>>(std::move(receive));
        auto receiver = std::make_shared<std::function<void(Result)>>(std::move(deliver));
        m_jobs->launch(m_state,
            [work = std::move(work), partReceiver, receiver](
                const CancelFlag& flag, const Post& post) -> std::function<void()> {
                const std::function<void(Part)> postPart = [&post, partReceiver](Part part) {
                    auto held = std::make_shared<Part>(std::move(part));
                    post([partReceiver, held]() { (*partReceiver)(std::move(*held)); });
                };
                auto result = std::make_shared<Result>(work(flag, postPart));
                return [receiver, result]() { (*receiver)(std::move(*result)); };
            });
    }

    // Cancels the running job; its result will be dropped.
    void cancel();
    // True from start() until the result is delivered or the job cancelled.
    bool isRunning() const;
    // The number of jobs started on this slot.
    uint64_t generation() const { return m_state->generation; }

private:
    QPointer<DocumentJobs> m_jobs;
    std::shared_ptr<SlotState> m_state;
};
