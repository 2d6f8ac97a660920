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
// failure). An old file at `path` goes to the trash first and is put back under its own name at
// once, so the path never stays missing and a failed write leaves the old bytes in place. When the
// trash cannot take the old file nothing is written. False, with the reason in `error`, when the
// new file was not written.
bool replaceKeepingOld(const QString& path, const std::function<bool(QString* error)>& write,
    QString* error);

} // namespace batchtrash
