#pragma once
// SoundContainer: one recording in memory. Samples are 32-bit floats, nominally in -1 … +1, laid out
// planar (channel c occupies c × sampleCount … (c + 1) × sampleCount − 1), described by an audioHeader.
//
// Owned by its document (or a preview, a batch step, the recorder). Not thread-safe: the owner
// changes it on one thread. Background jobs take `soundData()`, a shared read-only snapshot; an edit
// installs a new buffer and never changes one that a job may still be reading.

#include "sound/SonagramSettings.h"
#include "sound/SoundTypes.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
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
    // The samples to edit and install again with setSoundData: moved out without a copy when
    // this container holds them alone (it has no samples until then), otherwise a copy.
    Samples takeSoundData();
    // Whether no snapshot shares this container's samples, so that an edit may change them in
    // place. Once true it stays true until the container is copied.
    bool holdsSamplesAlone() const;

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
    // Loads a sound file (raw, WAVE, FLAC, MP3). On failure the error, never a partial sound:
    // FileNotFound, FileUnreadable, or FileFormat for bytes that are no sound it can read.
    // audioErrorMessage(error, path) is the message that names the file.
    // A file that holds fewer frames than its header states still loads with the frames that are
    // there; `report` then tells both counts. A file that holds no frames is EmptyFile, one that
    // states a rate of 0 Hz ZeroSampleRate, a WAVE of fewer than 8 bits per sample
    // TooFewBitsPerSample. NaN and infinite samples load as 0, and `report` counts them.
    // For FLAC the claim is the stream's stated length; for an RF64 file the "ds64" chunk's data
    // size, however far beyond the file it reaches. MP3 states none.
    struct LoadReport {
        int64_t claimedFrames = 0; // per channel, as the header states them
        int64_t readFrames = 0; // per channel, loaded
        // Samples of a floating-point file that are NaN or infinite, all channels together; they
        // are loaded as 0 (silence).
        int64_t nonFiniteSamples = 0;
        bool isShort() const { return readFrames < claimedFrames; }
        // What to tell the user about the file at `path` just loaded (its name, both counts, the
        // samples shown as silence), or an empty text when there is nothing to tell.
        QString warning(const QString& path) const;
    };
    static std::variant<SoundContainer, AudioError> load(
        const QString& path, LoadReport* report = nullptr);
    // Writes the sound as `fileType` at `samplerate` Hz (absent: the sound's own rate). Complete or
    // not at all: on failure returns false, fills `error` and leaves an old file as it was.
    // `metadataFrom`, for WAVE output: the file the sound was opened from (it may be `path`); its
    // chunks that the writer does not make itself ("guan", "LIST", "bext", "iXML", unknown ones)
    // are carried over with their bytes unchanged. Empty, missing or no RIFF WAVE file: nothing is.
    // Stereo WAVE keeps both channels; raw takes the active one. The samples are converted block
    // by block; a raised `cancel` (checked per block) abandons the write like a failure.
    bool write(const QString& path, FileTypes fileType, std::optional<double> samplerate,
               QString* error = nullptr, const QString& metadataFrom = QString(),
               const std::atomic<bool>* cancel = nullptr) const;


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
    // Each edit copies the samples, changes the copy and installs it, so snapshots keep what they
    // had; a container that holds its samples alone (holdsSamplesAlone) is changed in place
    // instead, without a second buffer. An edit that refuses its arguments returns false and
    // leaves the sound exactly as it was.

    // Converts every channel block from the header's rate to `newRate` Hz (libsoxr). Changes the
    // samples and sampleCount only: the caller sets the rate and time expansion afterwards. The same
    // rate changes nothing. False, with an "Audio error" console line, when a rate is not positive,
    // the result would be too long or the converter fails.
    bool resample(int newRate);
    // Removes samples start … start + length − 1 from every channel block. False when the range is
    // not inside the sound.
    bool cut(int64_t start, int64_t length);
    // Inserts samples[0 … count − 1] at index `at` of a mono sound, samples[0] ending up at `at`.
    // False for other channel counts, a count beyond the array or `at` outside 0 … sampleCount.
    bool insert(std::span<const float> samples, int64_t count, int64_t at);
    // Multiplies by `factor`, clipped to −1 … +1: start … start + length − 1 of every channel block
    // when selectionOnly and both are given (limited to the block), otherwise the whole sound. A
    // factor of 0 or one that is not finite changes nothing and gives false.
    bool amplify(bool selectionOnly, std::optional<int64_t> start, std::optional<int64_t> length,
                 float factor);
    // The waveform envelope of the active channel: the largest signed value of each block of
    // `blockSize` samples (shifted by `offset`), for block starts p with p + blockSize below the
    // channel's end. Empty for no samples, a block size below 1 or an active channel out of range.
    std::vector<float> blockMaxima(int64_t blockSize, int64_t offset) const;
    // The largest of 0 and samples[start … start + length − 1], limited to the array; 1.0 when
    // length < 1 or start is absent, 0.0 when nothing of the range lies in the array.
    static float maximumSample(std::span<const float> samples, std::optional<int64_t> start,
                               int64_t length);


    // --- Sound filters ---------------------------------------------------------------------------
    // The filter preferences, read once by the caller (soundfilters::readFilterSettings). Absent
    // keys read as 0 or false. Cut-offs are real-time kHz.
    struct FilterSettings {
        bool lowpassBeforeCallFinding = false; // "FilterFilesLowpassBeforeCallFinding"
        int lowpassType = 0;                   // 1: Butterworth, otherwise biquad
        double lowpassCutoff = 0;              // kHz
        double lowpassQ = 0;
        bool hipassBeforeCallFinding = false;  // the high-pass follows applyDefaultFilters' low-pass
        double hipassCutoff = 0;               // kHz
        double hipassQ = 0;
    };
    // A refused filter's alert for the user, translated; showing it is the caller's.
    struct FilterAlert {
        QString messageText;
        QString informativeText;
        bool operator==(const FilterAlert&) const = default;
    };

    // Filters run over the first channel block. Cut-offs are real-time Hz: on a time-expanded sound
    // they act at cutoff ÷ timeExpansion of the stored rate. A cut-off at or above the real-time
    // Nyquist frequency, or a cut-off or Q that is not above 0, is refused: the alert comes back and
    // the samples stay unchanged.
    // The low-pass of the settings, then their high-pass when hipassBeforeCallFinding; a refused
    // low-pass does not stop the high-pass. Gives the first refusal.
    std::optional<FilterAlert> applyDefaultFilters(const FilterSettings& settings);
    std::optional<FilterAlert> applyDefaultFilters(); // with SettingsStore::standard()
    std::optional<FilterAlert> applyDefaultHighPass(const FilterSettings& settings);
    std::optional<FilterAlert> applyDefaultHighPass(); // with SettingsStore::standard()
    // type 1: Butterworth (q ignored); otherwise a biquad low-pass. Cut-off in Hz.
    std::optional<FilterAlert> lowPass(int type, double cutoff, double q);
    std::optional<FilterAlert> highPass(double cutoff, double q);
    // Twelfth-order Butterworth low-pass at lowpassCutoff kHz, or at `cutoff` Hz.
    std::optional<FilterAlert> butterworthLowPassFromDefaults(const FilterSettings& settings);
    std::optional<FilterAlert> butterworthLowPass(double cutoff);
    // A normalised biquad (a0 = 1) over the first channel block, direct form I in double precision;
    // outputs below 1e-6 in magnitude become 0. False, changing nothing, for a coefficient that is
    // not finite.
    bool applyBiquad(double b0, double b1, double b2, double a1, double a2);


    // --- Spectra and sonagrams -------------------------------------------------------------------
    // All of these read the active channel; `start` is relative to its first sample. To run one off
    // the owner's thread, run it on a copy of the container (cheap: the copy shares the sample
    // snapshot). A null image means "no image".
    // The padded spectrum of the range (see FFTAnalyzer::paddedSpectrum); none when the active
    // channel holds no samples.
    std::optional<std::vector<float>> spectrum(int64_t start, std::optional<int64_t> length, int window) const;
    // Half the period in samples of the range's loudest frequency; 0 when there is none.
    float dominantPeriod(int64_t start, int64_t length) const;
    // A grey image of the range (the planar renderers when settings.planar, zero-padded on request).
    QImage rangeSonagram(int64_t start, int64_t length, int fftSize, int window, bool zeroPadded,
                         float overlap, const SonagramSettings& settings,
                         const std::atomic<bool>* cancel = nullptr) const;
    // The whole active channel at about one frame per pixel of `width`, FFT size 1024 for a hint
    // above 512, 512 above 256, else 256; grey or coloured by settings.colorSpace.
    QImage overviewSonagram(double fftSizeHint, double width, const SonagramSettings& settings,
                            const std::atomic<bool>* cancel = nullptr) const;


private:
    SamplesPtr m_soundData;
    // The buffer was made here (never a const object handed in), so it may be changed in place
    // when nothing else holds it.
    bool m_editable = true;
    audioHeader m_header;
    QString m_soundInfoText;
    int m_activeChannel = 0;
};
