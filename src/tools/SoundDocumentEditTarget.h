#pragma once
// SoundDocumentEditTarget: the editing sheets' view of a sound document. One per document, made on
// first use as a child of the document, so it lives exactly as long as the document and the sheets
// on its window. Main thread.

#include "tools/SoundEditTarget.h"

#include <QObject>
#include <QPointer>

class SoundDocument;

class SoundDocumentEditTarget : public QObject, public SoundEditTarget {
    Q_OBJECT
public:
    // The document's target, made when it has none yet.
    static SoundDocumentEditTarget& of(SoundDocument& document);

    QWidget* sheetWindow() const override;
    const SoundContainer* editedSound() const override;
    std::optional<int64_t> editSelectionStart() const override;
    std::optional<int64_t> editSelectionSize() const override;
    int64_t editInsertMark() const override;
    void replaceSound(SoundContainer sound) override;
    void moveCallsAfter(int64_t at, int64_t count) override;
    DocumentJobs& editJobs() override;
    // Cut: the selection (clamped into the sound) leaves every channel, the calls in it go, later
    // calls move with their samples, the selection is cleared. Paste: the clipboard's sound goes
    // in at the insert mark (clamped) of a mono sound; a sound of more channels is refused with
    // the beep. Each installs the edited sound, which counts one change.
    void cutSound() override;
    void pasteSound() override;
    QString pasteRefusal(int64_t sampleCount) const override;

private:
    explicit SoundDocumentEditTarget(SoundDocument& document);
    QPointer<SoundDocument> m_document;
};
