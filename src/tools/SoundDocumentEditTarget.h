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

private:
    explicit SoundDocumentEditTarget(SoundDocument& document);
    QPointer<SoundDocument> m_document;
};
