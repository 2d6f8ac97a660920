#include "app/SoundDocument.h"
#include "app/ChildWindowIds.h"

#include "app/DocumentActions.h"
#include "app/SoundWindowController.h"
#include "app/core/CallShift.h"
#include "app/core/SamplerateChange.h"
#include "app/core/SoundOperations.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "framework/ChildWindowRegistry.h"
#include "framework/QZSubWindowController.h"
#include "framework/SheetedJob.h"
#include "framework/core/DocumentTypes.h"
#include "sound/AtomicFile.h"
#include "sound/Checked.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>

#include <algorithm>
#include <map>
#include <mutex>

namespace {
// The domain of the sound document's child-window kinds in the framework's registry.
const QByteArray kChildDomain = QByteArrayLiteral("SoundDocument");
} // namespace

void SoundDocument::registerChildWindow(ChildKind kind, ChildFactory factory,
    ChildCondition canShow, ChildShown shownAgain, ChildShown shownFirst)
{
    ChildWindowType type;
    if (factory)
        type.make = [factory = std::move(factory)](
                        DocumentBase& d) { return factory(static_cast<SoundDocument&>(d)); };
    type.canShow = [kind, canShow = std::move(canShow)](const DocumentBase& d) {
        const auto& doc = static_cast<const SoundDocument&>(d);
        return canShow ? canShow(doc) : defaultChildCondition(kind, doc);
    };
    auto wrap = [](ChildShown shown) -> std::function<void(QZSubWindowController&, DocumentBase&)> {
        if (!shown)
            return {};
        return [shown = std::move(shown)](QZSubWindowController& w, DocumentBase& d) {
            shown(w, static_cast<SoundDocument&>(d));
        };
    };
    type.shownAgain = wrap(std::move(shownAgain));
    type.shownFirst = wrap(std::move(shownFirst));
    ChildWindowRegistry::shared().setType(kChildDomain, kind.key(), std::move(type));
}

namespace {
SoundDocument::WindowAttachments& attachmentTable()
{
    static SoundDocument::WindowAttachments attachments;
    return attachments;
}
} // namespace

void SoundDocument::registerWindowAttachment(const QString& name, WindowAttachment attach)
{
    if (attach)
        attachmentTable()[name] = std::move(attach);
    else
        attachmentTable().erase(name);
}

SoundDocument::WindowAttachments SoundDocument::windowAttachments()
{
    return attachmentTable();
}

void SoundDocument::setWindowAttachments(WindowAttachments attachments)
{
    attachmentTable() = std::move(attachments);
}

bool SoundDocument::hasChildFactory(ChildKind kind)
{
    const ChildWindowType* type = ChildWindowRegistry::shared().type(kChildDomain, kind.key());
    return type && type->make;
}

bool SoundDocument::defaultChildCondition(ChildKind kind, const SoundDocument& document)
{
    using namespace childwindows;
    if (kind == Sonagram || kind == Spectrum || kind == SampleViewer || kind == WaveStats)
        return document.hasNonEmptySelection();
    if (kind == Inspector || kind == NeuronalSpecies)
        return document.hasCalls();
    return true;
}

namespace {

// The handle of a sound document: its commands are the document's own, so that the strips redraw,
// the change is counted and the calls file stays in step; its signals are the document's.
class DocumentModels final : public SoundDocumentModels {
public:
    explicit DocumentModels(SoundDocument& document)
        : SoundDocumentModels(Relay::Owner, &document)
        , m_document(&document)
    {
        connect(&document, &SoundDocument::callSelectionChanged, this,
            &SoundDocumentModels::selectionChanged);
        connect(&document, &SoundDocument::soundLoaded, this, &SoundDocumentModels::soundChanged);
        connect(&document, &SoundDocument::soundChanged, this, &SoundDocumentModels::soundChanged);
        // The windows measure the channel on screen.
        connect(&document, &SoundDocument::activeChannelChanged, this,
            &SoundDocumentModels::soundChanged);
        connect(&callsModel(), &SoundCallsModel::callsChanged, this,
            &SoundDocumentModels::callsChanged);
        connect(&callsModel(), &SoundCallsModel::selectedCallChanged, this,
            [this] { emit selectedCallChanged(); });
        connect(&document, &SoundDocument::visibleSamplesChanged, this,
            &SoundDocumentModels::visibleRangeChanged);
        // The document's destroyed arrives before its children (this handle) go.
        connect(&document, &QObject::destroyed, this, &SoundDocumentModels::closing);
    }

