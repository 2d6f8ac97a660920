/*
 * Passes the reads and edits of the editing sheets on to one SoundDocument. The document is held
 * through a QPointer, which becomes null when the document is destroyed; reads then give null, no
 * value or 0, and edits do nothing. Cut and paste go to the window's own commands, and
 * pasteRefusal tells beforehand why a call cannot be inserted.
 */
#include "tools/SoundDocumentEditTarget.h"

#include "app/SoundDocument.h"
#include "tools/SoundEditCommands.h"
#include "tools/core/CallShift.h"

SoundDocumentEditTarget::SoundDocumentEditTarget(SoundDocument& document)
    : QObject(&document)
    , m_document(&document)
{
}

// The new target has the document as its QObject parent, so the document deletes it and the next
// call finds it among the children.
SoundDocumentEditTarget& SoundDocumentEditTarget::of(SoundDocument& document)
{
    if (auto* existing = document.findChild<SoundDocumentEditTarget*>(
            QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new SoundDocumentEditTarget(document);
}

QWidget* SoundDocumentEditTarget::sheetWindow() const
{
    return m_document ? m_document->window() : nullptr;
}

const SoundContainer* SoundDocumentEditTarget::editedSound() const
{
    return m_document ? m_document->mySoundContainer() : nullptr;
}

std::optional<int64_t> SoundDocumentEditTarget::editSelectionStart() const
{
    return m_document ? m_document->selectionStart() : std::nullopt;
}

std::optional<int64_t> SoundDocumentEditTarget::editSelectionSize() const
{
    return m_document ? m_document->selectionSize() : std::nullopt;
}

int64_t SoundDocumentEditTarget::editInsertMark() const
{
    return m_document ? m_document->insertMark() : 0;
}

void SoundDocumentEditTarget::replaceSound(SoundContainer sound)
{
    if (m_document)
        m_document->replaceSound(std::move(sound));
}

// Changes a copy of the calls and hands it back before the markers and the overlay are refreshed,
// so that both follow the moved calls. Without measurements nothing happens.
void SoundDocumentEditTarget::moveCallsAfter(int64_t at, int64_t count)
{
    if (!m_document || !m_document->callMeasures())
        return;
    std::vector<CallMeasurements> calls = *m_document->callMeasures();
    callshift::moveCallsAfter(calls, at, count);
    m_document->setCallMeasures(std::move(calls));
    m_document->rebuildCallMarkers();
    m_document->updateCallOverlay();
}

// Needs a living document, since a reference cannot stand for none.
DocumentJobs& SoundDocumentEditTarget::editJobs() { return m_document->jobs(); }

// The call generator's insert button uses the window's own Cut and Paste commands.
void SoundDocumentEditTarget::cutSound()
{
    if (m_document)
        soundediting::cutSound(*m_document);
}

void SoundDocumentEditTarget::pasteSound()
{
    if (m_document)
        soundediting::paste(*m_document);
}

// An empty text means the call can go in. The first reason found is the one given: two channels
// and 0 samples report the channels.
QString SoundDocumentEditTarget::pasteRefusal(int64_t sampleCount) const
{
    const SoundContainer* sound = editedSound();
    if (!sound)
        return tr("The sound document has no sound.");
    if (sound->channelCount() != 1)
        return tr("Calls can be inserted only into a sound of one channel; this one has %1. "
                  "Generate the call to the clipboard instead.")
            .arg(sound->channelCount());
    if (sampleCount <= 0)
        return tr("The call is shorter than 1 ms and has no samples.");
    return {};
}
