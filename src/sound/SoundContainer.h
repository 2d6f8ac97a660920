#pragma once
// SoundContainer: one recording in memory. Samples are 32-bit floats, nominally in -1 … +1, laid out
// planar (channel c occupies c × sampleCount … (c + 1) × sampleCount − 1), described by an audioHeader.
//
// Owned by its document (or a preview, a batch step, the recorder). Not thread-safe: the owner
// changes it on one thread. Background jobs take `soundData()`, a shared read-only snapshot; an edit
// installs a new buffer and never changes one that a job may still be reading.

#include "sound/SoundTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

class SoundContainer {
public:
    using Samples = std::vector<float>;
    using SamplesPtr = std::shared_ptr<const Samples>;

    static constexpr double denormal = 1e-6;

    // A new, empty document: half a second of silence at 500 kHz, "500kHz - nocturo RAW".
    SoundContainer();
    // Signed 16-bit little-endian bytes. Without a header: 500 kHz mono raw, byte count / 2 samples.
    // With a header: the header is kept and bytes beyond its sampleCount are ignored (missing ones
    // leave zeros).
    SoundContainer(const QByteArray& data, std::optional<audioHeader> header);
    // One channel of samples at `samplerate` Hz (truncated to an integer; must be finite).
    SoundContainer(Samples samples, double samplerate);

    SoundContainer(const SoundContainer&) = default;
    SoundContainer& operator=(const SoundContainer&) = default;
    SoundContainer(SoundContainer&&) noexcept = default;
    SoundContainer& operator=(SoundContainer&&) noexcept = default;

    // The samples as a shared read-only snapshot (never null).
    const SamplesPtr& soundData() const { return m_soundData; }
    // Installs a new sample buffer; snapshots taken before keep the old one.
    void setSoundData(Samples samples);
    void setSoundData(SamplesPtr samples);
    // A private copy of the samples to edit and install again with setSoundData.
    Samples copySoundData() const { return *m_soundData; }

    const audioHeader& header() const { return m_header; }
    void setHeader(const audioHeader& header) { m_header = header; }

    const QString& soundInfoText() const { return m_soundInfoText; }
    void setSoundInfoText(const QString& text) { m_soundInfoText = text; }

    int activeChannel() const { return m_activeChannel; }
    void setActiveChannel(int channel) { m_activeChannel = channel; }

    // Convenience reads of the header.
    int64_t sampleCount() const { return m_header.sampleCount; }
    int channelCount() const { return m_header.channelCount; }

    // The samples of one channel block (empty when the channel is out of range or the buffer is
    // shorter than the header says). Valid while this container's buffer is not replaced.
    std::span<const float> channel(int channelIndex) const;

    // Top of the spectrum in real-time kHz: samplerate × timeExpansion / 2000.
    double maxFrequency() const;

    // Converts signed 16-bit little-endian samples: out[i] = v × 2^-15 for i < count while the
    // bytes last; the rest of `out` is left as it is.
    static void convertInt16Samples(const char* bytes, int64_t byteCount, float* out, int64_t count);

    // --- Reading and writing sound files ------------------------------------------------------
    // Loads sound file bytes held in memory; `fileName` only supplies the extension that picks the
    // reader, as a file's name does. Same results as load() of a file with these bytes.
    static std::variant<SoundContainer, AudioError> loadFromMemory(const QByteArray& bytes,
                                                                   const QString& fileName);
    // The active channel's block as 16-bit values: x × 32768 truncated toward zero and clamped to
    // −32768 … 32767 (empty when the block is missing).
    std::vector<int16_t> activeChannelInt16() const;
    // The alert a caller shows before a raw export of a sound with two channels (raw files are
    // mono: the export takes the active channel).
    static QString rawMonoAlertMessage();
    static QString rawMonoAlertInformativeText();
    // Loads a sound file (raw, WAVE, FLAC, MP3). On failure the error, never a partial sound.
    static std::variant<SoundContainer, AudioError> load(const QString& path);
    // Writes the sound as `fileType` at `samplerate` Hz (absent: the sound's own rate). Complete or
    // not at all: on failure returns false, fills `error` and leaves an old file as it was.
    bool write(const QString& path, FileTypes fileType, std::optional<double> samplerate,
               QString* error = nullptr) const;


    // --- Raw sample import ----------------------------------------------------------------------
    // The answers of the raw-import sheet, one field per dictionary key ("fileToImport",
    // "sampleRate", "sampleFormat", "channelLayout", "interleaved"); absent = key missing.
    struct RawImportSettings {
        std::optional<QString> fileToImport;
        std::optional<QString> sampleRate;
        std::optional<QString> sampleFormat;
        std::optional<QString> channelLayout;
        std::optional<QString> interleaved;
    };
    // The error the import reports: domain "Sonvexa4", code 0, the text for the user.
    struct ImportError {
        QString domain;
        int code = 0;
        QString recoverySuggestion;
    };
    // Builds a sound from a file of bare samples described by `settings`.
    static std::variant<SoundContainer, ImportError> fromRawImportSettings(
        const RawImportSettings& settings);
    // Fill the channel blocks from bare samples: `interleaved` alternates the channels' samples,
    // otherwise the first channel's samples precede the second's. They fill sampleCount frames of
    // `channels` (1 or 2) channels as far as the bytes reach; the rest of the samples stay as they are.
    // 8-bit: unsigned byte / 255; 16-bit: signed value × 2^-15.
    void import8Bit(std::span<const char> bytes, int channels, bool interleaved);
    void import16BitLittleEndian(std::span<const char> bytes, int channels, bool interleaved);
    void import16BitBigEndian(std::span<const char> bytes, int channels, bool interleaved);


    // --- Sample edits ----------------------------------------------------------------------------


    // --- Sound filters ---------------------------------------------------------------------------


    // --- Spectra and sonagrams -------------------------------------------------------------------


private:
    SamplesPtr m_soundData;
    audioHeader m_header;
    QString m_soundInfoText;
    int m_activeChannel = 0;
};
