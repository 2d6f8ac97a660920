// The calls of a sound document: selecting and stepping through them, deleting them, the marker
// arrays the strips draw and the redraw of the views that show calls.
#include "app/ChildWindowIds.h"
#include "app/DocumentActions.h"
#include "app/SoundDocument.h"

#include "app/core/CallIdentities.h"
#include "app/core/CallMarkers.h"
#include "app/core/SoundOperations.h"
#include "calls/CallCSVExporter.h"
#include "calls/CallFinderParameters.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "calls/FloatText.h"
#include "calls/MeasurementTable.h"
#include "calls/QZCallFinder.h"
#include "calls/ui/ReplaceCallsFilePrompt.h"
#include "framework/ProgressController.h"
#include "framework/SaveFileDialog.h"
#include "sound/Checked.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThreadPool>

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Calls read or made ready for a read that are not installed: tens of thousands take a while to
// free, which the pool does.
void freeAside(std::optional<std::vector<CallMeasurements>>& calls)
{
    sharedcalls::release(sharedcalls::make(std::exchange(calls, std::nullopt)));
}

// What a read made ready and is not installed.
template <typename Ready> void freeAside(std::optional<Ready>& ready)
{
    if (ready) {
        freeAside(ready->prepared.calls);
        freeAside(ready->onSavedSound);
    }
    ready.reset();
}

// Calls that a handler keeps for later (the write's end, to write them again after a Replace).
// The handler goes on the window's thread, often after the document has let go of that version
// (an edit made meanwhile): whichever copy of it goes last hands the calls to the pool to free.
class KeptCalls {
public:
    explicit KeptCalls(SharedCalls calls)
        : m_held(std::make_shared<Held>(std::move(calls)))
    {
    }
    const SharedCalls& calls() const { return m_held->calls; }

private:
    struct Held {
        explicit Held(SharedCalls c)
            : calls(std::move(c))
        {
        }
        ~Held() { sharedcalls::release(std::move(calls)); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        SharedCalls calls;
    };
    std::shared_ptr<Held> m_held;
};

} // namespace

// --- Calls ---------------------------------------------------------------------------------------

void SoundDocument::setCallMeasures(std::optional<std::vector<CallMeasurements>> calls)
{
    m_calls->setCallMeasures(std::move(calls));
}

void SoundDocument::installCalls(SoundCallsModel::PreparedCalls calls)
{
    m_calls->installPrepared(std::move(calls));
}

void SoundDocument::setSelectedCall(std::optional<int64_t> requested)
{
    if (requested && (*requested < 0 || *requested >= int64_t(m_calls->callCount())))
        return; // only indices of existing calls are selectable
    const std::optional<int> index = requested ? std::optional<int>(int(*requested)) : std::nullopt;
    // The index names a call of the calls as they are now; the work before the choice's turn may
    // move that call, remove it or renumber the calls.
    if (index) {
        if (choiceQueued([this, call = m_calls->callRef(*index)]() { chooseCall(call); }))
            return;
    } else if (choiceQueued([this]() { setSelectedCall(std::nullopt); })) {
        return;
    }
    const std::optional<int> old = m_calls->selectedCall();
    // The selection is set before the views hear of the new call, as they show both; a command
    // given right after the choice reads the call's start and size.
    m_calls->storeSelectedCall(index);
    if (index) {
        const CallMeasurements& call = *m_calls->call(*index);
        setSelectionStart(sonvexa::checkedInt<int64_t>(call.value(CallValue::Startsample)));
        setSelectionSize(sonvexa::checkedInt<int64_t>(call.value(CallValue::Sizesample)));
    }
    m_calls->announceSelectedCall(old);
    m_calls->notifyCallsChanged();
}

void SoundDocument::chooseCall(CallRef call)
{
    if (choiceQueued([this, call]() { chooseCall(call); }))
        return;
    if (const std::optional<int> index = m_calls->indexOf(call)) {
        setSelectedCall(*index);
        return;
    }
    // What is selected now belongs to no call the user chose: a command after the choice must
    // not act on it.
    deselectAll();
    tellChosenCallGone();
}

void SoundDocument::tellChosenCallGone()
{
    QApplication::beep();
    if (!window())
        return;
    // One notice, however many choices found their call gone; it takes neither the keys nor the
    // clicks of the window, so that the commands the user gives next reach it.
    if (!m_goneCallNotice) {
        m_goneCallNotice = new QMessageBox(QMessageBox::Information, tr("Select Call"),
            tr("The call you chose is no longer there."), QMessageBox::Ok, window());
        m_goneCallNotice->setAttribute(Qt::WA_DeleteOnClose);
        m_goneCallNotice->setAttribute(Qt::WA_ShowWithoutActivating);
        m_goneCallNotice->setWindowModality(Qt::NonModal);
    }
    const QString why = tr("The work on “%1” before the choice cut the call out of the sound or "
                           "replaced the calls. Nothing is selected; choose the call again.");
    m_goneCallNotice->setInformativeText(why.arg(displayName()));
    m_goneCallNotice->show();
}

void SoundDocument::selectedCallDidSet(std::optional<int> index, std::optional<int>)
{
    // The time axis and the call information panel follow the calls model themselves.
    if (!index)
        return;
    if (SettingsStore::standard().intSetting(DefaultsKey::DetailSonaAutoCalc) == 1
        && childWindow(childwindows::Sonagram)) {
        // The open detail sonagram takes the call at once, with the call's own range (its size
        // may reach the selection only later); the call list is not told.
        if (const CallMeasurements* call = m_calls->call(*index))
            emit detailSonagramRefreshRequested(
                sonvexa::checkedInt<int64_t>(call->value(CallValue::Startsample)),
                sonvexa::checkedInt<int64_t>(call->value(CallValue::Sizesample)));
        return;
    }
    QTimer::singleShot(100, this, [this] {
        if (selectedCall())
            emit m_models->selectedCallFollowUp();
    });
}

void SoundDocument::selectNextCall()
{
    // The call after (before) the one selected when its turn comes.
    if (choiceQueued([this]() { selectNextCall(); }))
        return;
    if (!canPerform(Command::SelectNextCall))
        return;
    const int n = m_calls->callCount();
    const std::optional<int> s = selectedCall();
    setSelectedCall(!s ? 0 : (*s + 1 < n ? *s + 1 : 0));
}

void SoundDocument::selectPreviousCall()
{
    if (choiceQueued([this]() { selectPreviousCall(); }))
        return;
    if (!canPerform(Command::SelectPreviousCall))
        return;
    const int n = m_calls->callCount();
    const std::optional<int> s = selectedCall();
    setSelectedCall(!s ? n - 1 : (*s - 1 >= 0 ? *s - 1 : n - 1));
}

