/*
 * Gives the detail windows access to a sound document: it forwards queries and edits and passes
 * the document's signals on as those of DetailSource. Without a document the forwarding methods
 * return empty or neutral values and the edits do nothing. It also finds or opens the spectrum
 * window, keeps a floating spectrum over the sonagram strip and lays the distance bars over the
 * strips. Callers get their instance from of, which creates it on first use.
 */
#include "detail/SoundDocumentDetailSource.h"

#include "app/ChildWindowIds.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "detail/DistancePlotController.h"
#include "detail/DistanceView.h"
#include "detail/FloatingSpectrum.h"
#include "detail/QZSpectrumWindow.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QEvent>
#include <QMainWindow>

SoundDocumentDetailSource::SoundDocumentDetailSource(SoundDocument& document)
    : DetailSource(&document)
    , m_document(&document)
{
    connect(&document, &SoundDocument::callSelectionChanged, this, &DetailSource::selectionChanged);
    connect(&document, &SoundDocument::soundLoaded, this, &DetailSource::soundChanged);
    connect(&document, &SoundDocument::soundChanged, this, &DetailSource::soundChanged);
    // The windows measure the channel on screen.
    connect(&document, &SoundDocument::activeChannelChanged, this, &DetailSource::soundChanged);
    connect(&document, &SoundDocument::callsChanged, this, &DetailSource::callsChanged);
    connect(
        &document, &SoundDocument::visibleSamplesChanged, this, &DetailSource::visibleRangeChanged);
    // The floating spectrum follows the size of the selection; updateLiveSpectrum then reads the
    // start as well.
    connect(&document.viewState(), &SoundViewState::selectionSizeChanged, this,
        &SoundDocumentDetailSource::updateLiveSpectrum);
}

