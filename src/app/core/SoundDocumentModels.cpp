/*
 * Joins the models of one sound document behind a single object, relaying their signals as its own
 * and running the commands that touch several of them. Selecting a call stores the index, moves
 * the sample selection to the call and only then announces it, so listeners find both in
 * agreement. Edits of the samples borrow the sound from the snapshot model, run the work on it and
 * let the function it returns install the result; a sound still on loan afterwards goes back to
 * the model.
 */
#include "app/core/SoundDocumentModels.h"

#include "app/core/CallShift.h"
#include "framework/core/DocumentJobs.h"
#include "sound/Checked.h"

#include <QTimer>

#include <utility>

SoundDocumentModels::SoundDocumentModels(QObject* parent)
    : SoundDocumentModels(Relay::Models, parent)
{
}

SoundDocumentModels::SoundDocumentModels(Relay relay, QObject* parent)
    : QObject(parent)
    , m_sound(std::make_unique<SoundSnapshotModel>())
    , m_viewState(std::make_unique<SoundViewState>())
    , m_calls(std::make_unique<SoundCallsModel>())
    , m_companionFiles(std::make_unique<CompanionFiles>())
{
    // An owner emits these signals itself; connecting the models here as well would make its
    // listeners run twice for one change.
    if (relay == Relay::Owner)
        return;
    connect(m_viewState.get(), &SoundViewState::selectionStartChanged, this,
        &SoundDocumentModels::selectionChanged);
    connect(m_viewState.get(), &SoundViewState::selectionSizeChanged, this,
        &SoundDocumentModels::selectionChanged);
    connect(m_sound.get(), &SoundSnapshotModel::soundChanged, this,
        &SoundDocumentModels::soundChanged);
    connect(m_calls.get(), &SoundCallsModel::callsChanged, this,
        &SoundDocumentModels::callsChanged);
    // Each change starts its own timer, and the selection is tested when the timer fires, not when
    // it starts: a call deselected within the 100 ms gives no follow-up. With this object as
    // context, a pending timer does nothing once the object is gone.
    connect(m_calls.get(), &SoundCallsModel::selectedCallChanged, this, [this] {
        emit selectedCallChanged();
        QTimer::singleShot(100, this, [this] {
            if (selectedCall())
                emit selectedCallFollowUp();
        });
    });
    connect(m_viewState.get(), &SoundViewState::visibleSamplesChanged, this,
        &SoundDocumentModels::visibleRangeChanged);
}

// Defined here, where DocumentJobs is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
SoundDocumentModels::~SoundDocumentModels() = default;

void SoundDocumentModels::setFileNames(const QString& filePath, const QString& displayName)
{
    m_filePath = filePath;
    m_displayName = displayName;
}

DocumentJobs& SoundDocumentModels::jobs()
{
    if (!m_jobs)
        m_jobs = std::make_unique<DocumentJobs>();
    return *m_jobs;
}

std::optional<std::pair<int64_t, int64_t>> SoundDocumentModels::visibleSamples() const
{
    if (m_viewState->visibleNumberOfSamples() > 0)
        return std::pair(m_viewState->visibleStartSample(), m_viewState->visibleNumberOfSamples());
    // Before the strip has drawn its call marks: the same range from the strips' visible part.
    const double width = m_viewState->stripWidth();
    const SoundContainer* current = sound();
    // Written as a negated comparison so that a NaN width is turned away along with zero, before
    // the divisions below.
    if (!current || !(width > 0))
        return std::nullopt;
    const double count = double(current->sampleCount());
    const SoundViewState::Viewport viewport = m_viewState->viewport();
    // Scales strip points to samples: for 100000 samples on a strip 500 wide, an origin of 50 and
    // a visible width of 250 give start 10000 and count 50000.
    return std::pair(sonvexa::checkedInt<int64_t>(count * viewport.origin / width),
        sonvexa::checkedInt<int64_t>(count * viewport.width / width));
}

std::optional<int64_t> SoundDocumentModels::visibleStartSample() const
{
    const auto range = visibleSamples();
    return range ? std::optional<int64_t>(range->first) : std::nullopt;
}

int64_t SoundDocumentModels::visibleNumberOfSamples() const
{
    const auto range = visibleSamples();
    return range ? range->second : 0;
}

QString SoundDocumentModels::pasteRefusal(int64_t sampleCount) const
{
    const SoundContainer* current = sound();
    if (!current)
        return tr("The sound document has no sound.");
    if (current->channelCount() != 1)
        return tr("Calls can be inserted only into a sound of one channel; this one has %1. "
                  "Generate the call to the clipboard instead.")
            .arg(current->channelCount());
    if (sampleCount <= 0)
        return tr("The call is shorter than 1 ms and has no samples.");
    return {};
}

