#pragma once
// Whole-file writes that are complete or not made at all: the bytes go to a temporary file in the
// same folder, which is renamed over the target only when everything was written (and flushed to
// the disk). The temporary's name is shortened for a target whose own name is nearly as long as
// the folder allows, so that any file that can be opened can be saved. A new file gets the
// permissions any new file gets (0666 less the umask); a file that replaces another keeps the
// other's permissions. A link is written through to the file it names.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace atomicfile {
// On failure returns false, fills `error` with a message for the user and leaves any old file as it
// was.
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Told, once the new bytes are on the disk and right before they replace the target, the size,
// modification time (ns since the epoch), device and inode the target will have; false leaves
// the target as it was (the temporary goes, `error` stays empty). Lets a writer look at the
// target last.
using BeforeReplace
    = std::function<bool(int64_t size, int64_t modifiedNs, uint64_t device, uint64_t inode)>;
bool write(const QString& path, const QByteArray& bytes, QString* error,
    const BeforeReplace& beforeReplace);

// The same for content too large to build in memory: `fill` writes it to the temporary file (which
// can seek back, to complete a header) and returns false, with its error filled, to abandon it. A
// failed write of the device fails the whole with the device's reason ("No space left on device").
using Filler = std::function<bool(QIODevice& device, QString* error)>;
bool writeStreamed(const QString& path, const Filler& fill, QString* error = nullptr,
    const BeforeReplace& beforeReplace = {});

// Removes the temporary files that saves of `path` by this program left beside it when they were
// ended before they were done (a killed process): plain files whose names carry this program's tag
// and the check value of `path`'s name, as only the temporaries of `path` do, that no save of this
// process writes now and no other process holds. Nothing else is touched, however much it looks
// like a temporary (".rec.wav.old", ".rec.wav.1"); neither are temporaries of earlier versions.
// Every save does this first; the sound document also does it when it opens a file. Returns how
// many were removed. Costs one reading of the folder, a few byte comparisons a name, unless a
// TemporarySweep is in use on the calling thread (below).
int removeStaleTemporaries(const QString& path);

// One look for stale temporaries per folder, for a run that saves many files into few folders (a
// batch over a night's recordings): while a sweep is in use on a thread (SweepInUse), the first
// save under it into a folder reads that folder once and keeps the names of all of our
// temporaries in it, grouped by the check value of their targets; every later save there looks
// only at the few kept for its own target. The rules of removal stay those of
// removeStaleTemporaries. A temporary that a save killed after that reading leaves is the next
// run's or the next plain save's to remove. One sweep serves all threads of a run; thread-safe.
class TemporarySweep {
public:
    TemporarySweep();
    ~TemporarySweep();
    TemporarySweep(const TemporarySweep&) = delete;
    TemporarySweep& operator=(const TemporarySweep&) = delete;

private:
    friend int removeStaleTemporaries(const QString& path);
    struct Folders;
    std::unique_ptr<Folders> m_folders;
};

// Puts `sweep` in use for the saves of the calling thread while this lives; the one it replaced
// comes back after it.
class SweepInUse {
public:
    explicit SweepInUse(TemporarySweep& sweep);
    ~SweepInUse();
    SweepInUse(const SweepInUse&) = delete;
    SweepInUse& operator=(const SweepInUse&) = delete;

private:
    TemporarySweep* m_previous;
};

// Writes all `size` bytes to `device`. A short write is continued, so that a failure reports the
// system's reason ("No space left on device", "File too large") rather than none.
bool writeAll(QIODevice& device, const char* bytes, int64_t size, QString* error);

// Makes a write past the process's file-size limit (ulimit -f) fail with an error instead of ending
// the process by SIGXFSZ. The program calls it once at start.
void ignoreFileSizeLimitSignal();
} // namespace atomicfile
