#pragma once
// DetailSource: what the detail windows need of their document, and nothing more: the sound (a
// copy that shares the samples, safe to hand to a background job), the selection, the file and the
// window they stand beside. The sound document implements it (or an adapter over it does); tests
// implement it with plain fields. The windows hold it through QPointer.
//
// Main thread.

#include "sound/SoundContainer.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

class DetailSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The sound as it is now; none while the document has no sound.
    virtual std::optional<SoundContainer> soundSnapshot() const = 0;
    // The selection in samples of the active channel; none without a selection.
    virtual std::optional<int64_t> selectionStart() const = 0;
    virtual std::optional<int64_t> selectionSize() const = 0;
    virtual void setSelection(std::optional<int64_t> start, std::optional<int64_t> size) = 0;
    // The document's file (empty before it was saved) and its name as the title bar shows it.
    virtual QString filePath() const = 0;
    virtual QString displayName() const = 0;
    // The document's window, beside which child windows are placed; may be null.
    virtual QWidget* documentWindow() const = 0;

signals:
    void selectionChanged();
    void soundChanged();
};