    QString filePath() const override { return m_document ? m_document->filePath() : QString(); }
    QString displayName() const override
    {
        return m_document ? m_document->displayName() : QString();
    }
    QWidget* documentWindow() const override { return m_document ? m_document->window() : nullptr; }
    // While the document goes (closing), its own jobs are gone: the handle's own stand in.
    DocumentJobs& jobs() override
    {
        return m_document ? m_document->jobs() : SoundDocumentModels::jobs();
    }
    // The spectrum window is the document's registered child window of that kind, or the one a
    // detail window made while the document could not show its own (no selection).
    QObject* spectrumWindow() const override
    {
        if (m_document)
            if (QObject* open = m_document->childWindow(childwindows::Spectrum))
                return open;
        return SoundDocumentModels::spectrumWindow();
    }
    QObject* showSpectrumWindow() override
    {
        if (!m_document || !m_document->showChildWindow(childwindows::Spectrum))
            return nullptr;
        return m_document->childWindow(childwindows::Spectrum);
    }
    void keepSpectrumWindow(QObject* window) override
    {
        SoundDocumentModels::keepSpectrumWindow(window);
        if (m_document)
            if (auto* child = qobject_cast<QZSubWindowController*>(window))
                m_document->addChildWindow(child);
    }

    void setSelection(std::optional<int64_t> start, std::optional<int64_t> size) override
    {
        if (!m_document)
            return;
        m_document->chooseInTurn([document = m_document, start, size]() {
            if (!document)
                return;
            document->setSelectionStart(start);
            if (document)
                document->setSelectionSize(size);
        });
    }
    void chooseInTurn(std::function<void()> choice) override
    {
        if (m_document)
            m_document->chooseInTurn(std::move(choice));
    }
    void setSelectedCall(std::optional<int> index) override
    {
        if (m_document)
            m_document->setSelectedCall(index ? std::optional<int64_t>(*index) : std::nullopt);
    }
    void selectNextCall() override
    {
        if (m_document)
            m_document->selectNextCall();
    }
    void selectPreviousCall() override
    {
        if (m_document)
            m_document->selectPreviousCall();
    }
    void deleteCall(int index) override
    {
        if (m_document)
            m_document->deleteCall(index);
    }
    void deleteSelectedCall() override
    {
        if (m_document)
            m_document->deleteSelectedCall();
    }
    void setCallMeasures(std::vector<CallMeasurements> calls) override
    {
        if (!m_document)
            return;
        m_document->setCallMeasures(std::move(calls));
        m_document->updateCallOverlay();
    }
    void replaceSound(SoundContainer sound) override
    {
        if (m_document)
            m_document->replaceSound(std::move(sound));
    }
    void moveCallsAfter(int64_t at, int64_t count) override
    {
        if (!m_document)
            return;
        callshift::SampleMoves moves;
        moves.inserted(at, count);
        m_document->noteSamplesMoved(moves);
        if (!m_document->callMeasures())
            return;
        std::vector<CallMeasurements> calls = *m_document->callMeasures();
        callshift::moveCallsAfter(calls, at, count);
        m_document->setCallMeasures(std::move(calls));
        m_document->rebuildCallMarkers();
        m_document->updateCallOverlay();
    }
    void prepareSoundEdit(const QString& message, std::function<SoundEditWork()> prepare) override
    {
        if (!m_document || !prepare)
            return;
        m_document->prepareSoundEdit(
            message, [prepare = std::move(prepare)]() -> SoundDocument::EditWork {
                SoundEditWork work = prepare();
                if (!work)
                    return {};
                return [work = std::move(work)](SoundContainer& sound,
                           const DocumentJobs::CancelFlag& cancel) -> SoundDocument::EditApply {
                    SoundEditApply apply = work(sound, cancel);
                    if (!apply)
                        return {};
                    return
                        [apply = std::move(apply)](SoundDocument& document, SoundContainer edited) {
                            apply(document.models(), std::move(edited));
                        };
                };
            });
    }
    void whenSoundIsFree(std::function<void()> change) override
    {
        if (!m_document || !change)
            return;
        m_document->runWhenFree([change = std::move(change)]() {
            change();
            return true;
        });
    }
    // The window's own Cut and Paste commands, as the Edit menu runs them.
    void cutSound() override { runDocumentAction(QStringLiteral("Cut")); }
    void pasteSound() override { runDocumentAction(QStringLiteral("Paste")); }

private:
    void runDocumentAction(const QString& id)
    {
        if (!m_document)
            return;
        for (const DocumentAction& action : documentactions::all())
            if (action.id == id && action.run) {
                action.run(*m_document);
                return;
            }
    }
    QPointer<SoundDocument> m_document;
};

} // namespace