void SoundDocument::deleteSelectedCall()
{
    if (!canPerform(Command::DeleteSelectedCall)) {
        if (selectedCall() && isWorking())
            refuseCallDeletion();
        return;
    }
    const int index = *selectedCall();
    m_calls->eraseCall(index);
    setSelectedCall(index > 0 ? std::optional<int64_t>(index - 1) : std::nullopt);
    redrawCallViews();
}

void SoundDocument::rebuildCallMarkers()
{
    if (callMeasures() && m_sound->value()) {
        const audioHeader& h = m_sound->value()->header();
        callmarkers::Markers markers
            = callmarkers::build(*callMeasures(), h.samplerate, h.timeExpansion);
        m_calls->setMarks(std::move(markers.samples), std::move(markers.freqs));
    }
    redrawCallViews();
}

void SoundDocument::redrawCallViews()
{
    // Every view that shows calls redraws on callsChanged (queued where it draws).
    m_calls->notifyCallsChanged();
}

std::optional<int> SoundDocument::callTypeAtSample(int64_t sample) const
{
    return m_calls->callTypeAtSample(sample);
}

void SoundDocument::updateCallOverlay()
{
    // The distance overlay button belongs to the distance plot, which is not part of this window.
    if (hasCalls())
        m_calls->notifyCallsChanged();
}

void SoundDocument::deleteCall(int index)
{
    if (!m_calls->call(index))
        return;
    if (isWorking()) {
        refuseCallDeletion();
        return;
    }
    m_calls->eraseCall(index);
    setSelectedCall(std::nullopt);
    setSelectionStart(std::nullopt);
    setSelectionSize(std::nullopt);
    redrawCallViews();
}

void SoundDocument::refuseCallDeletion()
{
    // The work may move or replace the calls (an edit, a search), and the call chosen now may not
    // be the one there afterwards: the user deletes it again once the work has ended.
    QApplication::beep();
    showNotice(true, tr("Delete Call"), tr("The call was not deleted."),
        tr("“%1” is being worked on. Delete the call again once the work has ended.")
            .arg(displayName()));
}

void SoundDocument::updateCallInfoPanel(int index, bool hide)
{
    emit callInfoPanelRequested(index, hide);
}

// --- Finding calls -------------------------------------------------------------------------------

bool SoundDocument::isFindingCalls() const
{
    return m_searchRunning
        || std::any_of(m_pendingWork.begin(), m_pendingWork.end(),
            [](const PendingWork& w) { return w.kind == WorkKind::Search; });
}

void SoundDocument::cancelFindCalls()
{
    // The search stops and its result is dropped; the calls stay as they were. A search still
    // waiting for its turn goes too.
    const auto waiting = std::remove_if(m_pendingWork.begin(), m_pendingWork.end(),
        [](const PendingWork& w) { return w.kind == WorkKind::Search; });
    const bool dropped = waiting != m_pendingWork.end();
    m_pendingWork.erase(waiting, m_pendingWork.end());
    if (!m_searchRunning) {
        if (dropped) {
            noteWorkState();
            emit findCallsFinished();
        }
        return;
    }
    m_searchRunning = false;
    m_findCallsJob.cancel();
    finishProgressSheet();
    emit findCallsFinished();
    // The cancelled job may hold on to its turn until it notices: the turn ends here.
    endRunningTurn();
}

void SoundDocument::findCalls()
{
    if (!canPerform(Command::FindCalls))
        return;
    // A search asked for again before the waiting one began is the same request.
    if (std::any_of(m_pendingWork.begin(), m_pendingWork.end(),
            [](const PendingWork& w) { return w.kind == WorkKind::Search; }))
        return;
    queueSoundWork(WorkKind::Search, [this](const SoundWorkTurn& turn) { startFindCalls(turn); });
}

void SoundDocument::startFindCalls(const SoundWorkTurn& turn)
{
    // The search reads the sound as the work before it left it, and its calls are installed on
    // that sound only.
    if (!hasSamples())
        return;
    if (!m_progressSheet) {
        // Cancellable: its Cancel button, Esc, and the window's close and quit commands end it.
        m_progressSheet = showProgressSheet(
            tr("Searching for calls ..."), ProgressController::Kind::Cancellable);
        if (m_progressSheet)
            connect(m_progressSheet, &ProgressController::cancelRequested, this,
                &SoundDocument::cancelFindCalls);
    }
    m_searchRunning = true;
    const int channel = selectedChannel();
    const CallFinderParameters parameters = CallFinderParameters::read(SettingsStore::standard());
    SoundContainer snapshot = *m_sound->value();
    const uint64_t version = soundVersion();
    // Which call is which is found in the job too: the calls found are matched with the calls
    // held now (shared, not copied), and installed as matched while those stay unchanged.
    m_findCallsJob.start<FoundCalls>(
        [snapshot = std::move(snapshot), channel, parameters, gate = soundOperations().beforeSearch,
            held = m_calls->sharedCallMeasures(), heldGeneration = m_calls->callsGeneration()](
            const DocumentJobs::CancelFlag& cancel) mutable {
            if (gate)
                gate(cancel);
            const audioHeader& h = snapshot.header();
            SnapshotCallFinderDelegate delegate(snapshot);
            QZCallFinder finder(parameters);
            finder.setSamplerate(int(h.samplerate));
            finder.setDelayFactor(h.timeExpansion);
            finder.setDelegate(&delegate);
            finder.setCancelFlag(&cancel);
            finder.takeSnapshot();
            // The channels lie one after the other in the planar sample array.
            const int64_t start = channel == 1 ? h.sampleCount : 0;
            std::vector<CallMeasurements> calls = finder.runCallFinder(start, h.sampleCount, false);
            if (cancel.load())
                return FoundCalls();
            CallCSVExporter().computeParameters(calls, false);
            callidentities::identify(calls, sharedcalls::list(held));
            held.reset();
            FoundCalls found;
            found.count = calls.size();
            found.calls = SoundCallsModel::prepare(calls.empty()
                    ? std::nullopt
                    : std::optional<std::vector<CallMeasurements>>(std::move(calls)),
                int(h.samplerate), h.timeExpansion);
            found.calls.identifiedFor = heldGeneration;
            found.threshold = finder.zfthreshold();
            found.noiseLevel = finder.noiseLevel();
            found.belowNoiseDb = finder.thresholdBelowNoiseDb();
            return found;
        },
        [this, version, turn](FoundCalls found) {
            m_searchRunning = false;
            const FindCallsReport report = findCallsReport(
                found.count, found.threshold, found.noiseLevel, found.belowNoiseDb);
            // The queue keeps the sound as searched until the search ends; should another path
            // have installed a sound, the result is not for it.
            if (version == soundVersion())
                installFoundCalls(std::move(found.calls));
            finishProgressSheet();
            emit findCallsFinished();
            if (version == soundVersion())
                showFindCallsReport(report);
            turn.end();
        });
}

