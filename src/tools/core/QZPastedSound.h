#pragma once
// QZPastedSound: an excerpt of samples on the clipboard, under the type
// "application/x-org.sonvexa.soundObject3". A plain value; it knows nothing of documents.
//
// The clipboard bytes are a little-endian record: the magic "SVXS", a 32-bit version (1), 32 bits
// of presence flags (1 startSample, 2 sizeSamples, 4 soundData), then the fields that are present:
// startSample and sizeSamples as signed 64-bit integers, soundData as an unsigned 64-bit count
// followed by that many 32-bit floats. Anything else (unknown flags, a negative start or size,
// a count beyond the bytes, trailing bytes, a sample that is not finite) reads as no object.
// Main thread for the clipboard functions; encode/decode on any thread.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QClipboard;
class QMimeData;

class QZPastedSound {
public:
    static QString pasteboardType(); // "application/x-org.sonvexa.soundObject3"

    int64_t startSample = 0;
    int64_t sizeSamples = 0;
    std::optional<std::vector<float>> soundData;

    QByteArray encode() const;
    static std::optional<QZPastedSound> decode(const QByteArray& bytes);
    // The bytes of an excerpt of these samples, made straight from them (no copy in between).
    static QByteArray encode(int64_t startSample, std::span<const float> samples);

    // An excerpt read from its bytes without copying the samples: they are read where they lie in
    // the bytes (or, where the machine cannot read them in place, from a converted copy). Valid
    // while the bytes are: a QByteArray kept alongside holds them.
    class View {
    public:
        View() = default;
        // Moves only: a copy's samples would still point into the original's converted ones.
        View(View&&) = default;
        View& operator=(View&&) = default;
        View(const View&) = delete;
        View& operator=(const View&) = delete;

        int64_t startSample = 0;
        int64_t sizeSamples = 0;
        bool hasSamples = false;
        std::span<const float> samples() const { return m_samples; }
        // How many samples a paste inserts, as QZPastedSound::pasteCount.
        int64_t pasteCount() const;

    private:
        friend class QZPastedSound;
        std::span<const float> m_samples;
        std::vector<float> m_converted;
    };
    // The same checks as decode(); `checkSamples` false leaves out the look at every sample (for
    // asking cheaply what the bytes would paste: a later full view may still refuse them).
    static std::optional<View> view(const QByteArray& bytes, bool checkSamples = true);

    // Mime data holding exactly this object's type.
    std::unique_ptr<QMimeData> mimeData() const;
    static std::optional<QZPastedSound> fromMimeData(const QMimeData* data);

    // Replaces the clipboard's contents with this object; false when the clipboard did not take
    // it (the caller beeps).
    bool writeToClipboard(QClipboard* clipboard) const;
    // The excerpt on the clipboard, or none.
    static std::optional<QZPastedSound> readFromClipboard(const QClipboard* clipboard);

    // How many samples a paste inserts: sizeSamples, but no more than there are.
    int64_t pasteCount() const;

    bool operator==(const QZPastedSound&) const = default;

private:
    static QByteArray encode(
        int64_t startSample, int64_t sizeSamples, std::span<const float> samples);
};