SoundDocument::SoundDocument(QObject* parent)
    : DocumentBase(parent)
    , m_models(new DocumentModels(*this))
    , m_sound(&m_models->soundModel())
    , m_viewState(&m_models->viewState())
    , m_calls(&m_models->callsModel())
    , m_companionFiles(&m_models->companionFiles())
    , m_jobs(std::make_unique<DocumentJobs>())
    , m_queueLink(std::make_shared<QueueLink>())
{
    m_queueLink->document = this;
    // The document's own signals of its parts, under the names other parts already use.
    connect(m_calls, &SoundCallsModel::callsChanged, this, &SoundDocument::callsChanged);
    connect(m_calls, &SoundCallsModel::callsChanged, this, &SoundDocument::commandStateChanged);
    connect(
        m_calls, &SoundCallsModel::selectedCallChanged, this, &SoundDocument::selectedCallDidSet);
    connect(m_viewState, &SoundViewState::selectionSizeChanged, this,
        &SoundDocument::commandStateChanged);
    connect(m_viewState, &SoundViewState::selectionStartChanged, this,
        &SoundDocument::commandStateChanged);
    connect(this, &DocumentBase::editedChanged, this, &SoundDocument::commandStateChanged);
    connect(this, &DocumentBase::fileChanged, this, [this]() {
        m_companionFiles->setSoundPath(filePath());
        emit commandStateChanged();
    });
    connect(this, &SoundDocument::soundChanged, this, &SoundDocument::commandStateChanged);
    connect(m_companionFiles, &CompanionFiles::callsFileChangedElsewhere, this,
        &SoundDocument::callsFileChanged);
    // A question about the changed calls file that waits for a save, another question or the
    // menus: the file is looked at again then (it may have been saved over meanwhile).
    m_askLaterTimer.setInterval(100);
    connect(&m_askLaterTimer, &QTimer::timeout, this, [this] {
        if (!mayAskAboutCallsFileNow())
            return;
        m_askLaterTimer.stop();
        m_companionFiles->callsFileGuard().changeSeen();
    });
    // Thousands of calls take a while to encode: once changes to them settle, they are compared
    // with the calls file in the background, and closing the window need not wait for it.
    m_callsComparisonTimer.setSingleShot(true);
    m_callsComparisonTimer.setInterval(300);
    // A write that ended or an answer that came too late leaves the calls to be compared anew.
    const auto compareSoon = [this]() {
        if (!m_companionFiles->knownCallsDifference(callMeasures(), m_calls->callsGeneration()))
            m_callsComparisonTimer.start();
    };
    connect(m_calls, &SoundCallsModel::callsChanged, this, compareSoon);
    connect(m_companionFiles, &CompanionFiles::callsDifferenceAnswered, this, compareSoon);
    connect(&m_callsComparisonTimer, &QTimer::timeout, this, [this]() {
        m_companionFiles->compareCallsInBackground(
            m_calls->sharedCallMeasures(), m_calls->callsGeneration());
    });
    m_refreshAfterLoadTimer.setSingleShot(true);
    m_refreshAfterLoadTimer.setInterval(100);
    connect(&m_refreshAfterLoadTimer, &QTimer::timeout, this, &SoundDocument::refreshAfterLoad);
    m_detailSonaTimer.setSingleShot(true);
    m_detailSonaTimer.setInterval(500);
    m_visiblePartTimer.setSingleShot(true);
    m_visiblePartTimer.setInterval(250); // 0.15 s, then 0.1 s after the newest request
    connect(&m_visiblePartTimer, &QTimer::timeout, this, &SoundDocument::startVisiblePartRender);
    m_sonagramSettingsTimer.setSingleShot(true);
    m_sonagramSettingsTimer.setInterval(150);
    // The overview is rendered anew; its arrival asks for the visible part again.
    connect(&m_sonagramSettingsTimer, &QTimer::timeout, this, [this]() { renderOverview(false); });
    connect(&m_detailSonaTimer, &QTimer::timeout, this, [this]() {
        const int64_t start = selectionStart().value_or(0);
        const int64_t size
            = selectionSize().value_or(m_sound->value() ? m_sound->value()->sampleCount() : 0);
        emit detailSonagramRefreshRequested(start, size);
    });
}

SoundDocument::~SoundDocument()
{
    // A turn that ends from now on finds no document.
    {
        std::lock_guard lock(m_queueLink->mutex);
        m_queueLink->document = nullptr;
    }
    // Jobs read snapshots only, but their results are delivered to this document: stop them first.
    m_jobs->cancelAll();
    m_jobs->waitForAll();
    // Tens of thousands of calls take a while to free: the pool does it.
    sharedcalls::release(std::move(m_callsOfSavedSound));
    sharedcalls::release(std::move(m_callsSavedWithSound.calls));
    // The console line goes to the message log (standard error), never to standard output.
    qInfo("Deinit SoundDocument");
}

// --- Creation ------------------------------------------------------------------------------------

std::unique_ptr<SoundDocument> SoundDocument::makeUntitled(QString* error)
{
    auto document = std::make_unique<SoundDocument>();
    document->setSound(SoundContainer());
    if (document->m_sound->value()->sampleCount() <= 0) {
        if (error)
            *error = documenttypes::creationErrorMessage();
        return nullptr;
    }
    return document;
}

std::unique_ptr<SoundDocument> SoundDocument::makeFromRawImport(
    const QVariantMap& settings, QString* error)
{
    const auto& rawImport = soundOperations().rawImport;
    if (!rawImport) {
        if (error)
            *error = documenttypes::creationErrorMessage();
        return nullptr;
    }
    auto result = rawImport(settings);
    if (auto* message = std::get_if<QString>(&result)) {
        if (error)
            *error = message->isEmpty() ? documenttypes::creationErrorMessage() : *message;
        return nullptr;
    }
    auto document = std::make_unique<SoundDocument>();
    document->setSound(std::get<SoundContainer>(std::move(result)));
    if (document->m_sound->value()->sampleCount() <= 0) {
        if (error)
            *error = documenttypes::creationErrorMessage();
        return nullptr;
    }
    return document;
}