void SoundDocumentModels::setSelection(std::optional<int64_t> start, std::optional<int64_t> size)
{
    setSelectionOfModels(start, size);
}

void SoundDocumentModels::setSelectionOfModels(
    std::optional<int64_t> start, std::optional<int64_t> size)
{
    // Start and size are set one after the other, so a listener that runs on the start's signal
    // still reads the old size.
    m_viewState->setSelectionStart(start);
    m_viewState->setSelectionSize(size);
}

void SoundDocumentModels::setSelectedCall(std::optional<int> index)
{
    selectCall(index);
}

void SoundDocumentModels::selectCall(std::optional<int> index)
{
    // Tested before anything is stored, so a bad index leaves both the selected call and the
    // sample selection alone.
    if (index && !m_calls->call(*index))
        return;
    const std::optional<int> old = m_calls->selectedCall();
    m_calls->storeSelectedCall(index);
    // Choosing no call leaves the sample selection where it is; a command that wants it cleared
    // does so itself, as deleteCall does.
    if (index) {
        const CallMeasurements& call = *m_calls->call(*index);
        setSelectionOfModels(sonvexa::checkedInt<int64_t>(call.value(CallValue::Startsample)),
            sonvexa::checkedInt<int64_t>(call.value(CallValue::Sizesample)));
    }
    m_calls->announceSelectedCall(old);
}

void SoundDocumentModels::selectNextCall()
{
    const int n = callCount();
    if (n == 0)
        return;
    const std::optional<int> s = selectedCall();
    // With 3 calls, 1 goes to 2, and 2 wraps to 0 because 3 < 3 fails; without a selected call it
    // starts at 0.
    setSelectedCall(!s ? 0 : (*s + 1 < n ? *s + 1 : 0));
}

void SoundDocumentModels::selectPreviousCall()
{
    const int n = callCount();
    if (n == 0)
        return;
    const std::optional<int> s = selectedCall();
    setSelectedCall(!s ? n - 1 : (*s - 1 >= 0 ? *s - 1 : n - 1));
}

void SoundDocumentModels::deleteCall(int index)
{
    if (!m_calls->call(index))
        return;
    // Erasing is silent, so callsChanged is sent by hand at the end, when the selected call and
    // the selection no longer refer to the erased call.
    m_calls->eraseCall(index);
    selectCall(std::nullopt);
    setSelectionOfModels(std::nullopt, std::nullopt);
    m_calls->notifyCallsChanged();
}

void SoundDocumentModels::deleteSelectedCall()
{
    const std::optional<int> selected = selectedCall();
    if (!selected || !m_calls->call(*selected))
        return;
    m_calls->eraseCall(*selected);
    // Calls before the erased one keep their index, so after erasing call 2 the index 1 still
    // names the same call.
    selectCall(*selected > 0 ? std::optional<int>(*selected - 1) : std::nullopt);
    m_calls->notifyCallsChanged();
}

void SoundDocumentModels::setCallMeasures(std::vector<CallMeasurements> calls)
{
    m_calls->setCallMeasures(std::move(calls));
}

void SoundDocumentModels::replaceSound(SoundContainer sound)
{
    m_sound->setSound(std::move(sound));
}

void SoundDocumentModels::editSound(const QString& message, SoundEditWork work)
{
    if (!work)
        return;
    prepareSoundEdit(message, [work = std::move(work)]() { return work; });
}

void SoundDocumentModels::prepareSoundEdit(const QString&, std::function<SoundEditWork()> prepare)
{
    // Runs before the sound is lent, because the model has no samples to read once it is.
    const SoundEditWork work = prepare ? prepare() : SoundEditWork();
    if (!work)
        return;
    std::optional<SoundContainer> sound = m_sound->lendSound();
    if (!sound)
        return;
    const std::atomic<bool> running {false};
    // The apply function gets a copy, which keeps `sound` intact for the return below.
    if (SoundEditApply apply = work(*sound, running))
        apply(*this, *sound);
    // Installing a sound ends the loan, so this is reached with the loan open only when the work
    // gave back null or its apply function installed nothing.
    if (m_sound->isLent())
        m_sound->giveBack(std::move(*sound));
}

SoundDocumentModels::SoundEditApply SoundDocumentModels::installEditedSound()
{
    // Goes through the virtual replaceSound, so a document's own override takes the new sound.
    return [](SoundDocumentModels& target, SoundContainer edited) { target.replaceSound(std::move(edited)); };
}

void SoundDocumentModels::moveCallsAfter(int64_t at, int64_t count)
{
    if (!callMeasures())
        return;
    std::vector<CallMeasurements> calls = *callMeasures();
    callshift::moveCallsAfter(calls, at, count);
    m_calls->setCallMeasures(std::move(calls));
}