namespace {
QString decibels(double level)
{
    return QString::number(std::lround(20 * std::log10(level))) + QStringLiteral(" dB");
}
} // namespace

SoundDocument::FindCallsReport SoundDocument::findCallsReport(
    size_t callCount, double threshold, double noiseLevel, double belowNoiseDb)
{
    FindCallsReport report;
    if (belowNoiseDb > 0 && noiseLevel > 0 && threshold > 0) {
        report.text = callCount == 0
            ? tr("No calls found: the threshold lies below the noise of the recording.")
            : tr("The threshold lies below the noise of the recording.");
        const QString by = belowNoiseDb < 1
            ? tr("less than 1 dB")
            : QString::number(std::lround(belowNoiseDb)) + QStringLiteral(" dB");
        report.detail = tr("The threshold of %1 lies %2 below the noise of the recording (%3), so "
                           "noise can hide calls or be taken for them. Choose a threshold above "
                           "the noise in the preferences.")
                            .arg(decibels(threshold), by, decibels(noiseLevel));
    } else if (callCount == 0) {
        report.text = tr("No calls found.");
        report.detail = threshold > 0
            ? tr("The search found no call at the threshold of %1.").arg(decibels(threshold))
            : QString();
    }
    return report;
}

void SoundDocument::showFindCallsReport(const FindCallsReport& report)
{
    if (report.text.isEmpty())
        return;
    // The window stays usable behind it and a search goes on.
    showNotice(false, tr("Find Calls"), report.text, report.detail);
}

void SoundDocument::installFoundCalls(SoundCallsModel::PreparedCalls calls)
{
    m_calls->installPrepared(std::move(calls));
}

// --- The calls file and the measurement table ----------------------------------------------------

void SoundDocument::callsFileChanged(bool changedHere)
{
    // Calls changed here and not saved are not replaced by another program's without asking.
    if (m_askingToReadCallsFile)
        return;
    // Told not to read the calls beside a sound: a file this document has neither read nor
    // written (one that appeared later included) stays unread until Load Calls.
    const std::optional<CallsFileGuard::Version> known = m_companionFiles->callsFileGuard().known();
    if ((!known || !known->exists)
        && SettingsStore::standard().boolSetting(DefaultsKey::MainSonaCallsIgnored))
        return;
    // Whether they are is answered off this thread (tens of thousands of calls take seconds to
    // encode, and a save of them may still write): the change is looked at again then.
    std::optional<bool> unsaved = false;
    if (m_sound->value())
        unsaved
            = m_companionFiles->knownCallsDifference(callMeasures(), m_calls->callsGeneration());
    if (!unsaved) {
        m_changedHereWaiting = changedHere;
        if (!m_callsChangeWaits) {
            m_callsChangeWaits = connect(
                m_companionFiles, &CompanionFiles::callsDifferenceAnswered, this, [this]() {
                    disconnect(std::exchange(m_callsChangeWaits, {}));
                    callsFileChanged(m_changedHereWaiting);
                });
            m_companionFiles->compareCallsInBackground(
                m_calls->sharedCallMeasures(), m_calls->callsGeneration(), true);
        }
        return;
    }
    if (*unsaved) {
        // Asked about once the file reads: a file another program still writes in pieces is
        // looked at again once it has stood still.
        QPointer<SoundDocument> self(this);
        m_companionFiles->lookBeforeAsking([self, changedHere]() {
            if (self)
                self->askAboutChangedCallsFile(changedHere);
        });
        return;
    }
    // A menu the user has open keeps its click (Save Calls, say), which the read's sheet would
    // take, and a question open keeps the calls it asks about: the file is looked at again once
    // they have closed.
    if (QApplication::activePopupWidget() || m_companionFiles->callsFileGuard().isAsking()) {
        m_askLaterTimer.start();
        return;
    }
    // Read in a turn of the queue: after the work on the sound that runs now, which may still
    // move samples, so that the file's calls are carried through that work too.
    queueCallsFileRead(tr("Reading calls ..."), true);
}

void SoundDocument::askAboutChangedCallsFile(bool changedHere)
{
    if (m_askingToReadCallsFile || isClosing())
        return;
    // Asked after a save or another question of this document, never on top of it; and a menu
    // the user has open keeps its click (Save Calls, say), which the question would take. The
    // file is looked at again once they have ended.
    if (!mayAskAboutCallsFileNow()) {
        m_askLaterTimer.start();
        return;
    }
    m_askingToReadCallsFile = true;
    // A change seen while the user answers is looked at once the question has ended.
    CallsFileGuard& guard = m_companionFiles->callsFileGuard();
    guard.setAsking(true);
    QPointer<SoundDocument> self(this);
    const bool read = askToReadChangedCallsFile(changedHere);
    if (!self)
        return;
    m_askingToReadCallsFile = false;
    // Kept: this version is not asked about again, and a save over it asks first.
    if (!read)
        m_companionFiles->declineChangedCallsFile();
    guard.setAsking(false);
    // A close asked for meanwhile asks now, about the calls as the answer left them.
    if (std::exchange(m_closeAfterQuestion, false))
        QTimer::singleShot(0, this, [this] {
            if (!isClosing() && shouldClose())
                close();
        });
    if (!read || isClosing())
        return;
    queueCallsFileRead(tr("Reading calls ..."), true);
}

bool SoundDocument::mayAskAboutCallsFileNow() const
{
    return !QApplication::activePopupWidget() && !isBusy() && !m_companionFiles->isWritingCalls()
        && !m_companionFiles->callsFileGuard().isAsking();
}

bool SoundDocument::askToReadChangedCallsFile(bool changedHere)
{
    const QString name = QFileInfo(
        CompanionFilePresenter::companionPath(filePath(), QLatin1String(callsfile::kExtension)))
                             .fileName();
    const QString question = changedHere
        ? tr("The calls file “%1” was changed in another window. Do you want to read it?")
        : tr("The calls file “%1” was changed by another program. Do you want to read it?");
    QMessageBox box(QMessageBox::Warning, tr("Sonvexa"), question.arg(name),
        QMessageBox::Yes | QMessageBox::No, window());
    box.button(QMessageBox::Yes)->setText(tr("Read"));
    box.button(QMessageBox::No)->setText(tr("Keep These Calls"));
    box.setInformativeText(
        tr("The calls of this document have changes that are not saved; reading the file "
           "replaces them."));
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(window() ? Qt::WindowModal : Qt::ApplicationModal);
    // The document is busy until the user answers: a quit waits for the answer, rather than ask
    // its own questions, and save, above this one.
    return askModal([&box] { return box.exec() == QMessageBox::Yes; });
}

