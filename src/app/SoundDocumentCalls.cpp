// The calls of a sound document: selecting and stepping through them, deleting them, the marker
// arrays the strips draw and the redraw of the views that show calls.
#include "app/SoundDocument.h"

#include "app/CallInfoView.h"
#include "framework/ProgressController.h"
#include "app/QZTimeAxisViewController.h"
#include "app/SoundWindowController.h"
#include "app/core/CallMarkers.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "calls/CallCSVExporter.h"
#include "calls/CallFinderParameters.h"
#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"
#include "calls/QZCallFinder.h"
#include "sound/Checked.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRandomGenerator>

#include <QPointer>
#include <QTimer>

#include <algorithm>

// --- Calls ---------------------------------------------------------------------------------------

void SoundDocument::setCallMeasures(std::optional<std::vector<CallMeasurements>> calls)
{
    m_callMeasures = std::move(calls);
    if (m_selectedCall && (!m_callMeasures || *m_selectedCall >= int(m_callMeasures->size())))
        m_selectedCall.reset();
    emit callsChanged();
}

void SoundDocument::setSelectedCall(std::optional<int64_t> requested)
{
    if (requested
        && (!m_callMeasures || *requested < 0 || *requested >= int64_t(m_callMeasures->size())))
        return; // only indices of existing calls are selectable
    const std::optional<int> index = requested ? std::optional<int>(int(*requested)) : std::nullopt;
    const std::optional<int> old = m_selectedCall;
    m_selectedCall = index;
    if (index) {
        const CallMeasurements& call = (*m_callMeasures)[size_t(*index)];
        setSelectionStart(sonvexa::checkedInt<int64_t>(call.value(QStringLiteral("Startsample"))));
        if (old) {
            setSelectionSize(
                sonvexa::checkedInt<int64_t>(call.value(QStringLiteral("Sizesample"))));
        } else {
            // The size follows a moment later, for the call selected by then.
            QPointer<SoundDocument> self(this);
            QTimer::singleShot(100, this, [self]() {
                if (!self || !self->m_selectedCall || !self->m_callMeasures)
                    return;
                const CallMeasurements& c = (*self->m_callMeasures)[size_t(*self->m_selectedCall)];
                self->setSelectionSize(
                    sonvexa::checkedInt<int64_t>(c.value(QStringLiteral("Sizesample"))));
            });
        }
    }
    selectedCallDidSet(old);
    emit callsChanged();
}

void SoundDocument::selectedCallDidSet(std::optional<int>)
{
    QPointer<SoundDocument> self(this);
    if (!m_selectedCall) {
        QTimer::singleShot(100, this, [self]() {
            if (self && self->m_windowController)
                self->m_windowController->destroyCallInfoView();
        });
        if (m_windowController)
            m_windowController->timeAxisController()->redraw();
        return;
    }
    if (m_windowController) {
        m_windowController->timeAxisController()->setMouseOnCall(*m_selectedCall);
        m_windowController->timeAxisController()->redraw();
    }
    QTimer::singleShot(100, this, [self]() {
        if (!self || !self->m_selectedCall || !self->m_windowController)
            return;
        CallInfoView* info = self->m_windowController->callInfoView();
        if (info && info->isVisible())
            self->updateCallInfoPanel(*self->m_selectedCall, false);
    });
}

void SoundDocument::selectNextCall()
{
    if (!m_callMeasures || m_callMeasures->empty())
        return;
    const int n = int(m_callMeasures->size());
    setSelectedCall(!m_selectedCall ? 0 : (*m_selectedCall + 1 < n ? *m_selectedCall + 1 : 0));
}

void SoundDocument::selectPreviousCall()
{
    if (!m_callMeasures || m_callMeasures->empty())
        return;
    const int n = int(m_callMeasures->size());
    setSelectedCall(
        !m_selectedCall ? n - 1 : (*m_selectedCall - 1 >= 0 ? *m_selectedCall - 1 : n - 1));
}

void SoundDocument::deleteSelectedCall()
{
    if (!m_selectedCall || !m_callMeasures || *m_selectedCall >= int(m_callMeasures->size()))
        return;
    const int index = *m_selectedCall;
    removeCallPoints(size_t(index));
    m_callMeasures->erase(m_callMeasures->begin() + index);
    setSelectedCall(index > 0 ? std::optional<int64_t>(index - 1) : std::nullopt);
    redrawCallViews();
}

