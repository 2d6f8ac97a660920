#include "tools/SoundDocumentEditTarget.h"

#include "app/SoundDocument.h"
#include "tools/core/CallShift.h"
#include "tools/core/QZPastedSound.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

SoundDocumentEditTarget::SoundDocumentEditTarget(SoundDocument& document)
    : QObject(&document)
    , m_document(&document)
{
}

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

DocumentJobs& SoundDocumentEditTarget::editJobs() { return m_document->jobs(); }

void SoundDocumentEditTarget::cutSound()
{
    if (!m_document || !m_document->mySoundContainer())
        return;
    const auto start = m_document->selectionStart();
    const auto size = m_document->selectionSize();
    if (!start || !size || *size <= 0)
        return;
    SoundContainer sound = *m_document->mySoundContainer();
    const int64_t count = sound.header().sampleCount;
    const int64_t from = std::clamp<int64_t>(*start, 0, count);
    const int64_t to = std::clamp<int64_t>(*start + *size, from, count);
    if (to == from || !sound.cut(from, to - from))
        return;
    m_document->setSelectionStart(std::nullopt);
    m_document->setSelectionSize(std::nullopt);
    if (m_document->callMeasures()) {
        std::vector<CallMeasurements> calls = *m_document->callMeasures();
        callshift::removeCallsInCut(calls, from, to - from);
        m_document->setSelectedCall(std::nullopt);
        m_document->setCallMeasures(calls.empty() ? std::nullopt
                                                  : std::optional(std::move(calls)));
        m_document->rebuildCallMarkers();
        m_document->updateCallOverlay();
    }
    m_document->replaceSound(std::move(sound));
}

void SoundDocumentEditTarget::pasteSound()
{
    if (!m_document || !m_document->mySoundContainer())
        return;
    const auto pasted = QZPastedSound::readFromClipboard(QGuiApplication::clipboard());
    if (!pasted || !pasted->soundData)
        return;
    SoundContainer sound = *m_document->mySoundContainer();
    // The samples go into one channel: a sound of more would lose its channels' alignment.
    if (sound.header().channelCount != 1) {
        QApplication::beep();
        return;
    }
    const int64_t count = pasted->pasteCount();
    const int64_t at = std::clamp<int64_t>(m_document->insertMark(), 0, sound.header().sampleCount);
    if (count <= 0 || !sound.insert(*pasted->soundData, count, at))
        return;
    m_document->setSelectionStart(std::nullopt);
    m_document->setSelectionSize(std::nullopt);
    m_document->replaceSound(std::move(sound));
    moveCallsAfter(at, count);
}