SoundDocumentDetailSource& SoundDocumentDetailSource::of(SoundDocument& document)
{
    // Only direct children are searched. The new object is found by the next call because it is a
    // child of the document, which also deletes it.
    if (auto* existing
        = document.findChild<SoundDocumentDetailSource*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new SoundDocumentDetailSource(document);
}

std::optional<SoundContainer> SoundDocumentDetailSource::soundSnapshot() const
{
    return m_document ? m_document->soundSnapshot() : std::nullopt;
}

std::optional<int64_t> SoundDocumentDetailSource::selectionStart() const
{
    return m_document ? m_document->selectionStart() : std::nullopt;
}

std::optional<int64_t> SoundDocumentDetailSource::selectionSize() const
{
    return m_document ? m_document->selectionSize() : std::nullopt;
}

void SoundDocumentDetailSource::setSelection(
    std::optional<int64_t> start, std::optional<int64_t> size)
{
    if (!m_document)
        return;
    // Start before size: a change of size runs updateLiveSpectrum, which reads both and would
    // otherwise pair the new size with the old start.
    m_document->setSelectionStart(start);
    m_document->setSelectionSize(size);
}

QString SoundDocumentDetailSource::filePath() const
{
    return m_document ? m_document->filePath() : QString();
}

QString SoundDocumentDetailSource::displayName() const
{
    return m_document ? m_document->displayName() : QString();
}

QWidget* SoundDocumentDetailSource::documentWindow() const
{
    return m_document ? m_document->window() : nullptr;
}

std::optional<std::vector<CallMeasurements>> SoundDocumentDetailSource::callMeasures() const
{
    return m_document ? m_document->callMeasures() : std::nullopt;
}

std::optional<std::vector<float>> SoundDocumentDetailSource::callSamplesArray() const
{
    // Drawing needs no more than single precision.
    if (!m_document || !m_document->callSamplesArray())
        return std::nullopt;
    // A float holds whole numbers exactly up to 16,777,216; 16,777,217 becomes 16,777,216. Use the
    // document's own array where exact sample positions matter.
    const auto& samples = *m_document->callSamplesArray();
    return std::vector<float>(samples.begin(), samples.end());
}

std::optional<std::vector<float>> SoundDocumentDetailSource::callFreqsArray() const
{
    return m_document ? m_document->callFreqsArray() : std::nullopt;
}

std::shared_ptr<const std::vector<float>> SoundDocumentDetailSource::waveData() const
{
    return m_document ? m_document->waveEnvelope() : nullptr;
}

double SoundDocumentDetailSource::magnification() const
{
    return m_document ? m_document->magnification() : 1.0;
}

float SoundDocumentDetailSource::maxNormalization() const
{
    return m_document ? m_document->maxNormalization() : 1.0f;
}

void SoundDocumentDetailSource::selectNextCall()
{
    if (m_document)
        m_document->selectNextCall();
}

void SoundDocumentDetailSource::selectPreviousCall()
{
    if (m_document)
        m_document->selectPreviousCall();
}

void SoundDocumentDetailSource::setCallMeasures(std::vector<CallMeasurements> calls)
{
    if (!m_document)
        return;
    m_document->setCallMeasures(std::move(calls));
    // Comes after the new calls are stored, so that the overlay is brought up to date with them
    // and not with the old ones.
    m_document->updateCallOverlay();
}

// Returns the first visible sample and the number of visible samples, not an end position. Empty
// means that the range cannot be told yet.
std::optional<std::pair<int64_t, int64_t>> SoundDocumentDetailSource::visibleSamples() const
{
    SoundWindowController* windowController = m_document ? m_document->windowController() : nullptr;
    if (!windowController)
        return std::nullopt;
    // A count of 0 means the document has no range of its own yet, and the strip's geometry is
    // used instead.
    if (m_document->visibleNumberOfSamples() > 0)
        return std::pair(m_document->visibleStartSample(), m_document->visibleNumberOfSamples());
    // Before the strip has drawn its call marks: the same range from the strip's visible part.
    const double width = windowController->stripWidth();
    const auto sound = m_document->mySoundContainer();
    // Written as a negation so that NaN is refused along with zero and negative widths, before the
    // divisions below.
    if (!sound || !(width > 0))
        return std::nullopt;
    // The strip's full width stands for the whole sound. With 100,000 samples, a width of 2000, an
    // origin of 500 and a visible width of 400, the range starts at 25,000 and holds 20,000
    // samples.
    const double count = double(sound->sampleCount());
    return std::pair(int64_t(count * windowController->visibleStripOrigin() / width),
        int64_t(count * windowController->visibleStripWidth() / width));
}

std::optional<int64_t> SoundDocumentDetailSource::visibleStartSample() const
{
    const auto range = visibleSamples();
    return range ? std::optional<int64_t>(range->first) : std::nullopt;
}

int64_t SoundDocumentDetailSource::visibleNumberOfSamples() const
{
    const auto range = visibleSamples();
    // 0 stands for an unknown range here; visibleStartSample tells that case apart by an empty
    // value.
    return range ? range->second : 0;
}

double SoundDocumentDetailSource::overviewWidth() const
{
    return m_document && m_document->windowController() ? m_document->stripWidth() : 0.0;
}

// The document's own spectrum window comes first; the one made by openSpectrumWindow is the
// fallback.
QZSpectrumWindow* SoundDocumentDetailSource::spectrumWindow() const
{
    if (m_document)
        if (auto* open = qobject_cast<QZSpectrumWindow*>(
                m_document->childWindow(childwindows::Spectrum)))
            return open;
    return m_ownSpectrumWindow;
}

QZSpectrumWindow* SoundDocumentDetailSource::openSpectrumWindow()
{
    if (QZSpectrumWindow* open = spectrumWindow())
        return open;
    if (!m_document)
        return DetailSource::openSpectrumWindow();
    // As the document's own kind when it can be shown, so that the menu finds the same window.
    if (m_document->showChildWindow(childwindows::Spectrum))
        if (QZSpectrumWindow* shown = spectrumWindow())
            return shown;
    // Reached when the document cannot show its own kind or no spectrum window is found
    // afterwards. Keeping the pointer lets the next call find this window and not open a second
    // one.
    auto* window = new QZSpectrumWindow(this, m_document->window());
    m_ownSpectrumWindow = window;
    m_document->addChildWindow(window);
    return window;
}

void SoundDocumentDetailSource::updateLiveSpectrum()
{
    using Strip = SoundWindowController::Strip;
    SoundWindowController* windowController = m_document ? m_document->windowController() : nullptr;
    const auto sound = soundSnapshot();
    const bool on
        = SettingsStore::standard().boolSetting(DefaultsKey::MainSonaSpectrumLive);
    const auto start = selectionStart();
    const auto size = selectionSize();
    // The sound is tested before its header is read. Start and size are dereferenced further down
    // without another test, so shouldShow must refuse when either is missing.
    if (!windowController || !sound
        || !FloatingSpectrum::shouldShow(on, start, size, sound->header().samplerate)) {
        // Runs on each change that rules the spectrum out; deleting a null pointer does nothing,
        // so no test is needed.
        delete m_liveSpectrum.data();
        return;
    }
    // Stays empty when the strip has no selection rectangle, and the placing calls have to cope
    // with that.
    std::optional<double> right;
    if (const auto rect = windowController->stripSelectionRect(Strip::Sonagram))
        right = rect->right();
    if (!m_liveSpectrum) {
        m_liveSpectrum = new FloatingSpectrum(this);
        // The layer must be added before placeOver, which is given the parent widget that the
        // layer has by then.
        windowController->addStripLayer(Strip::Sonagram, m_liveSpectrum);
        m_liveSpectrum->placeOver(m_liveSpectrum->parentWidget(), right);
    } else {
        m_liveSpectrum->moveOver(right);
    }
    m_liveSpectrum->computeSpectrum(*start, *size);
}

void SoundDocumentDetailSource::showInWindowDistances()
{
    // hasCalls also guards the front() below, which needs at least one call.
    if (!m_document || !m_document->hasCalls())
        return;
    const auto& calls = m_document->callMeasures();
    // The first call stands for the whole list: if it has a distance, nothing is measured again.
    if (!calls->front().callDist) {
        // Measured by a plot that is never shown.
        DistancePlotController plot(this);
        plot.computeCallLevels();
    }
    if (!m_distanceView)
        m_distanceView = new DistanceView(this);
    SoundWindowController* windowController = m_document->windowController();
    // A view with a parent is already in place, so a repeated call adds no second layer. Without a
    // window controller the view stays unplaced until a later call finds one.
    if (!windowController || m_distanceView->parentWidget())
        return;
    windowController->addStripLayer(SoundWindowController::Strip::Stack, m_distanceView);
    QWidget* stack = m_distanceView->parentWidget();
    // A visible width of 0.6 truncates to 0 and is raised to 1, so the view always gets a positive
    // width.
    m_distanceView->placeIn(stack, std::max(1, int(windowController->visibleStripWidth())));
    stack->installEventFilter(this);
}

bool SoundDocumentDetailSource::eventFilter(QObject* watched, QEvent* event)
{
    // The bars keep to the top right corner of the window's content, as wide as the visible strip,
    // so that each stands under its call.
    if (event->type() == QEvent::Resize && m_distanceView
        && watched == m_distanceView->parentWidget()) {
        SoundWindowController* windowController
            = m_document ? m_document->windowController() : nullptr;
        // Without a window controller the strip's width is unknown, and the view keeps the width
        // it has.
        const int width = windowController ? std::max(1, int(windowController->visibleStripWidth()))
                                           : m_distanceView->width();
        m_distanceView->resize(width, m_distanceView->height());
        // Resized first, then moved by the same width: in a stack 800 wide with 600 visible, the
        // left edge goes to x = 200.
        m_distanceView->move(m_distanceView->parentWidget()->width() - width, 0);
    }
    // The resize is only observed here and still reaches the stack, unless the base class filters
    // it.
    return DetailSource::eventFilter(watched, event);
}