void SoundDocument::removeCallPoints(size_t index)
{
    const CallMeasurements& call = (*m_callMeasures)[index];
    const float start = call.value(QStringLiteral("Startsample"));
    const float end = start + call.value(QStringLiteral("Sizesample"));
    if (m_callSamplesArray && m_callFreqsArray
        && m_callSamplesArray->size() == m_callFreqsArray->size()) {
        // Walk from the end: the points ascend, so the first point below the call ends the walk.
        for (size_t i = m_callSamplesArray->size(); i-- > 0;) {
            const float v = (*m_callSamplesArray)[i];
            if (v < start)
                break;
            if (v <= end) {
                m_callSamplesArray->erase(m_callSamplesArray->begin() + ptrdiff_t(i));
                m_callFreqsArray->erase(m_callFreqsArray->begin() + ptrdiff_t(i));
            }
        }
    }
    updateCallMarks();
}

void SoundDocument::rebuildCallMarkers()
{
    if (m_callMeasures && m_soundContainer) {
        const audioHeader& h = m_soundContainer->header();
        callmarkers::Markers markers
            = callmarkers::build(*m_callMeasures, h.samplerate, h.timeExpansion);
        m_callSamplesArray = std::move(markers.samples);
        m_callFreqsArray = std::move(markers.freqs);
        updateCallMarks();
    }
    redrawCallViews();
}

void SoundDocument::updateCallMarks()
{
    if (!m_callSamplesArray || !m_callFreqsArray) {
        m_callMarks.reset();
        return;
    }
    auto marks = std::make_shared<OverviewCallMarks>();
    marks->callSamplesArray = *m_callSamplesArray;
    marks->callFreqsArray = *m_callFreqsArray;
    m_callMarks = std::move(marks);
}

void SoundDocument::redrawCallViews()
{
    // Queued, as every redraw of the call views is, also after a change on the main thread.
    QPointer<SoundDocument> self(this);
    QTimer::singleShot(0, this, [self]() {
        if (!self)
            return;
        if (SoundOverviewPanel* panel = self->overviewPanel())
            panel->sonaOverview()->update();
        if (self->m_windowController) {
            self->m_windowController->timeAxisController()->clearCallLabels();
            self->m_windowController->timeAxisController()->redraw();
        }
    });
    emit callsChanged();
}

std::optional<int> SoundDocument::callTypeAtSample(int64_t sample) const
{
    if (!m_callMeasures)
        return std::nullopt;
    std::vector<const CallMeasurements*> sorted;
    for (const CallMeasurements& c : *m_callMeasures)
        sorted.push_back(&c);
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const auto* a, const auto* b) { return a->callNumber < b->callNumber; });
    for (const CallMeasurements* c : sorted) {
        const int64_t s0 = sonvexa::checkedInt<int64_t>(c->value(QStringLiteral("Startsample")));
        const int64_t n = sonvexa::checkedInt<int64_t>(c->value(QStringLiteral("Sizesample")));
        if (s0 <= sample && sample < s0 + n)
            return c->callType;
    }
    return std::nullopt;
}

void SoundDocument::updateCallOverlay()
{
    // The distance overlay button belongs to the distance plot, which is not part of this window.
    if (hasCalls())
        if (SoundOverviewPanel* panel = overviewPanel())
            panel->sonaOverview()->update();
}

void SoundDocument::deleteCall(int index)
{
    if (!m_callMeasures || index < 0 || index >= int(m_callMeasures->size()))
        return;
    removeCallPoints(size_t(index));
    m_callMeasures->erase(m_callMeasures->begin() + index);
    setSelectedCall(std::nullopt);
    setSelectionStart(std::nullopt);
    setSelectionSize(std::nullopt);
    redrawCallViews();
}

