// The sound document's work on the sound: one queue of operations (edits of the samples, searches,
// a save's write, a revert, and the commands that wait for them), one running at a time. An edit
// runs at once on a short sound, or as a job behind the progress sheet on a long one; its result is
// applied on the main thread.
#include "app/SoundDocument.h"

#include "app/DocumentActions.h"

#include <QPointer>
#include <QThread>

#include <atomic>
#include <mutex>

#include <algorithm>

// --- The queue -----------------------------------------------------------------------------------

bool SoundDocument::isWorking() const
{
    return isBusy() || m_workRunning || !m_pendingWork.empty();
}

struct SoundDocument::SoundWorkTurn::State {
    std::shared_ptr<QueueLink> link;
    uint64_t id = 0;
    std::atomic<bool> ended {false};

    ~State()
    {
        if (ended.exchange(true) || !link)
            return;
        // The last copy may go on a job's thread, or while the document's own code runs: the end
        // reaches the document through its event loop, and is dropped once the document is gone.
        std::lock_guard lock(link->mutex);
        if (SoundDocument* document = link->document)
            QMetaObject::invokeMethod(
                document, [document, id = id]() { document->finishTurn(id); },
                Qt::QueuedConnection);
    }
};

void SoundDocument::SoundWorkTurn::end() const
{
    if (!m_state || m_state->ended.exchange(true) || !m_state->link)
        return;
    SoundDocument* document = nullptr;
    {
        std::lock_guard lock(m_state->link->mutex);
        document = m_state->link->document;
    }
    if (document)
        document->finishTurn(m_state->id);
}

void SoundDocument::queueSoundWork(WorkKind kind, SoundWorkStart start)
{
    if (isClosing() || !start)
        return;
    m_pendingWork.push_back({kind, std::move(start)});
    noteWorkState();
    runNextSoundWork();
}

void SoundDocument::runNextSoundWork()
{
    if (m_startingWork)
        return; // the loop below, further up, starts it
    QPointer<SoundDocument> self(this);
    m_startingWork = true;
    while (!m_workRunning && !m_pendingWork.empty() && !isClosing()) {
        PendingWork next = std::move(m_pendingWork.front());
        m_pendingWork.pop_front();
        m_workRunning = true;
        m_runningKind = next.kind;
        SoundWorkTurn turn;
        turn.m_state = std::make_shared<SoundWorkTurn::State>();
        turn.m_state->link = m_queueLink;
        turn.m_state->id = ++m_turnId;
        m_runningTurn = turn.m_state;
        {
            const TurnCode code(*this);
            next.start(turn);
        }
        if (!self)
            return;
        // An operation that kept no copy of its turn has ended.
        if (turn.m_state.use_count() == 1 && !turn.m_state->ended.exchange(true))
            m_workRunning = false;
    }
    m_startingWork = false;
    noteWorkState();
}

void SoundDocument::finishTurn(uint64_t id)
{
    if (!m_workRunning || id != m_turnId)
        return;
    m_workRunning = false;
    runNextSoundWork();
}

void SoundDocument::endRunningTurn()
{
    if (const std::shared_ptr<SoundWorkTurn::State> running = m_runningTurn.lock()) {
        SoundWorkTurn turn;
        turn.m_state = running;
        turn.end();
    }
}

void SoundDocument::noteWaitingWork()
{
    // Every sheet on the window says how many commands wait behind the work it stands for.
    if (QWidget* shown = window())
        for (ProgressController* sheet : shown->findChildren<ProgressController*>())
            sheet->setWaitingCount(int(std::count_if(m_pendingWork.begin(), m_pendingWork.end(),
                [](const PendingWork& w) { return w.kind != WorkKind::Choice; })));
}

void SoundDocument::noteWorkState()
{
    noteWaitingWork();
    noteWorking();
}

void SoundDocument::workingChanged(bool)
{
    emit commandStateChanged();
}

bool SoundDocument::runWhenFree(const std::function<bool()>& command)
{
    // A command already in its turn (a save asked by a queued close) runs within it.
    if (m_commandTurn)
        return command();
    bool result = false;
    bool ranNow = false;
    bool* ranNowFlag = &ranNow;
    bool* resultFlag = &result;
    QPointer<SoundDocument> self(this);
    // The flags live only while this call runs; a queued command finds them gone.
    auto alive = std::make_shared<bool>(true);
    queueSoundWork(
        WorkKind::Command, [self, command, alive, ranNowFlag, resultFlag](const SoundWorkTurn&) {
            if (!self)
                return;
            self->m_commandTurn = true;
            const bool ok = command();
            if (self)
                self->m_commandTurn = false;
            if (*alive) {
                *ranNowFlag = true;
                *resultFlag = ok;
            }
        });
    *alive = false;
    return ranNow && result;
}

