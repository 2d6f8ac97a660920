// The sound document's edits of the samples: each runs at once on a short sound, or as a job behind
// the progress sheet on a long one, one after another; the result is applied on the main thread.
#include "app/SoundDocument.h"

#include "app/DocumentActions.h"

#include <QEventLoop>
#include <QThread>

#include <algorithm>

bool SoundDocument::editsInBackground() const
{
    const SoundContainer* sound = m_sound->sound();
    if (!sound)
        return false;
    const int64_t samples = std::max<int64_t>(sound->sampleCount(), 0)
        * int64_t(std::max(sound->channelCount(), 1));
    return samples >= m_backgroundEditMinimum;
}

void SoundDocument::editSound(const QString& message, EditWork work)
{
    if (!work)
        return;
    prepareSoundEdit(message, [work = std::move(work)]() { return work; });
}

void SoundDocument::prepareSoundEdit(const QString& message, std::function<EditWork()> prepare)
{
    if (isClosing() || !prepare)
        return;
    m_pendingEdits.push_back({message, std::move(prepare)});
    startNextSoundEdit();
}

void SoundDocument::startNextSoundEdit()
{
    while (!m_editRunning && !m_pendingEdits.empty() && !isClosing()) {
        PendingEdit next = std::move(m_pendingEdits.front());
        m_pendingEdits.pop_front();
        EditWork work = next.prepare();
        if (!work)
            continue;
        if (!editsInBackground()) {
            std::optional<SoundContainer> sound = m_sound->lendSound();
            if (!sound)
                continue;
            const DocumentJobs::CancelFlag running {false};
            EditApply apply = work(*sound, running);
            finishSoundEdit({std::move(*sound), std::move(apply)});
            continue;
        }
        // The renders of the sound read the samples the edit replaces: stopped, they let go of
        // them, so that the edit can hold them alone. The result renders anew.
        m_overviewJob.cancel();
        m_visiblePartJob.cancel();
        m_waveEnvelopeJob.cancel();
        m_visiblePartTimer.stop();
        m_sonagramSettingsTimer.stop();
        std::optional<SoundContainer> sound = m_sound->lendSound();
        if (!sound)
            continue;
        m_editRunning = true;
        m_editSheet = showProgressSheet(next.message);
        // Commands that queue behind edits (Paste pressed again) reach the queue past the sheet.
        if (m_editSheet)
            documentactions::passQueuedKeys(*m_editSheet, *this);
        // Held through a pointer so that no copy of the job's function shares the samples.
        auto held = std::make_shared<std::optional<SoundContainer>>(std::move(sound));
        m_editJob.start<EditOutcome>(
            [held, work = std::move(work)](const DocumentJobs::CancelFlag& cancel) {
                SoundContainer edited = std::move(**held);
                held->reset();
                // Renders just cancelled let go of the samples within a block or two; a holder
                // that keeps them (playback, a detail window) makes the edit copy instead.
                for (int i = 0; i < 50 && !edited.holdsSamplesAlone() && !cancel.load(); ++i)
                    QThread::msleep(5);
                EditApply apply = work(edited, cancel);
                return EditOutcome {std::move(edited), std::move(apply)};
            },
            [this](EditOutcome outcome) { finishSoundEdit(std::move(outcome)); });
    }
}

void SoundDocument::finishSoundEdit(EditOutcome outcome)
{
    const bool wasRunning = m_editRunning;
    // The sheet goes first: what the edit has to say (a refusal) is not shown under it.
    if (ProgressController* sheet = m_editSheet.data()) {
        m_editSheet = nullptr;
        sheet->finish();
    }
    if (outcome.apply)
        outcome.apply(*this, outcome.sound);
    // Nothing changed, or the edit did not install its sound: the sound goes back as it was lent,
    // and the renders stopped for a background edit run again.
    if (m_sound->isLent()) {
        m_sound->giveBack(std::move(outcome.sound));
        if (wasRunning)
            renderOverview(false);
    } else {
        // The document holds the installed samples now: this copy lets go of them, so that the
        // next edit may hold them alone and change them in place.
        outcome.sound.setSoundData(SoundContainer::Samples());
    }
    m_editRunning = false;
    // The next edit starts before anyone hears of this one, so that a waiter sees whether any
    // edit is still to come.
    if (wasRunning)
        startNextSoundEdit();
    emit soundEditFinished();
}

bool SoundDocument::waitForSoundEdits()
{
    if (isClosing())
        return false;
    if (!isEditingSound())
        return true;
    QEventLoop loop;
    m_editWaitLoop = &loop;
    connect(this, &SoundDocument::soundEditFinished, &loop, [this, &loop]() {
        if (!isEditingSound())
            loop.quit();
    });
    loop.exec();
    m_editWaitLoop = nullptr;
    return !isClosing();
}