void SoundDocument::updateCallInfoPanel(int index, bool hide)
{
    if (!m_windowController)
        return;
    if (hide) {
        m_windowController->destroyCallInfoView();
        return;
    }
    CallInfoView* info = m_windowController->makeCallInfoView();
    if (!info->isVisible())
        m_windowController->placeCallInfoView();
    if (!m_callMeasures)
        info->clearFields();
    else if (index >= 0 && index < int(m_callMeasures->size()))
        info->showCall((*m_callMeasures)[size_t(index)]);
}

// --- Finding calls -------------------------------------------------------------------------------

namespace {
// The finder's view of the document: the snapshot taken when the search was started.
class SnapshotDelegate : public CallFinderDelegate {
public:
    explicit SnapshotDelegate(SoundContainer sound)
        : m_sound(std::move(sound))
    {
    }
    std::optional<SoundContainer> mySoundContainer() const override { return m_sound; }

private:
    SoundContainer m_sound;
};
} // namespace

bool SoundDocument::isFindingCalls() const
{
    return m_progressSheet != nullptr;
}

void SoundDocument::findCalls()
{
    if (!m_soundContainer)
        return;
    if (!m_progressSheet)
        m_progressSheet = showProgressSheet(tr("Searching for calls ..."));
    const int channel = m_selectedChannel;
    const CallFinderParameters parameters = CallFinderParameters::read(SettingsStore::standard());
    SoundContainer snapshot = *m_soundContainer;
    m_jobs->start<std::vector<CallMeasurements>>(
        JobFindCalls,
        [snapshot = std::move(snapshot), channel, parameters](
            const DocumentJobs::CancelFlag& cancel) {
            const audioHeader& h = snapshot.header();
            SnapshotDelegate delegate(snapshot);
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
                return std::vector<CallMeasurements>();
            CallCSVExporter().computeParameters(calls, false);
            return calls;
        },
        [this](std::vector<CallMeasurements> calls) {
            installFoundCalls(std::move(calls));
            if (m_progressSheet)
                m_progressSheet->close();
            emit findCallsFinished();
        });
}

void SoundDocument::installFoundCalls(std::vector<CallMeasurements> calls)
{
    if (!calls.empty()) {
        setCallMeasures(std::move(calls));
        updateCallOverlay();
        rebuildCallMarkers();
        return;
    }
    setCallMeasures(std::nullopt);
    updateCallOverlay();
    m_callSamplesArray.reset();
    m_callFreqsArray.reset();
    m_callMarks.reset();
    redrawCallViews();
}

// --- The calls file and the measurement table ----------------------------------------------------

QZFilePresenter* SoundDocument::ensureCallsPresenter(bool replace)
{
    if (m_qzCallsPresenter && !replace)
        return m_qzCallsPresenter;
    delete m_qzCallsPresenter.data();
    auto* presenter = new QZFilePresenter(this);
    presenter->setPFileURL(filePath());
    presenter->setWatching(true);
    connect(presenter, &CompanionFilePresenter::presentedItemChanged, this,
        &SoundDocument::callsFileChanged);
    m_qzCallsPresenter = presenter;
    return presenter;
}

void SoundDocument::callsFileChanged()
{
    if (!m_qzCallsPresenter || !m_qzCallsPresenter->tFileURL())
        return;
    QFile file(*m_qzCallsPresenter->tFileURL());
    if (!file.open(QIODevice::ReadOnly))
        return; // removed: the calls in memory stay
    // The document's own save changes the file too; only another program's change is read.
    if (file.readAll() == m_knownCallsFile)
        return;
    readCallsFile(true);
    emit callsFileReloaded();
}