void SoundDocument::readCallsFile(bool force)
{
    if (!force && SettingsStore::standard().boolSetting(DefaultsKey::MainSonaCallsIgnored))
        return;
    if (filePath().isEmpty())
        return;
    m_companionFiles->setSoundPath(filePath());
    // Tens of MB of calls take seconds to decode: a read the user asked for, and a large file as
    // the sound opens, are decoded off the window's thread, in a turn of the queue.
    // So is a read while a save of the calls still writes: it reads what the save left.
    if (window()
        && (force || m_companionFiles->callsFileIsLarge() || m_companionFiles->isWritingCalls())) {
        queueCallsFileRead(force ? tr("Reading calls ...") : tr("Opening sound ..."), false);
        return;
    }
    QString error;
    QString warning;
    QString warningDetail;
    QPointer<SoundDocument> self(this);
    bool ofEarlierSound = false;
    std::optional<std::vector<CallMeasurements>> calls = m_companionFiles->readCalls(
        &error, &warning, &warningDetail, soundSamples(), earlierSound(), &ofEarlierSound);
    if (!self)
        return;
    installReadCalls(std::move(calls), error, warning, warningDetail, std::nullopt, ofEarlierSound);
}

bool SoundDocument::isReadingCallsFile() const
{
    if (m_workRunning && m_runningKind == WorkKind::ReadCalls)
        return true;
    return std::any_of(m_pendingWork.begin(), m_pendingWork.end(),
        [](const PendingWork& w) { return w.kind == WorkKind::ReadCalls; });
}

void SoundDocument::installReadCalls(std::optional<std::vector<CallMeasurements>> calls,
    const QString& error, const QString& warning, const QString& warningDetail,
    std::optional<ReadCallsReady> ready, bool ofEarlierSound)
{
    if (!calls) {
        // A file that is there but unreadable is the user's to know about; it is kept.
        if (!error.isEmpty())
            presentError(error);
        return;
    }
    // What the read's job made ready holds for the saves and edits as they were when it began.
    const std::optional<callshift::SampleMoves> earlier = movesOfEarlierSound(ofEarlierSound);
    if (ready
        && (ready->moves.has_value() != editsMovedCalls()
            || (ready->moves && !(*ready->moves == m_samplesMovedSinceSave))
            || ready->earlier != earlier))
        freeAside(ready);
    if (!ready) {
        const SoundContainer* sound = mySoundContainer();
        ready = makeReadCallsReady(*calls, earlier,
            editsMovedCalls() ? std::optional(m_samplesMovedSinceSave) : std::nullopt,
            m_calls->sharedCallMeasures(), m_calls->callsGeneration(),
            sound ? int(sound->header().samplerate) : 0, sound ? sound->header().timeExpansion : 0);
    }
    QString notice = warning;
    QString noticeDetail = warningDetail;
    // Revert and "Don't Save" put back the calls as the file gave them, carried onto the saved
    // sound when the file describes the sound before it.
    SharedCalls callsOfFile;
    if (ready->moves || ready->earlier) {
        if (ready->moves)
            callsOfFile = sharedcalls::make(ready->earlier
                    ? std::exchange(ready->onSavedSound, std::nullopt)
                    : std::move(calls));
        freeAside(calls);
        if (ready->cutOutCount > 0) {
            const auto [text, detail] = cutOutCallsNotice(ready->cutOut, ready->cutOutCount);
            notice += (notice.isEmpty() ? QString() : QStringLiteral("\n\n")) + text;
            noticeDetail += (noticeDetail.isEmpty() ? QString() : QStringLiteral("\n")) + detail;
        }
    } else {
        ready->prepared.calls = std::move(calls);
    }
    // Calls left out of the file are the user's to know about too; the window stays usable.
    if (!notice.isEmpty())
        showNotice(true, tr("Sonvexa"), notice, noticeDetail);
    m_calls->installPrepared(std::move(ready->prepared));
    // The calls of the saved sound kept before are freed off this thread. Calls carried from the
    // file are not what it holds: they are still to be saved.
    if (callsOfFile)
        sharedcalls::release(std::exchange(m_callsOfSavedSound, std::move(callsOfFile)));
    else if (!ready->earlier)
        m_companionFiles->noteReadCallsInstalled(m_calls->callsGeneration());
}

SoundDocument::ReadCallsReady SoundDocument::makeReadCallsReady(
    std::vector<CallMeasurements>& fileCalls, std::optional<callshift::SampleMoves> earlier,
    std::optional<callshift::SampleMoves> moves, const SharedCalls& held, uint64_t heldGeneration,
    int samplerate, int timeExpansion)
{
    ReadCallsReady ready;
    if (moves || earlier) {
        // The file describes the sound as it was saved (or before saves that moved samples, when
        // it was kept over them): edits since then that moved samples carry its calls onto this
        // sound, as they carried the calls that were here.
        callshift::SampleMoves all = earlier.value_or(callshift::SampleMoves());
        if (moves)
            all.append(*moves);
        callshift::SampleMoves::Carried carried = all.carry(fileCalls);
        if (earlier && moves)
            ready.onSavedSound = earlier->carry(fileCalls).calls;
        // Found at their places after the edits, as the calls held now lie there.
        for (CallMeasurements& call : carried.calls)
            call.identity = 0;
        callidentities::identify(carried.calls, sharedcalls::list(held));
        ready.prepared = SoundCallsModel::prepare(
            std::optional<std::vector<CallMeasurements>>(std::move(carried.calls)), samplerate,
            timeExpansion);
        // Only the calls the user is told of go to the window's thread.
        ready.cutOutCount = carried.cutOut.size();
        if (carried.cutOut.size() > size_t(callsfile::kSkippedReasonsKept))
            carried.cutOut.erase(
                carried.cutOut.begin() + callsfile::kSkippedReasonsKept, carried.cutOut.end());
        ready.cutOut = std::move(carried.cutOut);
        ready.moves = std::move(moves);
        ready.earlier = std::move(earlier);
    } else {
        callidentities::identify(fileCalls, sharedcalls::list(held));
        ready.prepared = SoundCallsModel::derive(fileCalls, samplerate, timeExpansion);
    }
    ready.prepared.identifiedFor = heldGeneration;
    return ready;
}

