// The selection, channel, zoom, normalisation and calls of a sound document.
#include "app/SoundDocument.h"

#include "app/EditSelectionViewCtrl.h"
#include "app/core/ZoomMath.h"
#include "sound/Checked.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {
// The largest of 0 and the values of the range; 1.0 for an empty request.
float maximumSample(const std::vector<float>& values, int64_t start, int64_t length)
{
    if (length < 1)
        return 1.0f;
    const int64_t begin = std::max<int64_t>(start, 0);
    const int64_t end = std::min<int64_t>(start + length, int64_t(values.size()));
    float m = 0.0f;
    for (int64_t i = begin; i < end; ++i)
        m = std::max(m, values[size_t(i)]);
    return m;
}
} // namespace

// --- Selection -----------------------------------------------------------------------------------

SoundDocument::TurnCode::TurnCode(SoundDocument& document)
    : m_document(&document)
    , m_previous(document.m_turnCodeLoop)
{
    document.m_turnCodeLoop = QThread::currentThread()->loopLevel();
}

SoundDocument::TurnCode::~TurnCode()
{
    if (m_document)
        m_document->m_turnCodeLoop = m_previous;
}

bool SoundDocument::choiceWaits() const
{
    // A loop of its own within the operation's code (a save waiting for its write, a question)
    // delivers the user's clicks there: those wait like any other.
    return isWorking()
        && (!m_turnCodeLoop || *m_turnCodeLoop != QThread::currentThread()->loopLevel());
}

bool SoundDocument::choiceQueued(std::function<void()> choice)
{
    if (!choiceWaits())
        return false;
    QPointer<SoundDocument> self(this);
    queueSoundWork(WorkKind::Choice, [self, choice = std::move(choice)](const SoundWorkTurn&) {
        if (self)
            choice();
    });
    // Commands that need a selection are possible again (hasWaitingChoice).
    emit commandStateChanged();
    return true;
}

bool SoundDocument::hasWaitingChoice() const
{
    return std::any_of(m_pendingWork.begin(), m_pendingWork.end(),
        [](const PendingWork& w) { return w.kind == WorkKind::Choice; });
}

void SoundDocument::chooseInTurn(std::function<void()> choice)
{
    if (choice && !choiceQueued(choice))
        choice();
}

// The strips follow the view state's selection signals; these setters add what the document does.
void SoundDocument::setSelectionStart(std::optional<int64_t> start)
{
    if (choiceQueued([this, start]() { setSelectionStart(start); }))
        return;
    m_viewState->setSelectionStart(start);
    selectionStartDidSet();
}

void SoundDocument::setSelectionSize(std::optional<int64_t> size)
{
    if (choiceQueued([this, size]() { setSelectionSize(size); }))
        return;
    m_viewState->setSelectionSize(size);
    selectionSizeDidSet();
}

void SoundDocument::selectionStartDidSet()
{
    postSelectionChanged();
    const std::optional<int64_t> start = selectionStart();
    if (start && *start > 0)
        m_viewState->setInsertMark(*start);
}

void SoundDocument::selectionSizeDidSet()
{
    postSelectionChanged();
    if (SettingsStore::standard().intSetting(DefaultsKey::DetailSonaAutoCalc) > 1)
        m_detailSonaTimer.start(); // each change restarts the wait
    updateLiveSpectrum();
    updateButtons();
}

void SoundDocument::postSelectionChanged()
{
    emit callSelectionChanged();
}

void SoundDocument::editSelection()
{
    EditSelectionViewCtrl::showFor(*this);
}

void SoundDocument::deselectAll()
{
    if (choiceQueued([this]() { deselectAll(); }))
        return;
    setSelectionStart(0);
    setSelectionSize(0);
    setSelectedCall(std::nullopt);
}

// --- Channel -------------------------------------------------------------------------------------

void SoundDocument::setSelectedChannel(int channel)
{
    if (choiceQueued([this, channel]() { setSelectedChannel(channel); }))
        return;
    if (!m_sound->value()) {
        m_viewState->setSelectedChannel(channel);
        return;
    }
    if (channel < 0 || channel >= m_sound->value()->channelCount())
        return;
    m_viewState->setSelectedChannel(channel);
    // Chosen in an operation's turn, the sound takes it in that turn.
    if (m_workRunning) {
        applyActiveChannel(channel);
        return;
    }
    // The active channel is part of the sound: it changes as an operation of the queue.
    QPointer<SoundDocument> self(this);
    queueSoundWork(WorkKind::Command, [self, channel](const SoundWorkTurn&) {
        if (self)
            self->applyActiveChannel(channel);
    });
}

void SoundDocument::applyActiveChannel(int channel)
{
    if (!hasSamples() || channel >= m_sound->value()->channelCount())
        return;
    m_sound->setActiveChannel(channel);
    // The strips show the new channel; the normalisation follows its envelope when it arrives.
    refreshOverviews(true);
    emit soundChanged();
    emit activeChannelChanged();
}

// --- Zoom ----------------------------------------------------------------------------------------