void SoundDocument::readCallsFile(bool force)
{
    if (!force
        && SettingsStore::standard()
               .defaultsBool(DefaultsKey::MainSonaCallsIgnored)
               .value_or(false))
        return;
    if (filePath().isEmpty())
        return;
    const QString path
        = CompanionFilePresenter::companionPath(filePath(), QLatin1String(callsfile::kExtension));
    if (!QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    std::optional<callsfile::Contents> contents = callsfile::decode(bytes);
    if (!contents)
        return;
    m_knownCallsFile = bytes;
    std::vector<CallMeasurements> calls = std::move(contents->calls);
    CallCSVExporter().computeParameters(calls, false);
    setCallMeasures(std::move(calls));
    updateCallOverlay();
    rebuildCallMarkers();
}

void SoundDocument::loadqzCalls()
{
    if (filePath().isEmpty())
        return;
    const QString path
        = CompanionFilePresenter::companionPath(filePath(), QLatin1String(callsfile::kExtension));
    if (!QFileInfo::exists(path))
        return;
    ensureCallsPresenter(true);
    readCallsFile(true);
}

bool SoundDocument::saveqzCalls()
{
    if (!m_callMeasures || m_callMeasures->empty() || filePath().isEmpty())
        return false;
    QZFilePresenter* presenter = ensureCallsPresenter(false);
    if (!presenter->tFileURL())
        return false;
    m_knownCallsFile = callsfile::encode(*m_callMeasures);
    if (!callsfile::write(*presenter->tFileURL(), *m_callMeasures)) {
        qWarning("Default Error");
        QApplication::beep();
        return false;
    }
    return true;
}

bool SoundDocument::saveardilon()
{
    if (!m_callMeasures || filePath().isEmpty())
        return false;
    SettingsStore& store = SettingsStore::standard();
    const bool ardilon2 = store.defaultsBool(DefaultsKey::Saveardilon2Measurements).value_or(false);
    CompanionFilePresenter* presenter = nullptr;
    if (ardilon2) {
        if (!m_ardilon2Presenter) {
            m_ardilon2Presenter = new Ardilon2Presenter(this);
            m_ardilon2Presenter->setPFileURL(filePath());
        }
        presenter = m_ardilon2Presenter;
    } else {
        if (!m_qzCSVPresenter) {
            m_qzCSVPresenter = new QZCSVPresenter(this);
            m_qzCSVPresenter->setPFileURL(filePath());
        }
        presenter = m_qzCSVPresenter;
    }
    if (!presenter->tFileURL())
        return false;
    const QString separator = measurementtable::decimalSeparatorForSetting(
        int(store.intValue(QLatin1String(SettingsKey::DecimalSeparatorForExport)).value_or(0)));
    return measurementtable::writeMeasurementTable(
        *m_callMeasures, ardilon2, *presenter->tFileURL(), filePath(), separator);
}

// --- The selected range as a WAVE ----------------------------------------------------------------

std::optional<SoundContainer> SoundDocument::callExcerpt() const
{
    if (!m_soundContainer || !m_selectionStart || !m_selectionSize || *m_selectionStart <= 0
        || *m_selectionSize <= 0)
        return std::nullopt;
    const audioHeader& h = m_soundContainer->header();
    // 10 ms before and 40 ms after the selection, in samples of the sound's own rate.
    const double perMs = double(h.realTimeRate()) / 1000.0;
    const auto before = sonvexa::checkedInt<int64_t>(10.0 * perMs);
    const auto after = sonvexa::checkedInt<int64_t>(40.0 * perMs);
    const std::span<const float> channel
        = m_soundContainer->channel(m_soundContainer->activeChannel());
    const int64_t n = int64_t(channel.size());
    const int64_t first = std::clamp<int64_t>(*m_selectionStart - before, 0, n);
    const int64_t last
        = std::clamp<int64_t>(*m_selectionStart + *m_selectionSize + after, first, n);
    if (last <= first)
        return std::nullopt;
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
        = m_selectedCall ? *m_selectedCall : int(QRandomGenerator::global()->bounded(101));
    return base + QLatin1Char('-') + QString::number(number) + QStringLiteral(".wav");
}

bool SoundDocument::writeCallWave(const QString& path) const
{
    const std::optional<SoundContainer> excerpt = callExcerpt();
    if (!excerpt)
        return false;
    // A 10 times time-expanded WAVE, as the excerpts were always written.
    return excerpt->write(path, FileTypes::windows_wave, 50000.0);
}

void SoundDocument::saveCallToWave()
{
    if (!callExcerpt())
        return;
    const QString folder
        = filePath().isEmpty() ? QDir::homePath() : QFileInfo(filePath()).absolutePath();
    const QString path = QFileDialog::getSaveFileName(
        window(), tr("Save"), QDir(folder).filePath(suggestedCallWaveName()), tr("WAVE (*.wav)"));
    if (!path.isEmpty())
        writeCallWave(path);
}