std::unique_ptr<SoundDocument> SoundDocument::makeFromRecording(
    std::vector<float> samples, double samplerate)
{
    auto document = std::make_unique<SoundDocument>();
    document->setSound(SoundContainer(std::move(samples), samplerate));
    return document;
}

// --- Reading, reverting, writing -----------------------------------------------------------------

std::variant<SoundContainer, AudioError> SoundDocument::loadSound(
    const QString& path, SoundContainer::LoadReport* report)
{
    // A save of this file that was killed left its temporary beside it.
    atomicfile::removeStaleTemporaries(path);
    if (QFileInfo(path).size() < backgroundOpenMinimumBytes)
        return SoundContainer::load(path, report);
    // A large file takes seconds to read: that happens in a job while the progress sheet shows
    // from the start, on the window the open was asked from (none: a window of its own), and the
    // event loop keeps turning. The caller still gets the sound, as the loop turns here until then.
    struct Loaded {
        std::variant<SoundContainer, AudioError> sound;
        SoundContainer::LoadReport report;
    };
    std::optional<Loaded> loaded = sheetedjob::waitBehindSheet<Loaded>(
        *m_jobs, QApplication::activeWindow(), tr("Opening sound ..."), [path]() {
            SoundContainer::LoadReport r;
            auto sound = SoundContainer::load(path, &r);
            return Loaded {std::move(sound), r};
        });
    if (!loaded)
        return AudioError::FileUnreadable;
    if (report)
        *report = loaded->report;
    return std::move(loaded->sound);
}

bool SoundDocument::readFromFile(const QString& path, const QString& typeName, QString* error)
{
    SoundContainer::LoadReport report;
    auto loaded = loadSound(path, &report);
    if (auto* audioError = std::get_if<AudioError>(&loaded)) {
        if (error)
            *error = documenttypes::openErrorMessage(*audioError, path);
        return false;
    }
    m_loadWarning = report.warning(path);
    if (!m_loadWarning.isEmpty())
        qWarning().noquote() << m_loadWarning;
    setSound(std::get<SoundContainer>(std::move(loaded)));
    const FileTypes loadedType = m_sound->value()->header().fileType;
    setFile(path, loadedType == FileTypes::unkown ? typeName : fileTypeRawValue(loadedType));
    if (m_sound->value()->sampleCount() > 0)
        registerCallsPresenter();
    return true;
}

void SoundDocument::registerCallsPresenter()
{
    if (filePath().isEmpty())
        return;
    // Watched even while missing: a calls file another program writes later is told of as any
    // change is. A presenter made by a revert replaces the earlier one, which stops watching
    // with it.
    m_companionFiles->setSoundPath(filePath());
    m_companionFiles->ensureCallsPresenter(true);
}

bool SoundDocument::revertToSaved()
{
    if (filePath().isEmpty() || waitsForTheClose([this] { revertToSaved(); }))
        return false;
    // One operation of the queue: the work before it ends first, the work after it reads the
    // reverted sound.
    auto reverted = std::make_shared<std::optional<bool>>();
    queueSoundWork(WorkKind::Revert,
        [this, reverted](const SoundWorkTurn& turn) { startRevert(reverted, turn); });
    // Run at once (a short file while nothing works): whether it reverted; else it was asked for.
    return reverted->value_or(true);
}

bool SoundDocument::waitsForTheSave(std::function<void()> resume)
{
    // The work queued behind a save's write runs as the write ends, before the save has made the
    // file written the document's file: what reads that file goes on once the save has returned.
    // Work asked for before the save runs in its turn ahead of the write, which waits behind it.
    if (!m_saveLoop || !m_saveWritten)
        return false;
    QPointer<SoundDocument> self(this);
    connect(m_saveLoop.data(), &QObject::destroyed, this, [self, resume = std::move(resume)] {
        if (self)
            QTimer::singleShot(0, self.data(), resume);
    });
    return true;
}

