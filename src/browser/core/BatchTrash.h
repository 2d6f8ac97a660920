#pragma once
// How batch runs part with a file that was there before them: an old companion file or an old
// conversion target goes to the trash, never straight to deletion, so a hand-made file can always
// be got back. Where the trash cannot take it (no trash on that disk, no permission) the file stays
// where it is and the caller is told why. A disk's own trash (at the top of the disk) is used only
// when every folder of it is a real folder of this user: one that is a link or belongs to someone
// else is refused, as if the disk had none. Plain functions; any thread.

#include <QString>

#include <functional>

namespace batchtrash {

// Where the trashes are. Empty members mean the system's: the home trash under the user's data
// folder, and the disk top from the mount table.
struct Places {
    QString homeTrash;
    // The top of the disk that holds `folder`; empty when that disk is the home folder's.
    std::function<QString(const QString& folder)> diskTop;
};

// Moves `path` to the trash. False, with a message naming the file in `error`, when it could not:
// the file then stays where it was. `trashFolder`, on success: the trash's folder that now holds
// the file (its "files" folder).
bool moveToTrash(const QString& path, QString* error, const Places& places = {},
    QString* trashFolder = nullptr);

// Writes `path` through `write` (which must replace the file atomically and fill its error on
// failure). An old file at `path` is entered in the trash first, as a second link to its bytes (or
// a copy), while it stays in its place: the name holds the whole old file until the new one takes
// its place. A failed write takes the entry out of the trash again, the old file being untouched.
// When the trash cannot take the old file nothing is written. False, with the reason in `error`,
// when the new file was not written. `trashFolder`: where the old file was kept (the trash's
// "files" folder), empty when there was none to keep or the write failed.
bool replaceKeepingOld(const QString& path, const std::function<bool(QString* error)>& write,
    QString* error, const Places& places = {}, QString* trashFolder = nullptr);

} // namespace batchtrash
