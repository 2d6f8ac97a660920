#pragma once
// The document types of sound files: which type a file opens as, which types a sound can be saved
// in, and the texts of the document errors.

#include "sound/SoundTypes.h"

#include <QString>
#include <QStringList>

namespace documenttypes {

// The type name a file is taken for by its extension before it is read ("raw" → "Nocturo raw",
// "flac" → "Flac", "mp3" → "MP3", anything else → "Windows wave"); reading then names the real
// type.
QString typeForPath(const QString& path);

// The types a sound is written in: the recorder's raw format and 16-bit WAVE.
QStringList writableTypes();
bool isWritable(const QString& typeName);
// The file extension of a writable type ("raw", "wav").
QString extensionForType(const QString& typeName);
// The file-dialog filter of a type: "Windows wave (*.wav)".
QString filterForType(const QString& typeName);
// The type of a filter made by filterForType; "Windows wave" for any other text.
QString typeForFilter(const QString& filter);
// The filter of the open dialog: every readable sound file.
QString openFilter();

// The message shown when `path` cannot be opened: a line naming the file, then the loading error's
// text (a missing or unreadable file says so; a general text when the error carries none).
QString openErrorMessage(AudioError error, const QString& path);
QString saveErrorMessage();
// "Error saving document", then a line naming the file at `path` and the reason the write failed.
QString saveErrorMessage(const QString& path, const QString& reason);
QString creationErrorMessage();

} // namespace documenttypes