std::pair<QString, QString> SoundDocument::cutOutCallsNotice(
    const std::vector<CallMeasurements>& calls, size_t cutOut) const
{
    const QString name = QFileInfo(
        CompanionFilePresenter::companionPath(filePath(), QLatin1String(callsfile::kExtension)))
                             .fileName();
    const qsizetype count = qsizetype(cutOut);
    const QString text = count == 1
        ? tr("1 call of the calls file “%1” lay in a part of the sound that was cut out since "
             "it was saved, and was left out.")
              .arg(name)
        : tr("%1 calls of the calls file “%2” lay in parts of the sound that were cut out since "
             "it was saved, and were left out.")
              .arg(count)
              .arg(name);
    QStringList named;
    for (const CallMeasurements& call : calls) {
        if (named.size() == callsfile::kSkippedReasonsKept)
            break;
        named << tr("call %1, starting at %2 ms")
                     .arg(call.callNumber)
                     .arg(floattext::shortest(call.value(CallValue::Start)));
    }
    if (count > named.size())
        named << QStringLiteral("…");
    return {text, named.join(QLatin1Char('\n'))};
}

bool SoundDocument::knowsHowSamplesMoved() const
{
    const SoundContainer* sound = mySoundContainer();
    return !editsMovedCalls() || !sound
        || m_samplesMovedSinceSave.samplesAfter(m_samplesOfSavedSound) == sound->sampleCount();
}

const SoundDocument::CallsFileOfEarlierSound* SoundDocument::callsFileOfEarlierSound() const
{
    if (!m_callsFileOfEarlierSound || filePath().isEmpty()
        || m_callsFileOfEarlierSound->callsPath
            != CompanionFilePresenter::companionPath(
                filePath(), QLatin1String(callsfile::kExtension)))
        return nullptr;
    return &*m_callsFileOfEarlierSound;
}

std::optional<CompanionFiles::EarlierSound> SoundDocument::earlierSound() const
{
    if (const CallsFileOfEarlierSound* kept = callsFileOfEarlierSound())
        return CompanionFiles::EarlierSound {kept->version, kept->samples};
    return std::nullopt;
}

std::optional<callshift::SampleMoves> SoundDocument::movesOfEarlierSound(bool ofEarlierSound) const
{
    const CallsFileOfEarlierSound* kept = ofEarlierSound ? callsFileOfEarlierSound() : nullptr;
    return kept ? std::optional(kept->moves) : std::nullopt;
}

std::optional<int64_t> SoundDocument::soundSamples() const
{
    // The calls file describes the sound as it was saved.
    if (editsMovedCalls())
        return m_samplesOfSavedSound;
    if (const SoundContainer* sound = mySoundContainer())
        return sound->sampleCount();
    return std::nullopt;
}

void SoundDocument::queueCallsFileRead(const QString& message, bool reload)
{
    // The read is work like any other: the edits, saves and closes asked for while it runs wait
    // behind it, so that none of them acts on calls that were never read.
    QPointer<SoundDocument> self(this);
    queueSoundWork(WorkKind::ReadCalls, [self, message, reload](const SoundWorkTurn& turn) {
        if (!self || self->isClosing())
            return;
        // Behind a Save As: the calls file beside the name it saves to.
        if (self->waitsForTheSave([self, message, reload, turn] {
                if (self && !self->isClosing())
                    self->startCallsFileRead(message, reload, turn);
            }))
            return;
        self->startCallsFileRead(message, reload, turn);
    });
}

void SoundDocument::startCallsFileRead(
    const QString& message, bool reload, const SoundWorkTurn& turn)
{
    if (filePath().isEmpty())
        return;
    m_companionFiles->setSoundPath(filePath());
    // A save of the calls that still writes is read after, on the calls file's thread.
    if ((!window() || !m_companionFiles->callsFileExists())
        && !m_companionFiles->isWritingCalls()) {
        QString error;
        QString warning;
        QString warningDetail;
        QPointer<SoundDocument> self(this);
        bool ofEarlierSound = false;
        auto calls = m_companionFiles->readCalls(
            &error, &warning, &warningDetail, soundSamples(), earlierSound(), &ofEarlierSound);
        if (!self)
            return;
        installReadCalls(
            std::move(calls), error, warning, warningDetail, std::nullopt, ofEarlierSound);
        if (reload)
            emit callsFileReloaded();
        return;
    }
    // Calls or a sound changed meanwhile by a path beside the queue (a call added by hand) are not
    // replaced by the file's calls, nor given calls they cannot follow.
    const uint64_t callsGeneration = m_calls->callsGeneration();
    const bool hadCalls = callMeasures().has_value();
    const uint64_t version = soundVersion();
    // What follows from the file's calls is made ready in the job too: tens of thousands of
    // calls take a while for each step. Which call is which: they are matched with the calls held
    // now (shared, not copied), which they replace only if they are unchanged by then. Their
    // marker points, for the sound's rate. And with edits since the save that moved samples, the
    // calls carried through them, matched where they lie after them.
    auto ready = std::make_shared<std::optional<ReadCallsReady>>();
    const SoundContainer* sound = mySoundContainer();
    std::function<void(CompanionFiles::CallsRead&)> alsoThere =
        [ready, held = m_calls->sharedCallMeasures(), callsGeneration,
            moves = editsMovedCalls() ? std::optional(m_samplesMovedSinceSave) : std::nullopt,
            earlier = movesOfEarlierSound(true), rate = sound ? int(sound->header().samplerate) : 0,
            expansion = sound ? sound->header().timeExpansion : 0](
            CompanionFiles::CallsRead& read) mutable {
            *ready = makeReadCallsReady(*read.calls,
                read.ofEarlierSound ? std::move(earlier) : std::nullopt, std::move(moves), held,
                callsGeneration, rate, expansion);
            held.reset();
        };
    QPointer<ProgressController> sheet = showProgressSheet(message);
    // Commands that queue behind the read (Paste, Save) reach the queue past the sheet.
    if (sheet)
        documentactions::passQueuedKeys(*sheet, *this);
    QPointer<SoundDocument> self(this);
    m_companionFiles->startReadingCalls(
        [self, sheet, turn, reload, callsGeneration, hadCalls, version, ready](
            std::optional<CompanionFiles::CallsRead> read) {
            if (sheet)
                sheet->finish();
            // Closed meanwhile: nothing is installed, and the turn goes with this function.
            if (!self || self->isClosing()) {
                if (read)
                    freeAside(read->calls);
                freeAside(*ready);
                return;
            }
            // None: the file was read or written again since, and that is what it holds now. A
            // file that is not there (the write read after went elsewhere) gives no calls.
            if (read && !read->calls && !QFileInfo::exists(read->path))
                read.reset();
            if (read) {
                const bool callsChanged = self->m_calls->callsGeneration() != callsGeneration
                    && (hadCalls || self->callMeasures().has_value());
                if (callsChanged || !self->knowsHowSamplesMoved()) {
                    qInfo() << "The calls file read is not installed: the calls changed "
                               "meanwhile, or the sound in a way they cannot follow.";
                    // The file is left as it is, and a save over it asks first.
                    self->m_companionFiles->declineRead(*read);
                    freeAside(read->calls);
                    freeAside(*ready);
                    self->tellReadNotTaken();
                } else {
                    QString error;
                    QString warning;
                    QString warningDetail;
                    const bool ofEarlierSound = read->ofEarlierSound;
                    auto calls = self->m_companionFiles->takeReadCalls(
                        std::move(*read), &error, &warning, &warningDetail);
                    // Made ready for the sound as it was when the read began.
                    if (self->soundVersion() != version)
                        freeAside(*ready);
                    self->installReadCalls(std::move(calls), error, warning, warningDetail,
                        std::move(*ready), ofEarlierSound);
                }
            }
            if (reload)
                emit self->callsFileReloaded();
            turn.end();
        },
        std::move(alsoThere), soundSamples(), earlierSound());
}