void SoundDocument::startRevert(
    const std::shared_ptr<std::optional<bool>>& reverted, const SoundWorkTurn& turn)
{
    QPointer<SoundDocument> self(this);
    if (waitsForTheSave([self, reverted, turn] {
            if (self)
                self->startRevert(reverted, turn);
        }))
        return;
    const QString path = filePath();
    // Asked for during work that then left the sound as saved: there is nothing to revert.
    if (path.isEmpty() || (!isEdited() && !m_compressed)) {
        *reverted = false;
        return;
    }
    if (QFileInfo(path).size() < m_backgroundRevertMinimumBytes) {
        auto loaded = SoundContainer::load(path);
        auto* sound = std::get_if<SoundContainer>(&loaded);
        *reverted = sound != nullptr;
        if (sound)
            installReverted(std::move(*sound));
        return; // a failed revert is silent and keeps the sound
    }
    // A long file takes seconds to read: as Open does, in a job behind the opening sheet.
    QPointer<ProgressController> sheet = showProgressSheet(tr("Opening sound ..."));
    using Loaded = std::variant<SoundContainer, AudioError>;
    m_revertJob.start<std::shared_ptr<Loaded>>(
        [path](const DocumentJobs::CancelFlag&) {
            return std::make_shared<Loaded>(SoundContainer::load(path));
        },
        [this, sheet, turn](std::shared_ptr<Loaded> loaded) {
            if (sheet)
                sheet->finish();
            if (auto* sound = std::get_if<SoundContainer>(loaded.get()))
                installReverted(std::move(*sound));
            turn.end();
        });
}

void SoundDocument::installReverted(SoundContainer sound)
{
    const TurnCode code(*this);
    if (selectedChannel() < sound.channelCount())
        sound.setActiveChannel(selectedChannel());
    else
        m_viewState->setSelectedChannel(0);
    setSound(std::move(sound));
    // The calls moved by the edits now undone go back to where they lay on this sound.
    putBackCallsOfSavedSound();
    if (m_sound->value()->sampleCount() > 0) {
        registerCallsPresenter();
        updateOverviewLayout();
        refreshAfterLoad();
        setEdited(false);
    }
    m_compressed = false;
    emit commandStateChanged();
}

void SoundDocument::noteSoundInstall(int64_t newSampleCount)
{
    // An edit that changes the length moves samples, and the calls with them: the calls as they
    // lay on the saved sound are kept once, before the first such edit.
    const SoundContainer* now = m_sound->sound();
    if (m_callsOfSavedSound || !now || now->sampleCount() == newSampleCount)
        return;
    m_callsOfSavedSound = m_calls->sharedCallMeasures();
    m_samplesOfSavedSound = now->sampleCount();
}

void SoundDocument::noteSamplesMoved(const callshift::SampleMoves& moves)
{
    // Told after the install, which kept the saved sound's calls; an edit that left the length
    // as it was moved nothing.
    if (m_callsOfSavedSound)
        m_samplesMovedSinceSave.append(moves);
}

std::optional<SoundDocument::CallsBeforePutBack> SoundDocument::putBackCallsOfSavedSound(
    bool keepForUndo)
{
    if (!m_callsOfSavedSound)
        return std::nullopt;
    std::optional<CallsBeforePutBack> before;
    if (keepForUndo)
        before = CallsBeforePutBack {
            m_calls->sharedCallMeasures(), m_samplesOfSavedSound, m_samplesMovedSinceSave};
    installCalls(sharedcalls::take(std::exchange(m_callsOfSavedSound, nullptr)));
    m_samplesMovedSinceSave.clear();
    return before;
}

void SoundDocument::undoPutBack(CallsBeforePutBack before)
{
    // The calls put back lie on the saved sound; an edit made since kept them as they were before
    // it, and its moves move the calls of the edited sound alike.
    callshift::SampleMoves since;
    SharedCalls ofSavedSound = m_calls->sharedCallMeasures();
    if (m_callsOfSavedSound) {
        since = m_samplesMovedSinceSave;
        ofSavedSound = m_callsOfSavedSound;
    }
    std::optional<std::vector<CallMeasurements>> calls = sharedcalls::take(std::move(before.calls));
    if (calls && !since.empty())
        calls = since.carry(std::move(*calls)).calls;
    sharedcalls::release(std::exchange(m_callsOfSavedSound, std::move(ofSavedSound)));
    m_samplesOfSavedSound = before.samplesOfSavedSound;
    m_samplesMovedSinceSave = std::move(before.moves);
    m_samplesMovedSinceSave.append(since);
    installCalls(std::move(calls));
}

void SoundDocument::installCalls(std::optional<std::vector<CallMeasurements>> calls)
{
    const bool any = calls && !calls->empty();
    setCallMeasures(std::move(calls));
    setSelectedCall(std::nullopt);
    updateCallOverlay();
    if (any)
        rebuildCallMarkers();
    else {
        m_calls->setMarks(std::nullopt, std::nullopt);
        redrawCallViews();
    }
}

QStringList SoundDocument::writableTypes() const
{
    return documenttypes::writableTypes();
}