bool SoundDocument::save()
{
    const bool closeSaves = std::exchange(m_closeSaves, false);
    if (!closeSaves && waitsForTheClose([this] { save(); }))
        return false;
    return runWhenFree([this, closeSaves]() {
        // Asked for during work that then changed nothing: an unchanged file is not rewritten.
        if (!isEdited() && !filePath().isEmpty())
            return true;
        // A document with no file of a type it writes asks for a name at once: that Save As is
        // the close's own too.
        m_closeSaves = closeSaves
            && (filePath().isEmpty() || !writableTypes().contains(fileType()));
        const bool saved = DocumentBase::save();
        m_closeSaves = false;
        return saved;
    });
}

bool SoundDocument::saveAs()
{
    const bool closeSaves = std::exchange(m_closeSaves, false);
    if (!closeSaves && waitsForTheClose([this] { saveAs(); }))
        return false;
    return DocumentBase::saveAs();
}

// --- Edits ---------------------------------------------------------------------------------------

bool SoundDocument::editsInBackground() const
{
    const SoundContainer* sound = m_sound->sound();
    if (!sound)
        return false;
    const int64_t samples
        = std::max<int64_t>(sound->sampleCount(), 0) * int64_t(std::max(sound->channelCount(), 1));
    return samples >= m_backgroundEditMinimum;
}

bool SoundDocument::isEditingSound() const
{
    if (m_workRunning && m_runningKind == WorkKind::Edit)
        return true;
    return std::any_of(m_pendingWork.begin(), m_pendingWork.end(),
        [](const PendingWork& w) { return w.kind == WorkKind::Edit; });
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
    queueSoundWork(
        WorkKind::Edit, [this, message, prepare = std::move(prepare)](const SoundWorkTurn& turn) {
            startSoundEdit(message, prepare, turn);
        });
}

void SoundDocument::waitInTurn(const QString& message, std::function<void(TurnKeeper)> start)
{
    if (isClosing() || !start)
        return;
    queueSoundWork(
        WorkKind::Edit, [this, message, start = std::move(start)](const SoundWorkTurn& turn) {
            auto sheet = std::make_shared<QPointer<ProgressController>>();
            auto held = std::make_shared<SoundWorkTurn>(turn);
            // The turn ends with the last keeper, not with the weak look below.
            TurnKeeper keeper(held.get(), [held, sheet](const void*) mutable {
                if (*sheet)
                    (*sheet)->finish();
                held.reset();
            });
            const std::weak_ptr<const void> waiting = keeper;
            start(std::move(keeper));
            // What it waits for has come already: no sheet for a moment.
            if (waiting.expired())
                return;
            *sheet = showProgressSheet(message);
            if (*sheet)
                documentactions::passQueuedKeys(**sheet, *this);
        });
}

void SoundDocument::startSoundEdit(
    const QString& message, const std::function<EditWork()>& prepare, const SoundWorkTurn& turn)
{
    EditWork work = prepare();
    if (!work)
        return;
    if (!editsInBackground()) {
        std::optional<SoundContainer> sound = m_sound->lendSound();
        if (!sound)
            return;
        const DocumentJobs::CancelFlag running {false};
        EditApply apply = work(*sound, running);
        finishSoundEdit({std::move(*sound), std::move(apply)}, turn);
        return;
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
        return;
    m_editRunning = true;
    // Menus and windows learn that the samples are away.
    emit commandStateChanged();
    m_editSheet = showProgressSheet(message);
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
        [this, turn](EditOutcome outcome) { finishSoundEdit(std::move(outcome), turn); });
}

void SoundDocument::finishSoundEdit(EditOutcome outcome, const SoundWorkTurn& turn)
{
    const bool wasRunning = m_editRunning;
    {
        // What the edit installs (its selection, its calls) is its own, applied at once.
        const TurnCode code(*this);
        // The sheet goes first: what the edit has to say (a refusal) is not shown under it.
        if (ProgressController* sheet = m_editSheet.data()) {
            m_editSheet = nullptr;
            sheet->finish();
        }
        if (outcome.apply)
            outcome.apply(*this, outcome.sound);
    }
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
    // The next operation starts before anyone hears of this one, so that a waiter sees whether
    // any work is still to come.
    if (wasRunning)
        emit commandStateChanged();
    turn.end();
    emit soundEditFinished();
}
