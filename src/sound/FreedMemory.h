#pragma once
// Gives memory the program freed in bulk back to the system. Tens of thousands of calls are
// millions of small blocks; the C library keeps their pages for the process once they are freed,
// so a document that went would go on holding its memory. A free of much memory handed to another
// thread carries a Freeing while it runs, and giveBack (once a document has gone) returns the free
// pages on a thread of its own after the frees under way have ended. Any thread. The account ends
// with the program's statics; what is asked of it after that does nothing.

#include <cstdint>

namespace freedmemory {

// Marks a free under way, from where it is handed over until the job that frees has ended; each
// copy is one more mark. Captured by that job.
class Freeing {
public:
    Freeing();
    Freeing(const Freeing&);
    Freeing& operator=(const Freeing&) = delete;
    ~Freeing();
};

// Makes the account and its thread of returns now, if not yet made. A static object that frees on
// threads of its own calls it in its constructor: statics end in the reverse order of their making,
// so it ends, and waits for its frees, before the thread their returns go to.
void makeAccount();

// Returns the free memory to the system once the frees under way have ended: on a thread of its
// own, never on the caller's thread (a gigabyte of small blocks takes a while, and the heap is
// locked meanwhile). Asked again while frees are under way, it is still one return after them.
void giveBack();
// How many returns have ended since the program started.
uint64_t returnsEnded();
// Waits until the returns started so far have ended.
void waitForReturns();

} // namespace freedmemory