void SoundDocument::loadqzCalls()
{
    if (!canPerform(Command::LoadCalls))
        return;
    m_companionFiles->setSoundPath(filePath());
    if (!m_companionFiles->callsFileExists())
        return;
    m_companionFiles->ensureCallsPresenter(true);
    readCallsFile(true);
}

namespace {

// A recording whose name leaves no room for its calls file's: the user hears so, with the
// recording's whole name, rather than the system's "File name too long".
std::optional<QString> callsFileNameTooLong(const QString& soundPath)
{
    const auto why
        = CompanionFilePresenter::nameTooLong(soundPath, QLatin1String(callsfile::kExtension),
            QCoreApplication::translate("SoundDocument", "calls file"));
    if (!why)
        return std::nullopt;
    return QCoreApplication::translate("SoundDocument", "The calls of “%1” could not be saved: %2.")
        .arg(QFileInfo(soundPath).fileName(), *why);
}

} // namespace

bool SoundDocument::saveqzCalls()
{
    if (!canPerform(Command::SaveCalls))
        return false;
    // The calls file describes the sound file beside it: calls moved by edits that are not saved
    // are saved with their sound or not at all.
    if (editsMovedCalls() && !askToSaveSoundWithCalls())
        return false;
    m_companionFiles->setSoundPath(filePath());
    if (const auto tooLong = callsFileNameTooLong(filePath())) {
        presentError(*tooLong);
        return false;
    }
    if (!mayReplaceCallsFile())
        return false;
    // Thousands of calls take seconds to encode and write: that happens off the window's thread,
    // from the calls as they are now; later edits stay unsaved.
    QString error;
    if (startSavingCalls(
            m_calls->sharedCallMeasures(), m_calls->callsGeneration(), std::nullopt, &error))
        return true;
    presentError(error);
    return false;
}

bool SoundDocument::startSavingCalls(SharedCalls calls, uint64_t generation,
    std::optional<CallsFileGuard::Version> replacing, QString* error, const QString& path)
{
    QPointer<SoundDocument> self(this);
    return m_companionFiles->startWritingCalls(
        calls, generation,
        [self, kept = KeptCalls(calls), generation, movingSaves = m_movingSaves](
            const CompanionFiles::CallsWriteEnd& end) {
            if (!self)
                return;
            if (!end.changedOnDisk) {
                self->presentError(end.message);
                return;
            }
            // A file changed on disk since it was read or written here is replaced only when the
            // user says so; then the calls the click took are written over what was found, in
            // that file (the sound may have been saved elsewhere or edited meanwhile, and calls
            // moved by an unsaved edit do not lie on the sound file beside it).
            if (!self->askToReplaceChangedCallsFile(end) || !self)
                return;
            // The sound beside that file was saved with moved calls since the click: the calls
            // saved with it lie on it, the click's do not.
            const CallsSavedWithSound& saved = self->m_callsSavedWithSound;
            const bool soundMoved = self->m_movingSaves != movingSaves && !saved.callsPath.isEmpty()
                && QFileInfo(saved.callsPath) == QFileInfo(end.path);
            QString error;
            if (!self->startSavingCalls(soundMoved ? saved.calls : kept.calls(),
                    soundMoved ? saved.generation : generation, end.changedOnDisk, &error,
                    end.path))
                self->presentError(error);
        },
        error, replacing, path);
}

bool SoundDocument::askToReplaceChangedCallsFile(const CompanionFiles::CallsWriteEnd& end)
{
    const QString name = QFileInfo(end.path).fileName();
    // Busy until answered: the question about a change of the file comes after this one.
    return askModal([&] {
        return replacecallsfile::askToReplaceChangedFile(
            window(), name, end.changedHere, end.neverRead);
    });
}

bool SoundDocument::writeCallsAsking(SharedCalls calls, uint64_t generation, QString* staleTable)
{
    QPointer<SoundDocument> self(this);
    std::optional<CallsFileGuard::Version> replacing;
    // A Replace writes the file the question named: a Save As answered meanwhile gave the window
    // another calls file, which nobody was asked about.
    QString path;
    for (;;) {
        // Tens of thousands of calls take seconds to write (behind another window's write, too):
        // a wait past a second shows its sheet.
        QPointer<ProgressController> sheet;
        QTimer showSheet;
        showSheet.setSingleShot(true);
        connect(&showSheet, &QTimer::timeout, this,
            [this, &sheet] { sheet = showProgressSheet(tr("Saving calls ...")); });
        showSheet.start(1000);
        const CompanionFiles::CallsWriteEnd end
            = m_companionFiles->writeCalls(calls, generation, replacing, path);
        showSheet.stop();
        if (sheet)
            sheet->finish();
        if (!self)
            return false;
        if (end.written) {
            if (staleTable)
                *staleTable = end.message;
            return true;
        }
        if (!end.changedOnDisk) {
            presentError(end.message);
            return false;
        }
        if (!askToReplaceChangedCallsFile(end) || !self)
            return false;
        replacing = end.changedOnDisk;
        path = end.path;
    }
}

void SoundDocument::tellReadNotTaken()
{
    const QString name = QFileInfo(
        CompanionFilePresenter::companionPath(filePath(), QLatin1String(callsfile::kExtension)))
                             .fileName();
    showNotice(true, tr("Sonvexa"),
        tr("The calls of the calls file “%1” were not taken in: the calls of “%2” changed while "
           "the file was read.")
            .arg(name, displayName()),
        tr("The calls shown stay as they are. Saving them asks before it replaces the file."));
}

bool SoundDocument::askToSaveSoundWithCalls()
{
    QMessageBox box(QMessageBox::Warning, tr("Sonvexa"),
        tr("Edits of the sound of “%1” that are not saved have moved its calls. Do you want to "
           "save "
           "the sound too?")
            .arg(displayName()),
        QMessageBox::Save | QMessageBox::Cancel, window());
    box.button(QMessageBox::Save)->setText(tr("Save Both"));
    box.setInformativeText(tr("The calls file describes the sound file beside it: saved alone, "
                              "the moved calls would not lie on the saved sound."));
    box.setDefaultButton(QMessageBox::Save);
    box.setWindowModality(window() ? Qt::WindowModal : Qt::ApplicationModal);
    QPointer<SoundDocument> self(this);
    if (box.exec() != QMessageBox::Save || !self)
        return false;
    return save() && !editsMovedCalls();
}

