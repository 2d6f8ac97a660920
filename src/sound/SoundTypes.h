#pragma once
// Value types shared by everything that holds or moves sound: the audio header, sample formats, the
// sound file types and the loading errors.

#include <QString>

#include <cstdint>
#include <optional>

// The raw sample formats. Every reader and initialiser sets Sample16bitLE in the header.
enum class sampleType { Sample8bit, Sample16bitLE, Sample16bitBE, Sample24bitFloat, Sample32bitFloat };

// Sound file types; the raw value is shown to the user and names the document type.
enum class FileTypes { nocturo_raw, windows_wave, batsound_wave, flac, mp3, unkown };

QString fileTypeRawValue(FileTypes type);
// Exact match of the raw value only; any other text gives no value.
std::optional<FileTypes> fileTypeFromRawValue(const QString& rawValue);

// Errors of sound loading. FileNotFound and FileUnreadable tell a missing file and one that cannot
// be opened for reading (permissions) from one whose bytes are no sound; NotAFile and
// NotAPlainFile a folder and a named pipe, a device or a socket, refused before they are opened;
// ZeroSampleRate a file that is a sound but states no rate.
enum class AudioError {
    TooManyChannels,
    FileFormat,
    SecurityScopeExhausted,
    EmptyFile,
    OtherError,
    FileNotFound,
    FileUnreadable,
    ZeroSampleRate, // the header states a rate of 0 Hz
    TooFewBitsPerSample, // a WAVE whose "fmt " chunk states fewer than 8 bits per sample
    NotAFile, // a folder
    NotAPlainFile // a named pipe, a device or a socket
};

// The text the document attaches to the error; empty for OtherError.
QString audioErrorMessage(AudioError error);
// The message for a failed open of `path`: a line naming the file, then audioErrorMessage(error)
// (a general line where that is empty).
QString audioErrorMessage(AudioError error, const QString& path);

// Linear PCM four-character code and the format flags used by this program.
constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D; // 'lpcm'
constexpr uint32_t kAudioFormatFLAC = 0x666C6163;      // 'flac'
constexpr uint32_t kAudioFormatMPEGLayer3 = 0x2E6D7033; // '.mp3'
constexpr uint32_t kFormatFlagIsFloat = 1;
constexpr uint32_t kFormatFlagIsSignedInteger = 4;
constexpr uint32_t kFormatFlagIsPacked = 8;
constexpr uint32_t kFormatFlagIsNonInterleaved = 32;

// The file's audio format as a stream description (nine fields, in this order).
struct AudioStreamDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;

    bool operator==(const AudioStreamDescription&) const = default;
};

// Describes the samples of a SoundContainer. A plain value record.
struct audioHeader {
    int samplerate = 500000;     // Hz per channel, as stored in the file
    int channelCount = 1;        // channel blocks in soundData
    int64_t sampleCount = 0;     // frames per channel
    int64_t soundStartSample = 0; // byte offset of the sample data in the file
    sampleType sampleFormat = sampleType::Sample16bitLE;
    FileTypes fileType = FileTypes::unkown;
    std::optional<AudioStreamDescription> audioFormatDescription;
    int timeExpansion = 1;       // 1 or 10

    // The placeholder several initialisers start from: 500 kHz mono, no samples, unknown type.
    static audioHeader placeholder() { return audioHeader{}; }

    // The stream description turned into 32-bit float non-interleaved samples; absent stays absent.
    std::optional<AudioStreamDescription> floatStreamDescription() const;

    // samplerate × timeExpansion: the rate of the sound in real time, Hz.
    int64_t realTimeRate() const { return int64_t(samplerate) * timeExpansion; }

    bool operator==(const audioHeader&) const = default;
};

// A stored rate from 44100 to 191999 Hz is a recording slowed down ten times; any other is real time.
int timeExpansionForRate(int64_t samplerate);
