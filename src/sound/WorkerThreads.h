#pragma once
// The program's own background threads run below the window's thread: on a machine with few cores
// a search, a read of tens of thousands of calls or a free of them would otherwise take the core
// the window draws on, and the window would stop answering for a second. Linux ignores Qt's thread
// priorities for ordinary threads (SCHED_OTHER); what counts there is each thread's niceness, which
// a thread takes from the thread that made it, so each worker lowers itself once. Any thread.

#include <QThreadPool>

namespace workerthreads {

// How much nicer than the thread that made it a worker runs.
inline constexpr int kNicer = 10;

// Lowers the calling thread by kNicer (at most to the lowest niceness), once in the thread's life;
// later calls do nothing, and so does a call on the application's main thread (a job whose future
// that thread waits for runs there). A job calls it first.
void lowerThisThread();

// Makes every thread of `pool` run lowered: it starts as many threads as the pool may have, each
// lowered before any job runs on it, and keeps them for the pool's life. Called right after the
// pool is made and its thread count set, before it runs anything; the count stays as it is then.
void lowerThreadsOf(QThreadPool& pool);

} // namespace workerthreads