bool SoundDocument::mayReplaceCallsFile()
{
    const std::optional<QString>& unreadable = m_companionFiles->unreadableCallsFile();
    const auto& leftOut = m_companionFiles->leftOutCalls();
    if (!unreadable && !leftOut)
        return true;
    const QString name = QFileInfo(
        CompanionFilePresenter::companionPath(filePath(), QLatin1String(callsfile::kExtension)))
                             .fileName();
    if (unreadable)
        return replacecallsfile::ask(window(),
            tr("The calls file “%1” could not be read. Do you want to replace it with the calls "
               "of this document?")
                .arg(name),
            *unreadable);
    return replacecallsfile::askOverLeftOutCalls(window(), name, leftOut->count, leftOut->detail);
}

bool SoundDocument::hasUnsavedCalls() const
{
    return m_sound->value()
        && m_companionFiles->callsDifferFromFile(callMeasures(), m_calls->callsGeneration());
}

bool SoundDocument::shouldClose()
{
    // A close or quit asked while this document's close asks its questions or compares its calls
    // is that same close: the window is not taken away under them (a Quit waits for it).
    if (m_closeDepth > 0)
        return false;
    QPointer<SoundDocument> self(this);
    ++m_closeDepth;
    const bool mayClose = askBeforeClosing();
    if (!self)
        return mayClose;
    --m_closeDepth;
    // A Quit that waited for this close goes on.
    if (!mayClose)
        announceIdleWhenDone();
    if (m_afterClose.empty())
        return mayClose;
    // Run once the caller has closed the window or kept it open.
    QTimer::singleShot(0, this, [this] {
        std::vector<std::function<void()>> commands = std::exchange(m_afterClose, {});
        QPointer<SoundDocument> self(this);
        for (const std::function<void()>& command : commands) {
            if (!self || isClosing() || isClosePending())
                return;
            command();
        }
    });
    return mayClose;
}

bool SoundDocument::waitsForTheClose(std::function<void()> command)
{
    // The comparison's sheet lets the window's keys through, and so do work that a close waits
    // for before it asks and the sheet of the save it makes. The same keys pressed once the close
    // has ended find no window, or the sound and calls as a close that stays open leaves them: a
    // save now would write the sound edited beside the calls put back onto the saved one, and a
    // Save As dialog opened now would lie under the close's questions and go with the window.
    if (!commandsWaitForTheClose())
        return false;
    m_afterClose.push_back(std::move(command));
    return true;
}

bool SoundDocument::askBeforeClosing()
{
    // A close that waits for the calls' comparison goes on; another one is no second question.
    if (m_closeComparisonLoop)
        return false;
    // The question about the changed calls file is answered first: the close asks then.
    if (m_askingToReadCallsFile) {
        m_closeAfterQuestion = true;
        return false;
    }
    // Closing or quitting during a search ends the search first, then asks as usual.
    cancelFindCalls();
    // The question is about the sound as the work under way leaves it: the close is asked again
    // when that work has ended, as it would have been asked then.
    if (!m_commandTurn && isWorking()) {
        if (!m_closeQueued) {
            m_closeQueued = true;
            queueSoundWork(WorkKind::Command,
                [self = QPointer<SoundDocument>(this)](
                    const SoundWorkTurn& turn) {
                    if (self)
                        self->runQueuedClose(turn);
                });
        }
        return false;
    }
    // One question at a time: a change of the calls file seen while the user answers the close
    // questions is looked at once they have ended (and asked about if the window stays open).
    QPointer<CompanionFiles> files(m_companionFiles);
    const bool wasAsking = files->callsFileGuard().isAsking();
    files->callsFileGuard().setAsking(true);
    const auto askingEnds = qScopeGuard([files, wasAsking] {
        if (files && !wasAsking)
            files->callsFileGuard().setAsking(false);
    });
    const bool wasEdited = isEdited();
    // The question's Save saves at once, before any key can come between.
    m_closeSaves = true;
    const bool mayCloseSound = DocumentBase::shouldClose();
    m_closeSaves = false;
    if (!mayCloseSound)
        return false;
    // "Don't Save": the calls go back to the saved sound before the question about them. When the
    // window stays open after all, they lie on the edited sound again.
    std::optional<CallsBeforePutBack> putBack;
    if (wasEdited && isEdited())
        putBack = putBackCallsOfSavedSound(true);
    QPointer<SoundDocument> self(this);
    const auto undoPutBackIfAny = [&putBack, &self] {
        if (putBack && self)
            self->undoPutBack(*std::exchange(putBack, std::nullopt));
    };
    // The window answers behind the comparison's sheet: an edit made meanwhile changes what the
    // questions are about, so they are asked again from the first.
    const uint64_t versionAsked = soundVersion();
    const std::optional<bool> differ = callsDifferForClosing();
    if (!differ || !self) {
        undoPutBackIfAny();
        return false;
    }
    if (soundVersion() != versionAsked) {
        undoPutBackIfAny();
        return askBeforeClosing();
    }
    if (!*differ)
        return true;
    const bool mayClose
        = askToSave(tr("Do you want to save the calls of the document “%1”?").arg(displayName()),
            tr("Your changes to the calls will be lost if you don't save them."),
            [this]() { return saveCallsBeforeClosing(); });
    if (!mayClose)
        undoPutBackIfAny();
    return mayClose;
}

void SoundDocument::runQueuedClose(const SoundWorkTurn& turn)
{
    // The write of a save asked before the close has ended, but the save has not returned yet (it
    // waits for the calls written beside the sound): the close asks about the document as that
    // save leaves it, as it would once the save had ended.
    QPointer<SoundDocument> self(this);
    if (waitsForTheSave([self, turn] {
            if (self && !self->isClosing())
                self->runQueuedClose(turn);
        }))
        return;
    m_closeQueued = false;
    m_commandTurn = true;
    const bool mayClose = shouldClose();
    if (!self)
        return;
    m_commandTurn = false;
    if (mayClose)
        close();
}

