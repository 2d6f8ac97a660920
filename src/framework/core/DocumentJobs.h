#pragma once
// DocumentJobs: the background work of one document (rendering, call finding). A job gets what it
// reads by value (a sound snapshot, a parameter struct), checks its cancel flag per block and never
// touches a widget; its result comes back on the owner's thread through a queued call and is
// dropped when a newer job of the same kind was started or the jobs were cancelled.
//
// Owned by the document; started and cancelled on the main thread. cancelAll() followed by
// waitForAll() (the destructor does both) guarantees that no job runs and no result arrives later.

#include <QFuture>
#include <QObject>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class DocumentJobs : public QObject {
    Q_OBJECT
public:
    using CancelFlag = std::atomic<bool>;

    explicit DocumentJobs(QObject* parent = nullptr);
    ~DocumentJobs() override;

    // Runs `work` on the thread pool; a running job of the same kind is cancelled first. `deliver`
    // gets the result on this object's thread unless the job was cancelled or overtaken.
    template <typename Result>
    void start(int kind, std::function<Result(const CancelFlag&)> work,
        std::function<void(Result)> deliver)
    {
        auto state = std::make_shared<Job<Result>>();
        state->work = std::move(work);
        state->deliver = std::move(deliver);
        launch(kind, state->flag, [state](const std::shared_ptr<CancelFlag>& flag) {
            state->result = state->work(*flag);
            return [state]() { state->deliver(std::move(state->result)); };
        });
    }

    // Cancels the running job of `kind`; its result will be dropped.
    void cancel(int kind);
    // Cancels every job.
    void cancelAll();
    // Blocks until no job runs (results not yet delivered are dropped when cancelled).
    void waitForAll();
    // Number of jobs not yet finished on the pool.
    int runningCount() const;
    // The generation of the newest job of `kind` (0 before the first).
    uint64_t generation(int kind) const;

private:
    template <typename Result> struct Job {
        std::shared_ptr<CancelFlag> flag = std::make_shared<CancelFlag>(false);
        std::function<Result(const CancelFlag&)> work;
        std::function<void(Result)> deliver;
        Result result {};
    };
    using Runner = std::function<std::function<void()>(const std::shared_ptr<CancelFlag>&)>;

    void launch(int kind, std::shared_ptr<CancelFlag> flag, Runner runner);
    void pruneFinished();

    struct Slot {
        uint64_t generation = 0;
        std::shared_ptr<CancelFlag> flag;
    };
    std::map<int, Slot> m_slots;
    std::vector<QFuture<void>> m_futures;
};
