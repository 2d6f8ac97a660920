#pragma once
// OverviewStripController: what the waveform and sonagram strip controllers share. It holds the
// document weakly, stores the strip's selection in samples for the view (QZProtoViewDelegate;
// the subclass redraws on a change), and turns a rectangle drawn in the strip into the document's
// selection. Main thread.

#include "framework/OverviewDocument.h"
#include "framework/QZProtoViewDelegate.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>

class OverviewStripController : public QObject, public QZProtoViewDelegate {
    Q_OBJECT
public:
    using QObject::QObject;

    // The document; null once it has gone.
    OverviewDocument* delegate() const;

    std::optional<int64_t> selectionStart() const override { return m_selectionStart; }
    std::optional<int64_t> selectionSize() const override { return m_selectionSize; }

protected:
    // Stores the weak link to `document`.
    void attachDocument(OverviewDocument* document);
    // A rectangle at x, `width` wide in a strip `frameWidth` wide (view points) becomes the
    // document's selection, brought into the sound.
    void selectRect(double x, double width, double frameWidth);

    std::optional<int64_t> m_selectionStart;
    std::optional<int64_t> m_selectionSize;

private:
    QPointer<QObject> m_documentObject;
    OverviewDocument* m_document = nullptr;
};

namespace overviewselection {
// sample = sampleCount × (x ÷ frameWidth), truncated; no value when not finite.
std::optional<int64_t> sampleAt(int64_t sampleCount, double x, double frameWidth);
// Brings a selection from a rectangle into the sound: a negative size turns around, the start is
// kept within 0 … sampleCount and the size within what is left.
void clampToSound(int64_t sampleCount, int64_t& start, int64_t& size);
} // namespace overviewselection