std::optional<bool> SoundDocument::callsDifferForClosing()
{
    if (!m_sound->value())
        return false;
    const auto known = [this]() {
        return m_companionFiles->knownCallsDifference(callMeasures(), m_calls->callsGeneration());
    };
    if (const std::optional<bool> answer = known())
        return answer;
    if (!window())
        return hasUnsavedCalls();
    // The calls changed a moment ago, or a save of them still writes: the comparison runs on,
    // and the window stays responsive behind the sheet, whose Esc or Cancel keeps it open.
    QEventLoop loop;
    m_closeComparisonLoop = &loop;
    bool cancelled = false;
    QPointer<ProgressController> sheet = showProgressSheet(
        tr("Comparing the calls with the calls file ..."), ProgressController::Kind::Cancellable);
    if (sheet)
        connect(sheet, &ProgressController::cancelRequested, &loop, [&cancelled, &loop]() {
            cancelled = true;
            loop.quit();
        });
    const auto askAgain = [this, &known, &loop]() {
        if (known())
            loop.quit();
        else
            m_companionFiles->compareCallsInBackground(
                m_calls->sharedCallMeasures(), m_calls->callsGeneration());
    };
    connect(m_companionFiles, &CompanionFiles::callsDifferenceAnswered, &loop, askAgain);
    connect(m_calls, &SoundCallsModel::callsChanged, &loop, askAgain);
    connect(this, &DocumentBase::closed, &loop, &QEventLoop::quit);
    // The close holds the file's changes, but not the outcome of a save of the calls that this
    // wait needs: a question whether to replace what it found is asked here, and answered first.
    QPointer<SoundDocument> self(this);
    QPointer<CallsFileGuard> guard(&m_companionFiles->callsFileGuard());
    guard->beginWaitForWrites();
    m_companionFiles->compareCallsInBackground(
        m_calls->sharedCallMeasures(), m_calls->callsGeneration());
    loop.exec();
    if (guard)
        guard->endWaitForWrites();
    if (!self)
        return std::nullopt;
    m_closeComparisonLoop = nullptr;
    if (sheet)
        sheet->finish();
    if (cancelled || isClosing())
        return std::nullopt;
    if (const std::optional<bool> answer = known())
        return answer;
    return hasUnsavedCalls();
}

bool SoundDocument::saveCallsBeforeClosing()
{
    // The calls file lies beside the sound file: a sound without one gets it first.
    if (filePath().isEmpty()) {
        m_closeSaves = true;
        const bool saved = save();
        m_closeSaves = false;
        if (!saved)
            return false;
    }
    m_companionFiles->setSoundPath(filePath());
    if (const auto tooLong = callsFileNameTooLong(filePath())) {
        presentError(*tooLong);
        return false;
    }
    if (!mayReplaceCallsFile())
        return false;
    QString staleTable;
    if (writeCallsAsking(m_calls->sharedCallMeasures(), m_calls->callsGeneration(), &staleTable)) {
        // The calls are saved and the window may close; the user still hears of the old table.
        presentError(staleTable);
        return true;
    }
    return false;
}

bool SoundDocument::saveardilon()
{
    if (!callMeasures() || filePath().isEmpty())
        return false;
    SettingsStore& store = SettingsStore::standard();
    const bool ardilon2 = store.boolSetting(DefaultsKey::Saveardilon2Measurements);
    const QString separator = measurementtable::decimalSeparatorForSetting(
        int(store.intValue(QLatin1String(SettingsKey::DecimalSeparatorForExport)).value_or(0)));
    m_companionFiles->setSoundPath(filePath());
    QString error;
    if (m_companionFiles->writeMeasurementTable(*callMeasures(), ardilon2, separator, &error))
        return true;
    if (!error.isEmpty())
        presentError(error);
    return false;
}

// --- The selected range as a WAVE ----------------------------------------------------------------

std::optional<std::pair<int64_t, int64_t>> SoundDocument::callExcerptRange() const
{
    const std::optional<int64_t> start = selectionStart();
    const std::optional<int64_t> size = selectionSize();
    // A selection from sample 0 is a selection too: the margin before it is cut at the start.
    if (!m_sound->value() || !start || !size || *start < 0 || *size <= 0)
        return std::nullopt;
    const audioHeader& h = m_sound->value()->header();
    // 10 ms before and 40 ms after the selection, in samples of the sound's own rate.
    const double perMs = double(h.realTimeRate()) / 1000.0;
    const auto before = sonvexa::checkedInt<int64_t>(10.0 * perMs);
    const auto after = sonvexa::checkedInt<int64_t>(40.0 * perMs);
    const int64_t n = m_sound->value()->sampleCount();
    const int64_t first = std::clamp<int64_t>(*start - before, 0, n);
    const int64_t last = std::clamp<int64_t>(*start + *size + after, first, n);
    if (last <= first)
        return std::nullopt;
    return std::make_pair(first, last);
}

std::optional<SoundContainer> SoundDocument::callExcerpt() const
{
    const auto range = callExcerptRange();
    if (!range)
        return std::nullopt;
    const auto [first, last] = *range;
    const audioHeader& h = m_sound->value()->header();
    const std::span<const float> channel
        = m_sound->value()->channel(m_sound->value()->activeChannel());
    std::vector<float> samples(channel.begin() + first, channel.begin() + last);
    SoundContainer excerpt(std::move(samples), double(h.samplerate));
    audioHeader eh = excerpt.header();
    eh.samplerate = h.samplerate;
    eh.timeExpansion = h.timeExpansion;
    eh.channelCount = 1;
    eh.fileType = FileTypes::unkown;
    excerpt.setHeader(eh);
    return excerpt;
}

QString SoundDocument::suggestedCallWaveName() const
{
    const QString base
        = filePath().isEmpty() ? tr("Untitled") : QFileInfo(filePath()).completeBaseName();
    const int number
        = selectedCall() ? *selectedCall() : int(QRandomGenerator::global()->bounded(101));
    return base + QLatin1Char('-') + QString::number(number) + QStringLiteral(".wav");
}

bool SoundDocument::writeCallWave(const QString& path, QString* error) const
{
    const std::optional<SoundContainer> excerpt = callExcerpt();
    if (!excerpt) {
        if (error)
            *error = tr("Nothing is selected.");
        return false;
    }
    // A 10 times time-expanded WAVE, as the excerpts were always written.
    return excerpt->write(path, FileTypes::windows_wave, 50000.0, error);
}

void SoundDocument::saveCallToWave()
{
    if (!canPerform(Command::SaveCallToWave))
        return;
    const QString folder
        = filePath().isEmpty() ? QDir::homePath() : QFileInfo(filePath()).absolutePath();
    // The suggested name is taken as it stands, quotes and all.
    const QString path = savefiledialog::getSaveFileName(
        window(), tr("Save"), QDir(folder).filePath(suggestedCallWaveName()), tr("WAVE (*.wav)"));
    if (path.isEmpty())
        return;
    QString reason;
    if (writeCallWave(path, &reason))
        return;
    qWarning().noquote() << "Saving the selection to" << path << "failed:" << reason;
    showNotice(true, tr("Save Selection as WAVE"), tr("The selection could not be saved."),
        tr("“%1” could not be written: %2").arg(QFileInfo(path).fileName(), reason));
}
