/*
 * Ties file extensions, type names and dialog filters of sound files together, and builds the
 * texts of the document errors. Type names come from fileTypeRawValue throughout, so a name from
 * one function can be compared with a name from another. Where a path or filter matches nothing
 * known, the answer falls back to Windows wave. The functions keep no state and can be called in
 * any order.
 */
#include "framework/core/DocumentTypes.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace documenttypes {

QString typeForPath(const QString& path)
{
    // suffix() takes what follows the last dot: "night.01.RAW" gives "raw", and a name without a
    // dot gives an empty suffix and ends up as Windows wave.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("raw"))
        return fileTypeRawValue(FileTypes::nocturo_raw);
    if (suffix == QLatin1String("flac"))
        return fileTypeRawValue(FileTypes::flac);
    if (suffix == QLatin1String("mp3"))
        return fileTypeRawValue(FileTypes::mp3);
    return fileTypeRawValue(FileTypes::windows_wave);
}

QStringList writableTypes()
{
    return {fileTypeRawValue(FileTypes::windows_wave), fileTypeRawValue(FileTypes::nocturo_raw)};
}

bool isWritable(const QString& typeName)
{
    return writableTypes().contains(typeName);
}

QString extensionForType(const QString& typeName)
{
    return typeName == fileTypeRawValue(FileTypes::nocturo_raw) ? QStringLiteral("raw")
                                                                : QStringLiteral("wav");
}

QString filterForType(const QString& typeName)
{
    return QStringLiteral("%1 (*.%2)").arg(typeName, extensionForType(typeName));
}

QString typeForFilter(const QString& filter)
{
    // Each writable type's filter is built again and compared as a whole, so a change to
    // filterForType needs none here.
    for (const QString& type : writableTypes())
        if (filter == filterForType(type))
            return type;
    return fileTypeRawValue(FileTypes::windows_wave);
}

QString openFilter()
{
    return QCoreApplication::translate("SoundDocument",
        "Sound files (*.wav *.WAV *.raw *.RAW *.flac "
        "*.FLAC *.mp3 *.MP3);;All files (*)");
}

QString openErrorMessage(AudioError error, const QString& path)
{
    return audioErrorMessage(error, path);
}

QString saveErrorMessage()
{
    return QCoreApplication::translate("SoundDocument", "Error saving document");
}

QString saveErrorMessage(const QString& path, const QString& reason)
{
    const QString name = QFileInfo(path).fileName();
    // arg(name, reason) fills both places in one pass, so a "%2" inside a file name stays as it
    // is.
    const QString detail = reason.isEmpty()
        ? QCoreApplication::translate("SoundDocument", "“%1” could not be written.").arg(name)
        : QCoreApplication::translate("SoundDocument", "“%1” could not be written: %2")
              .arg(name, reason);
    return saveErrorMessage() + QLatin1Char('\n') + detail;
}

QString creationErrorMessage()
{
    return QCoreApplication::translate("SoundDocument", "Error creating document");
}

} // namespace documenttypes