double SoundDocument::visibleWidth() const
{
    return m_viewState->viewport().width;
}

double SoundDocument::visibleOriginX() const
{
    return m_viewState->viewport().origin;
}

void SoundDocument::applyZoomFactor()
{
    m_viewState->announceStripWidth();
    applyNormalizationMode();
    renderOverviewForZoom();
    emit zoomApplied();
    emit zoomChanged();
    emit commandStateChanged();
}

void SoundDocument::fitStripsToVisibleWidth()
{
    const double width = visibleWidth();
    if (!(width > 0) || !(baseWidth() > 0) || width == baseWidth())
        return;
    m_viewState->setBaseWidth(width);
    m_viewState->announceStripWidth();
    renderOverviewForZoom();
    // What is visible changed, and with it the divisor of the visible part's normalisation.
    if (useNormalization() == 1)
        applyNormalizationMode();
    emit visiblePartDropped();
    emit zoomChanged();
}

void SoundDocument::zoomIn()
{
    if (!canPerform(Command::ZoomIn))
        return;
    // A strip wider than a widget can be is not drawn at all: stop at the widest drawable zoom.
    if (zoomFactor() * 2.0 > zoommath::maxZoomFactor(baseWidth())) {
        QApplication::beep();
        return;
    }
    m_viewState->setZoomFactor(zoomFactor() * 2.0);
    applyZoomFactor();
    if (selectionStart() && selectionSize())
        selectionStartDidSet();
    emit scrollToSelectionRequested();
}

void SoundDocument::zoomOut()
{
    if (!canPerform(Command::ZoomOut))
        return;
    if (zoomFactor() <= 1.0) {
        QApplication::beep();
        return;
    }
    m_viewState->setZoomFactor(zoomFactor() * 0.5);
    applyZoomFactor();
    if (selectionStart() && selectionSize())
        selectionStartDidSet();
    emit scrollToSelectionRequested();
}

void SoundDocument::zoomAll(bool toSelection)
{
    if (!canPerform(Command::ZoomAll))
        return;
    if (toSelection) {
        zoomToSelection();
        return;
    }
    const double width = visibleWidth();
    if (baseWidth() != width) {
        m_viewState->setBaseWidth(width);
        // The strips take the new width now, also when the zoom below stays.
        emit m_viewState->stripWidthChanged(width);
    }
    if (zoomFactor() <= 1.0) {
        QApplication::beep();
        return;
    }
    m_viewState->setZoomFactor(1.0);
    emit visiblePartDropped();
    applyZoomFactor();
    if (selectionStart() && selectionSize())
        selectionStartDidSet();
}

void SoundDocument::zoomToSelection()
{
    if (!canPerform(Command::ZoomToSelection) || !selectionStart() || !selectionSize())
        return;
    const double count = double(m_sound->value()->sampleCount());
    const double selectionWidth
        = sonvexa::safeDivide(double(*selectionSize()), count) * stripWidth();
    const std::optional<double> step = zoommath::selectionZoomStep(visibleWidth(), selectionWidth);
    if (!step) {
        // An empty selection has no zoom that fits it.
        QApplication::beep();
        return;
    }
    m_viewState->setZoomFactor(
        std::min(zoomFactor() * *step * 0.5, zoommath::maxZoomFactor(baseWidth())));
    applyZoomFactor();
    selectionStartDidSet();
    emit scrollToSelectionRequested();
}

// --- Normalisation -------------------------------------------------------------------------------

void SoundDocument::updateNormalization(int index)
{
    m_viewState->setUseNormalization(index);
    m_shownNormalization = index;
    applyNormalizationMode();
    SettingsStore::standard().setValue(keyString(DefaultsKey::NormalizedWave), qlonglong(index));
}

void SoundDocument::applyNormalizationMode()
{
    switch (useNormalization()) {
    case 2:
        normalizeToWholeFile();
        break;
    case 1:
        normalizeToVisiblePart();
        break;
    case 0:
        m_viewState->setMaxNormalization(1.0f);
        emit normalizationChanged();
        break;
    default:
        break;
    }
}

void SoundDocument::normalizeToVisiblePart()
{
    const std::vector<float>& envelope = waveData();
    const double n = double(envelope.size());
    const double w = stripWidth();
    const auto start = sonvexa::checkedInt<int64_t>(n * sonvexa::safeDivide(visibleOriginX(), w));
    const auto length = sonvexa::checkedInt<int64_t>(n * sonvexa::safeDivide(visibleWidth(), w));
    const float m = maximumSample(envelope, start, length);
    m_viewState->setMaxNormalization(m == 0.0f ? 1.0f : m);
    emit normalizationChanged();
}

void SoundDocument::normalizeToWholeFile()
{
    if (!m_sound->value())
        return;
    const std::vector<float>& envelope = waveData();
    const float m = maximumSample(envelope, 0, int64_t(envelope.size()));
    m_viewState->setMaxNormalization(m == 0.0f ? 1.0f : m);
    emit normalizationChanged();
}
