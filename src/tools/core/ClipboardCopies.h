#pragma once
// The sound copies on their way to the clipboard: a copy waits its turn in its document's queue,
// and a paste asked meanwhile, in that document or another, must paste what that copy puts there,
// as if the user had waited for the copy before pasting. One process-wide record of the copies
// asked for and not yet ended; a paste takes the ones asked before it, waits until each has ended
// (put its bytes on the clipboard, or ended without) and pastes the bytes of the last that put any.
// Main thread; a copy's handle may be let go on any thread.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace clipboardcopies {

struct CopyState;

// One copy asked for, held by the copy's work. land() says that its bytes are on the clipboard;
// when the last copy of the handle goes without that (the copy found nothing to copy, was dropped
// with its document's queue, or its job was cancelled), the copy has ended without bytes.
class PendingCopy {
public:
    // `source`: the name of the document copied from, for the message of a paste that waited.
    explicit PendingCopy(const QString& source);
    ~PendingCopy();
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;
    // Main thread: `bytes` (shared with the clipboard, not copied) are on the clipboard now.
    void land(const QByteArray& bytes);

private:
    std::shared_ptr<CopyState> m_state;
};

// A copy asked for now, the latest of the process.
std::shared_ptr<PendingCopy> begin(const QString& source);

// The copies a paste asked for now waits for: those asked before it that have not ended.
class Awaited {
public:
    Awaited() = default;
    bool empty() const { return m_copies.empty(); }
    // Runs `then` once every one of the copies has ended: at once when they have, else later, on
    // the main thread. `then` is let go there as soon as it has run.
    void whenEnded(std::function<void()> then) const;
    // Once they have ended: the bytes the latest of them put on the clipboard; none when none did.
    std::optional<QByteArray> bytes() const;
    // The document the latest of them copied from.
    QString source() const;

private:
    friend Awaited awaitedNow();
    std::vector<std::shared_ptr<CopyState>> m_copies; // oldest first
};

Awaited awaitedNow();

// How many copies have been asked for and not ended yet (the record lets go of ended ones).
int pendingCount();

} // namespace clipboardcopies
