#pragma once
// How batch runs part with a file that was there before them: an old companion file or an old
// conversion target goes to the trash, never straight to deletion, so a hand-made file can always
// be got back. Where the trash cannot take it (no trash on that disk, no permission) the file stays
// where it is and the caller is told why. Plain functions; any thread.

#include <QString>

#include <functional>

namespace batchtrash {

// Moves `path` to the trash. False, with a message naming the file in `error`, when it could not:
// the file then stays where it was.
bool moveToTrash(const QString& path, QString* error);

// Writes `path` through `write` (which must replace the file atomically and fill its error on
// failure). An old file at `path` is entered in the trash first, as a second link to its bytes (or
// a copy), while it stays in its place: the name holds the whole old file until the new one takes
// its place. A failed write takes the entry out of the trash again, the old file being untouched.
// When the trash cannot take the old file nothing is written. False, with the reason in `error`,
// when the new file was not written.
bool replaceKeepingOld(const QString& path, const std::function<bool(QString* error)>& write,
    QString* error);

} // namespace batchtrash