bool SoundDocument::writeToFile(const QString& path, const QString& typeName, QString* error)
{
    auto fail = [error, &path](const QString& reason) {
        if (error)
            *error = documenttypes::saveErrorMessage(path, reason);
        return false;
    };
    // A save asked while another save of this document waits for its sound to be written (from
    // a turn of that save's loop) would take over its job and leave that wait without an end.
    if (m_saveLoop)
        return fail(
            tr("“%1” is being saved. Save it again once that save has ended.").arg(displayName()));
    // The write is one operation of the queue: it writes the sound as the work before it left it,
    // and the work asked for meanwhile waits for it. A save asked by a queued command writes in
    // that command's turn.
    struct Outcome {
        bool written = false;
        QString reason;
    };
    struct State {
        std::optional<Outcome> outcome;
        QPointer<QEventLoop> loop;
        QPointer<ProgressController> sheet;
        std::optional<MovingWrite> moving;
    };
    auto state = std::make_shared<State>();
    // The calls the write took may be their last holder once it has ended (an edit replaced
    // them meanwhile): the pool frees them, not the window's thread.
    const auto releaseTaken = qScopeGuard([state] {
        if (state->moving)
            sharedcalls::release(std::exchange(state->moving->calls, nullptr));
    });
    const bool inTurn = std::exchange(m_commandTurn, false);
    QPointer<SoundDocument> self(this);
    const auto begin = [self, state, path, typeName](const SoundWorkTurn& turn) {
        SoundDocument* doc = self.data();
        const auto finish = [state, self](Outcome o) {
            state->outcome = std::move(o);
            if (self && self->m_saveLoop == state->loop)
                self->m_saveWritten = true;
            if (state->loop)
                state->loop->quit();
        };
        if (!doc || !doc->hasSamples() || doc->m_sound->value()->sampleCount() <= 0) {
            finish({false, tr("The document holds no sound.")});
            return;
        }
        const SoundContainer& sound = *doc->m_sound->value();
        const bool raw = typeName == fileTypeRawValue(FileTypes::nocturo_raw);
        if (raw && sound.channelCount() >= 2) {
            QMessageBox box(QMessageBox::Information, tr("RAW supports only mono"),
                tr("RAW supports only mono"), QMessageBox::Ok, doc->window());
            box.setInformativeText(tr("The RAW format supports mono only. Thus for export the "
                                      "currently active channel is "
                                      "exported. The other channel is ignored and will not be "
                                      "contained within the RAW file."));
            box.setWindowModality(doc->window() ? Qt::WindowModal : Qt::ApplicationModal);
            box.exec();
            if (!self) {
                finish({false, tr("The save was cancelled.")});
                return;
            }
        }
        // Raw: the writer takes the active channel at its real-time rate. WAVE: every channel at
        // the sound's rate, with the chunks of the opened file that the writer does not make
        // (recorder metadata).
        const FileTypes type = raw
            ? FileTypes::nocturo_raw
            : fileTypeFromRawValue(typeName).value_or(FileTypes::windows_wave);
        const std::optional<double> rate
            = raw ? std::nullopt : std::optional<double>(sound.header().samplerate);
        const QString metadataFrom = raw ? QString() : doc->filePath();
        // What is written is the state now: changes after it leave the document edited.
        doc->noteWrittenState();
        if (doc->editsMovedCalls())
            state->moving
                = MovingWrite {CallsFileGuard::statOf(CompanionFilePresenter::companionPath(
                                   path, QLatin1String(callsfile::kExtension))),
                    doc->m_samplesOfSavedSound, doc->m_samplesMovedSinceSave,
                    doc->m_samplesMovedSinceSave.samplesAfter(doc->m_samplesOfSavedSound)
                        == sound.sampleCount(),
                    doc->m_calls->sharedCallMeasures(), doc->m_calls->callsGeneration(),
                    sound.sampleCount()};
        // A long recording takes seconds to convert and write: that happens in a job on a
        // snapshot (which shares the samples, so no copy is made) behind the progress sheet,
        // while the window keeps drawing.
        state->sheet = doc->showProgressSheet(tr("Saving sound ..."));
        doc->m_saveJob.start<Outcome>(
            [snapshot = sound, path, type, rate, metadataFrom, write = soundOperations().write](
                const DocumentJobs::CancelFlag& cancel) {
                Outcome o;
                o.written = write
                    ? write(snapshot, path, type, rate, &o.reason, metadataFrom, &cancel)
                    : snapshot.write(path, type, rate, &o.reason, metadataFrom, &cancel);
                return o;
            },
            [finish, turn](Outcome o) {
                finish(std::move(o));
                turn.end();
            });
    };
    QEventLoop loop;
    state->loop = &loop;
    m_saveLoop = &loop;
    m_saveWritten = false;
    if (inTurn) {
        // Within the turn of the command that asked for the save: no turn of its own.
        begin(SoundWorkTurn());
    } else {
        queueSoundWork(WorkKind::Write, begin);
    }
    // The caller gets the outcome: the event loop turns here until then.
    if (!state->outcome && self && !isClosing())
        loop.exec();
    if (!self)
        return false;
    m_saveLoop = nullptr;
    m_saveWritten = false;
    m_commandTurn = inTurn;
    if (state->sheet)
        state->sheet->finish();
    // No outcome: the document closed while it was being saved and the write was abandoned.
    if (!state->outcome)
        return fail(tr("The save was cancelled."));
    if (!state->outcome->written) {
        qWarning() << "Saving" << path << "failed:" << state->outcome->reason;
        return fail(state->outcome->reason);
    }
    // The file holds the sound now: its calls are the ones that lie on it.
    const std::optional<MovingWrite>& moving = state->moving;
    const QString callsPath
        = CompanionFilePresenter::companionPath(path, QLatin1String(callsfile::kExtension));
    if (path != filePath()) {
        // Another sound lies beside that calls file from now on.
        if (m_callsFileOfEarlierSound && m_callsFileOfEarlierSound->callsPath == callsPath)
            m_callsFileOfEarlierSound.reset();
    } else if (moving) {
        // Until the calls are written beside the sound (which may be refused), the calls file
        // there describes the sound before this save: the one there when it began, or one that
        // came to lie there before the sound written did (another program's, or a Save Calls
        // that was still writing), made while the sound before it was on disk.
        const MovingWrite& before = *moving;
        const CallsFileGuard::Version callsNow = CallsFileGuard::statOf(callsPath);
        const bool cameDuringWrite = callsNow.exists && !callsNow.sameStat(before.callsFile)
            && callsNow.statusChangedNs < CallsFileGuard::statOf(path).statusChangedNs;
        if (!callsNow.exists || !before.movesKnown
            || (!callsNow.sameStat(before.callsFile) && !cameDuringWrite))
            m_callsFileOfEarlierSound.reset();
        else if (!cameDuringWrite && m_callsFileOfEarlierSound
            && m_callsFileOfEarlierSound->callsPath == callsPath
            && m_callsFileOfEarlierSound->version.sameStat(before.callsFile))
            m_callsFileOfEarlierSound->moves.append(before.moves);
        else
            m_callsFileOfEarlierSound
                = CallsFileOfEarlierSound {callsPath, callsNow, before.samples, before.moves};
    }
    if (moving) {
        ++m_movingSaves;
        sharedcalls::release(std::exchange(m_callsSavedWithSound.calls, nullptr));
        m_callsSavedWithSound = {callsPath, moving->calls, moving->generation};
    }
    keepMovesAfterWrite(moving);
    if (moving && path == filePath())
        rewriteCallsBesideSound(moving->calls, moving->generation);
    return true;
}

