/*
 * Adapts a sound document to the interface the inspection windows read calls through. Changes
 * arrive as signals of the calls model and are passed on unchanged, while selecting and deleting
 * go to the document. Once the document is gone, queries return empty values and commands do
 * nothing.
 */
#include "inspect/SoundDocumentCallSource.h"

#include "app/SoundDocument.h"

SoundDocumentCallSource::SoundDocumentCallSource(SoundDocument& document)
    : InspectorCallSource(&document)
    , m_document(&document)
{
    SoundCallsModel& calls = document.callsModel();
    connect(&calls, &SoundCallsModel::callsChanged, this, &InspectorCallSource::callsChanged);
    connect(&calls, &SoundCallsModel::selectedCallChanged, this, &InspectorCallSource::selectedCallChanged);
}

SoundDocumentCallSource& SoundDocumentCallSource::of(SoundDocument& document)
{
    // Only direct children are searched, which is where the constructor puts the source by making
    // the document its parent.
    if (auto* existing = document.findChild<SoundDocumentCallSource*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new SoundDocumentCallSource(document);
}

const std::vector<CallMeasurements>* SoundDocumentCallSource::callMeasures() const
{
    if (!m_document || !m_document->callMeasures())
        return nullptr;
    return &*m_document->callMeasures();
}

std::optional<int> SoundDocumentCallSource::selectedCall() const
{
    return m_document ? m_document->selectedCall() : std::nullopt;
}

void SoundDocumentCallSource::setSelectedCall(int index)
{
    // Out-of-range indexes are ignored, not clamped: with 5 calls, 0 to 4 pass. A -1 therefore
    // does not clear the selection.
    if (!m_document || index < 0 || index >= m_document->callsModel().callCount())
        return;
    m_document->setSelectedCall(index);
}

void SoundDocumentCallSource::deleteSelectedCall()
{
    if (m_document)
        m_document->deleteSelectedCall();
}

std::optional<SoundContainer> SoundDocumentCallSource::soundCopy() const
{
    return m_document ? m_document->soundSnapshot() : std::nullopt;
}

QString SoundDocumentCallSource::documentName() const
{
    return m_document ? m_document->displayName() : QString();
}
