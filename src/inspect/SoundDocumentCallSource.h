#pragma once
// SoundDocumentCallSource: the inspection windows' view of a sound document's calls. One per
// document, made on first use as a child of the document, so it lives exactly as long as the
// document; it passes the calls model's signals on and runs selection and deletion through the
// document's own commands (which move the selection and redraw the strips). Main thread.

#include "inspect/core/InspectorCallSource.h"

#include <QPointer>

class SoundDocument;

class SoundDocumentCallSource : public InspectorCallSource {
    Q_OBJECT
public:
    // The document's source, made when it has none yet.
    static SoundDocumentCallSource& of(SoundDocument& document);

    SoundDocument* document() const { return m_document; }

    const std::vector<CallMeasurements>* callMeasures() const override;
    std::optional<int> selectedCall() const override;
    void setSelectedCall(int index) override;
    void deleteSelectedCall() override;
    std::optional<SoundContainer> soundCopy() const override;
    QString documentName() const override;

private:
    explicit SoundDocumentCallSource(SoundDocument& document);
    QPointer<SoundDocument> m_document;
};
