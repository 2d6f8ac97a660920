#pragma once
// BatchRunner: runs one task per recording of a batch (call finding, conversion) on a thread pool
// of its own. Every task loads its own recording, so tasks never share samples; recordings start
// in list order as long as a worker is free and their memory fits the run's budget
// (BatchAdmission). A cancel flag is checked between recordings and handed to the task, and a
// task stopped half-way writes nothing. The run's saves look for stale temporaries once per
// folder (atomicfile::TemporarySweep), so that a recording costs the same in a folder of
// thousands. Each finished recording reports to the main thread by queued call; the summary comes
// after the last one. An alert a task raises is shown on the main thread, once per run and key,
// while the task waits for it to be dismissed.
//
// Owned by the browser window; started and cancelled on the main thread. The destructor cancels
// and waits.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// An old file of a recording that a batch moved to the trash (or kept there before replacing it).
struct TrashedFile {
    QString fileName;    // its name beside the recording
    QString trashFolder; // the trash's folder that holds it now
};

// What one recording of a batch came to.
struct RecordingOutcome {
    bool loaded = false;    // the recording could be read (only these advance the progress)
    bool cancelled = false; // stopped before its files were written
    int64_t calls = 0;      // calls found and written
    bool failed = false;    // its output could not be written: not counted as done
    bool beep = false;      // a write failed that the user hears about
    QString problem;        // why it failed or could not be read, for the user
    QStringList notes;      // what else the user should know (a file kept instead of trashed)
    std::vector<TrashedFile> trashed; // its old files that went to the trash
    double thresholdBelowNoiseDb = 0; // > 0: the search's threshold lay that far below the noise
};

// The recordings of a run that have something to tell, in list order.
struct RecordingReport {
    QString fileName;
    RecordingOutcome outcome;
};

struct BatchSummary {
    int selected = 0;           // recordings in the run
    int steps = 0;              // recordings processed (progress value at the end)
    int64_t totalCalls = 0;
    int64_t filesWithCalls = 0;
    int64_t failures = 0;       // processed recordings whose output could not be written
    int64_t unreadable = 0;     // recordings that could not be loaded
    bool cancelled = false;
    std::vector<RecordingReport> reports;
};

class BatchRunner : public QObject {
    Q_OBJECT
public:
    // Called on a worker: shows (message, informative text) on the main thread the first time
    // `key` is raised in this run and returns once it was dismissed; later raises return at once.
    using AlertOnce = std::function<void(const QString& key, const QString& message,
        const QString& informativeText)>;
    using Task = std::function<RecordingOutcome(const QString& path,
        const std::atomic<bool>& cancel, const AlertOnce& alert)>;
    // Main thread: presents an alert and returns when it was dismissed.
    using AlertPresenter = std::function<void(const QString& message, const QString& informativeText)>;
    // The memory a recording needs while it is processed (default BatchAdmission::estimatedBytes).
    using MemoryEstimate = std::function<int64_t(const QString& path)>;

    explicit BatchRunner(QObject* parent = nullptr);
    ~BatchRunner() override;

    // Worker threads of a run (default: one per core).
    void setMaxThreadCount(int count);
    // Memory for the recordings in flight (default: half the available memory).
    void setMemoryBudget(int64_t bytes) { m_budget = bytes; }
    void setMemoryEstimate(MemoryEstimate estimate) { m_estimate = std::move(estimate); }
    void setAlertPresenter(AlertPresenter presenter) { m_presenter = std::move(presenter); }

    // Starts `task` for every path; false while a run is under way.
    bool start(const QStringList& paths, Task task);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    // One more recording was processed; `steps` counts them in this run.
    void progressStepped(int steps);
    // A task asked for the system beep.
    void beepRequested();
    void finished(const BatchSummary& summary);

private:
    struct RunState;
    static void pump(const std::shared_ptr<RunState>& state);
    void taskDone(uint64_t generation, int index, const RecordingOutcome& outcome);
    void present(const QString& message, const QString& informativeText);

    QThreadPool m_pool;
    int m_threads = 1;
    int64_t m_budget = 0;
    MemoryEstimate m_estimate;
    AlertPresenter m_presenter;
    std::shared_ptr<RunState> m_state;
    uint64_t m_generation = 0;
    int m_remaining = 0;
    bool m_running = false;
    BatchSummary m_summary;
    QStringList m_paths;
    std::vector<std::pair<int, RecordingOutcome>> m_reports;
};

Q_DECLARE_METATYPE(BatchSummary)
