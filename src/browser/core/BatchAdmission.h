#pragma once
// BatchAdmission: how many recordings of a batch may be in memory at once. Recordings start in
// list order while their estimated memory fits the budget and a worker is free; one that does not
// fit waits until enough of the others have finished. A recording larger than the whole budget
// still runs, but alone. Plain value; the runner guards it with its lock.

#include <QString>

#include <cstdint>

class BatchAdmission {
public:
    // `budgetBytes` of memory for the recordings in flight, at most `maxInFlight` of them.
    BatchAdmission(int64_t budgetBytes, int maxInFlight);

    // True when a recording that needs `bytes` may start now; it then counts as in flight until
    // release(bytes).
    bool tryAdmit(int64_t bytes);
    void release(int64_t bytes);

    int inFlight() const { return m_inFlight; }
    int64_t bytesInFlight() const { return m_bytes; }

    // Half the memory the system has available (MemAvailable), or 2 GB when it cannot be read.
    static int64_t defaultBudget();
    // The memory one recording takes while it is searched or converted: its samples as floats
    // (from the file's size and sample width), twice over for the loaded file's bytes, filtered or
    // converted copies and the search's scratch. A file that cannot be read costs little: it is
    // skipped at once.
    static int64_t estimatedBytes(const QString& path);

private:
    int64_t m_budget;
    int m_maxInFlight;
    int m_inFlight = 0;
    int64_t m_bytes = 0;
};
