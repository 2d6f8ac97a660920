#pragma once
// How batch runs part with a file that was there before them: an old companion file or an old
// conversion target goes to the trash, never straight to deletion, so a hand-made file can always
// be got back. Where the trash cannot take it (no trash on that disk, no permission) the file stays
// where it is and the caller is told why. A disk's own trash (at the top of the disk) is used only
// when every folder of it is a real folder of this user: one that is a link or belongs to someone
// else is refused, as if the disk had none. Plain functions; any thread.

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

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

// A file of a set that belongs together (a calls file and its table), with its new bytes.
struct Replacement {
    QString path;
    QByteArray bytes;
};

// An old file that went to the trash: its name, and the trash's "files" folder that holds it.
struct Kept {
    QString fileName;
    QString trashFolder;
};

// Replaces the files of `set` together or not at all, each old file that differs from its new
// bytes entered in the trash as replaceKeepingOld does (a file that already holds its bytes is
// left alone). When the trash cannot take one of the old files nothing is written; when a write
// fails, the files written before it are put back as they were and their trash entries go again.
// False, with the message for the user (the file, the reason, and that the others were left too)
// in `error`, and the index in `set` of the file that could not be replaced in `failedFile`.
// `kept`: the old files now in the trash, in the order of `set`.
bool replaceTogetherKeepingOld(const std::vector<Replacement>& set, QString* error,
    const Places& places = {}, std::vector<Kept>* kept = nullptr, int* failedFile = nullptr);

} // namespace batchtrash
