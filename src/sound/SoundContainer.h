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
    // Loads a sound file (raw, WAVE, FLAC, MP3). On failure the error, never a partial sound.
    static std::variant<SoundContainer, AudioError> load(const QString& path);
    // Writes the sound as `fileType` at `samplerate` Hz (absent: the sound's own rate). Complete or
    // not at all: on failure returns false, fills `error` and leaves an old file as it was.
    bool write(const QString& path, FileTypes fileType, std::optional<double> samplerate,
               QString* error = nullptr) const;


    // --- Raw sample import ----------------------------------------------------------------------


    // --- Sample edits ----------------------------------------------------------------------------


    // --- Sound filters ---------------------------------------------------------------------------


    // --- Spectra and sonagrams -------------------------------------------------------------------
    // All of these read the active channel; `start` is relative to its first sample. To run one off
    // the owner's thread, run it on a copy of the container (cheap: the copy shares the sample
    // snapshot). QImage comes from <QImage>, SonagramSettings from sound/SonagramSettings.h; a null
    // image means "no image".
    // The padded spectrum of the range (see FFTAnalyzer::paddedSpectrum); none when the active
    // channel holds no samples.
    std::optional<std::vector<float>> spectrum(int64_t start, std::optional<int64_t> length, int window) const;
    // Half the period in samples of the range's loudest frequency; 0 when there is none.
    float dominantPeriod(int64_t start, int64_t length) const;
    // A grey image of the range (the planar renderers when settings.planar, zero-padded on request).
    class QImage rangeSonagram(int64_t start, int64_t length, int fftSize, int window, bool zeroPadded,
                               float overlap, const struct SonagramSettings& settings,
                               const std::atomic<bool>* cancel = nullptr) const;
    // The whole active channel at about one frame per pixel of `width`, FFT size 1024 for a hint
    // above 512, 512 above 256, else 256; grey or coloured by settings.colorSpace.
    class QImage overviewSonagram(double fftSizeHint, double width, const struct SonagramSettings& settings,
                                  const std::atomic<bool>* cancel = nullptr) const;


private:
    SamplesPtr m_soundData;
    audioHeader m_header;
    QString m_soundInfoText;
    int m_activeChannel = 0;
};