void SoundDocument::keepMovesAfterWrite(const std::optional<MovingWrite>& write)
{
    // Nothing was kept as the write began: the first edit that moved samples came after it, and
    // what it kept is about the sound as written already.
    if (!m_callsOfSavedSound || !write)
        return;
    // An edit queued behind the write ran as its job ended: it moved the samples of the sound as
    // written, on which the calls of the write lie.
    callshift::SampleMoves later = m_samplesMovedSinceSave.after(write->moves.steps());
    if (later.empty()) {
        sharedcalls::release(std::exchange(m_callsOfSavedSound, nullptr));
        m_samplesMovedSinceSave.clear();
        return;
    }
    sharedcalls::release(std::exchange(m_callsOfSavedSound, write->calls));
    m_samplesOfSavedSound = write->samplesWritten;
    m_samplesMovedSinceSave = std::move(later);
}

void SoundDocument::rewriteCallsBesideSound(const SharedCalls& calls, uint64_t generation)
{
    // A calls file beside the sound describes the sound as it was: once the moved sound is written
    // over it, the calls that moved with it are written too, so that the two files agree.
    m_companionFiles->setSoundPath(filePath());
    // A Save Calls still writing (or waiting to) puts a file there that describes the sound
    // before this save: the calls written now follow it.
    if (!m_companionFiles->callsFileWillBeThere() || m_companionFiles->unreadableCallsFile())
        return;
    // Entries of the file that the read left out would go with it: the user is asked first, as
    // Save Calls and the close ask.
    if (!mayReplaceCallsFile())
        return;
    QString staleTable;
    if (writeCallsAsking(calls, generation, &staleTable))
        presentError(staleTable);
}

SoundWindowController* SoundDocument::windowController() const
{
    return static_cast<SoundWindowController*>(m_windowController.data());
}

void SoundDocument::makeWindowControllers()
{
    if (m_windowController)
        return;
    auto* controller = new SoundWindowController(*this);
    m_windowController = controller;
    setWindow(controller);
    if (m_sound->value() && m_sound->value()->channelCount() >= 2)
        m_viewState->setSelectedChannel(m_sound->value()->activeChannel());
    // The window registers its views with the document's models and signals; the layers of other
    // subsystems follow after them.
    controller->followDocument();
    for (const auto& [name, attach] : attachmentTable())
        attach(*this);
}

void SoundDocument::windowDidLoad()
{
    updateOverviewLayout();
    m_refreshAfterLoadTimer.start();
}

