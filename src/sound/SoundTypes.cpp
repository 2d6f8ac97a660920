/*
 * Lookup functions shared by the sound code: file types to names and back, error codes to
 * translated messages, a header's stream format to its float form, and a sample rate to its time
 * expansion. They keep no state; the only shared data is a constant name table.
 */
#include "sound/SoundTypes.h"

#include "sound/OutsideFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <array>
#include <utility>

namespace {
// Both directions use this table, so a name produced from a listed type reads back as that type.
constexpr std::array<std::pair<FileTypes, const char*>, 6> kFileTypeNames{{
    {FileTypes::nocturo_raw, "Nocturo raw"},
    {FileTypes::windows_wave, "Windows wave"},
    {FileTypes::batsound_wave, "Batsound wave"},
    {FileTypes::flac, "Flac"},
    {FileTypes::mp3, "MP3"},
    {FileTypes::unkown, "Unknown"},
}};
} // namespace

QString fileTypeRawValue(FileTypes type)
{
    for (const auto& [t, name] : kFileTypeNames)
        if (t == type)
            return QString::fromLatin1(name);
    return QStringLiteral("Unknown");
}

std::optional<FileTypes> fileTypeFromRawValue(const QString& rawValue)
{
    // The match is exact and case-sensitive: "Flac" is found, "flac" is not. "Unknown" is a listed
    // name and gives a type, not an absent result.
    for (const auto& [t, name] : kFileTypeNames)
        if (rawValue == QLatin1String(name))
            return t;
    return std::nullopt;
}

QString audioErrorMessage(AudioError error)
{
    switch (error) {
    case AudioError::TooManyChannels:
        return QCoreApplication::translate(
            "AudioError", "Too many audio channels. Sonvexa supports mono and stereo files only.");
    case AudioError::FileFormat:
        return QCoreApplication::translate(
            "AudioError", "Can't interpret file format. Sonvexa doesn't support the file format.");
    case AudioError::SecurityScopeExhausted:
        return QCoreApplication::translate(
            "AudioError",
            "Couldn't access file due to exhausted security scope. Please restart the application.");
    case AudioError::EmptyFile:
        return QCoreApplication::translate(
            "AudioError", "Sound file contains no audio samples. Empty soundfiles can't be loaded.");
    case AudioError::FileNotFound:
        return QCoreApplication::translate("AudioError", "The file doesn't exist.");
    case AudioError::FileUnreadable:
        return QCoreApplication::translate(
            "AudioError", "The file can't be read. Check that it is a file and that you may read it.");
    case AudioError::ZeroSampleRate:
        return QCoreApplication::translate("AudioError",
            "The file states a sample rate of 0 Hz. Sonvexa can't load a sound without a sample "
            "rate.");
    case AudioError::TooFewBitsPerSample:
        return QCoreApplication::translate("AudioError",
            "The file states fewer than 8 bits per sample. Sonvexa reads sounds of 8, 16, 24 or 32 "
            "bits per sample.");
    case AudioError::NotAFile:
        return outsidefile::folderText();
    case AudioError::NotAPlainFile:
        return outsidefile::notPlainFileText();
    // Has no text of its own: the empty result tells the overload with a path to put in its
    // general sentence.
    case AudioError::OtherError:
        break;
    }
    return {};
}

QString audioErrorMessage(AudioError error, const QString& path)
{
    QString detail = audioErrorMessage(error);
    if (detail.isEmpty())
        detail = QCoreApplication::translate("AudioError", "The file could not be opened.");
    return QCoreApplication::translate("AudioError", "Can't open “%1”.").arg(QFileInfo(path).fileName())
        + QLatin1Char('\n') + detail;
}

std::optional<AudioStreamDescription> audioHeader::floatStreamDescription() const
{
    if (!audioFormatDescription)
        return std::nullopt;
    // Starts from a copy so that the fields not set below keep the file's values. Sizes are per
    // channel because the layout is non-interleaved: a stereo frame also states 4 bytes, not 8.
    AudioStreamDescription d = *audioFormatDescription;
    d.mFormatFlags = kFormatFlagIsFloat | kFormatFlagIsPacked | kFormatFlagIsNonInterleaved;
    d.mBytesPerPacket = 4;
    d.mBytesPerFrame = 4;
    d.mBitsPerChannel = 32;
    return d;
}

int timeExpansionForRate(int64_t samplerate)
{
    // Both bounds are inclusive: 44100 and 191999 give 10, 44099 and 192000 give 1. The WAVE
    // writer multiplies by this factor, so an output rate of 50000 stands for 500000 Hz in real
    // time.
    return (samplerate >= 44100 && samplerate <= 191999) ? 10 : 1;
}