void SoundDocument::close()
{
    if (isClosing())
        return;
    m_refreshAfterLoadTimer.stop();
    m_askLaterTimer.stop();
    m_detailSonaTimer.stop();
    m_visiblePartTimer.stop();
    m_sonagramSettingsTimer.stop();
    m_jobs->cancelAll();
    // A save in progress gives up: its job was cancelled and will not report.
    if (m_saveLoop)
        m_saveLoop->quit();
    // So does the work that waits: it is dropped with the document.
    m_pendingWork.clear();
    if (m_editSheet)
        m_editSheet->close();
    if (m_progressSheet)
        m_progressSheet->close();
    m_companionFiles->closeAll();
    DocumentBase::close();
}

// --- The sound -----------------------------------------------------------------------------------

void SoundDocument::setSound(SoundContainer sound)
{
    m_sound->setSound(std::move(sound));
    emit soundChanged();
}

void SoundDocument::replaceSound(SoundContainer sound)
{
    noteSoundInstall(sound.sampleCount());
    setSound(std::move(sound));
    setEdited(true);
    updateOverviewLayout();
    // The calls file is not read again: its calls lie where the sound was before the edit, and
    // the document's calls (moved along with an insert or a cut) are the ones on the new sound.
    if (window()) {
        applySoundToControls();
        startObserving();
    }
}

bool SoundDocument::canResample()
{
    return bool(soundOperations().resample);
}

bool SoundDocument::changeSamplerate(int rate, bool resample)
{
    if (!m_sound->value())
        return false;
    std::optional<SoundContainer> sound
        = sampleratechange::apply(*m_sound->value(), rate, resample, soundOperations().resample);
    if (!sound)
        return false;
    installSamplerateChange(std::move(*sound), resample);
    return true;
}

double SoundDocument::durationMs() const
{
    if (!m_sound->value())
        return 0.0;
    const audioHeader& h = m_sound->value()->header();
    return sonvexa::safeDivide(double(h.sampleCount), double(h.realTimeRate())) * 1000.0;
}

// --- Window --------------------------------------------------------------------------------------

void SoundDocument::refreshAfterLoad()
{
    if (!window())
        return;
    applySoundToControls();
    if (m_sound->value() && !filePath().isEmpty())
        readCallsFile(false);
    startObserving();
}

void SoundDocument::applySoundToControls()
{
    m_viewState->setUseNormalization(m_shownNormalization);
    applyNormalizationMode();
    if (m_sound->value())
        emit soundLoaded();
    updateButtons();
}

void SoundDocument::updateButtons()
{
    emit commandStateChanged();
}

bool SoundDocument::canPerform(Command command) const
{
    const bool hasSound = m_sound->value().has_value();
    const bool hasFile = !filePath().isEmpty();
    // While work on the sound runs or waits, the commands that change the sound wait their turn
    // (they are queued) and those that would read or replace the calls or samples under it are
    // refused; none reads samples an edit holds.
    const bool working = isWorking();
    switch (command) {
    case Command::Save:
        // An unchanged file is never rewritten; a sound that has no file yet can always be saved.
        // During work the save waits for it (the work may edit the sound).
        return hasSound && (isEdited() || !hasFile || working);
    case Command::SaveAs:
    case Command::DeselectAll:
        return true;
    case Command::Revert:
        // During an edit the revert waits for it (the edit may change the sound).
        return hasFile && (isEdited() || isEditingSound());
    case Command::ZoomIn:
    case Command::ZoomOut:
    case Command::ZoomAll:
    case Command::ZoomToSelection:
    case Command::FindCalls:
        return hasSound;
    case Command::LoadCalls:
        return hasFile && !working;
    case Command::SaveCalls:
    case Command::SaveMeasurements:
        return hasCalls() && hasFile && !working;
    case Command::SaveCallToWave:
        // The same rule as the excerpt it writes, so an enabled item always writes a file.
        return hasSamples() && callExcerptRange().has_value();
    case Command::SelectNextCall:
    case Command::SelectPreviousCall:
        return hasCalls();
    case Command::DeleteSelectedCall:
        return !working && selectedCall() && m_calls->call(*selectedCall()) != nullptr;
    case Command::CutIntervals:
        return hasSound && !m_compressed && hasCalls();
    }
    return false;
}

bool SoundDocument::canShowChildWindow(ChildKind kind) const
{
    return canShowRegisteredChild(kChildDomain, kind.key());
}

bool SoundDocument::showChildWindow(ChildKind kind)
{
    return showRegisteredChild(kChildDomain, kind.key());
}

ProgressController* SoundDocument::showProgressSheet(
    const QString& message, ProgressController::Kind kind)
{
    if (!window())
        return nullptr;
    auto* sheet = new ProgressController(window(), message, kind);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() would make any sheet window-modal; the others hold the window's clicks back themselves
    // and let its commands' keys through.
    if (kind != ProgressController::Kind::Blocking)
        sheet->show();
    else
        sheet->open();
    sheet->setWaitingCount(int(m_pendingWork.size()));
    return sheet;
}

void SoundDocument::finishProgressSheet()
{
    // Forgotten at once: the sheet is deleted later, but the search it stood for is over.
    if (ProgressController* sheet = m_progressSheet.data()) {
        m_progressSheet = nullptr;
        sheet->finish();
    }
}
