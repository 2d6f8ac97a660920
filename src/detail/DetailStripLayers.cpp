/*
 * Puts two displays into the sound window's strips: a live spectrum that comes and goes with a
 * signal of the document, and distance bars that stay until they are closed. Both are made on
 * demand and held weakly, so one that was deleted elsewhere reads as null and is made anew at the
 * next request. The bars are sized once when placed, and after that by the event filter on their
 * parent.
 */
#include "detail/DetailStripLayers.h"

#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/core/ViewRules.h"
#include "detail/core/CallLevels.h"

#include <QEvent>

#include <algorithm>

DetailStripLayers::DetailStripLayers(SoundDocument& document)
    : QObject(&document)
    , m_document(&document)
{
    connect(&document, &SoundDocument::liveSpectrumChanged, this,
        &DetailStripLayers::showLiveSpectrum);
}

DetailStripLayers& DetailStripLayers::of(SoundDocument& document)
{
    if (auto* existing
        = document.findChild<DetailStripLayers*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new DetailStripLayers(document);
}

void DetailStripLayers::showLiveSpectrum(bool shown)
{
    using Strip = SoundWindowController::Strip;
    SoundWindowController* windowController = m_document ? m_document->windowController() : nullptr;
    const auto start = m_document ? m_document->selectionStart() : std::nullopt;
    const auto size = m_document ? m_document->selectionSize() : std::nullopt;
    // This test also guards the dereferences of start and size in the last line of the method.
    if (!shown || !windowController || !viewrules::isSelection(start, size)) {
        // Deleting null does nothing, and the weak pointer clears itself, so the next call with a
        // selection builds a new spectrum.
        delete m_liveSpectrum.data();
        return;
    }
    std::optional<double> right;
    if (const auto rect = windowController->stripSelectionRect(Strip::Sonagram))
        right = rect->right();
    if (!m_liveSpectrum) {
        m_liveSpectrum = new FloatingSpectrum(&m_document->models());
        windowController->addStripLayer(Strip::Sonagram, m_liveSpectrum);
        m_liveSpectrum->placeOver(m_liveSpectrum->parentWidget(), right);
    } else {
        m_liveSpectrum->moveOver(right);
    }
    m_liveSpectrum->computeSpectrum(*start, *size);
}

void DetailStripLayers::showInWindowDistances()
{
    if (!m_document || !m_document->hasCalls())
        return;
    CallLevels& levels = CallLevels::of(m_document->models());
    if (!m_document->callMeasures()->front().callDist)
        levels.measure();
    if (!m_distanceView) {
        m_distanceView = new DistanceView(&m_document->models());
        // Calls found or put back anew, and a changed sound, are measured again while it shows.
        levels.follow(m_distanceView);
    }
    SoundWindowController* windowController = m_document->windowController();
    // Bars that have a parent are already in place; stopping here keeps a repeated request from
    // adding them a second time.
    if (!windowController || m_distanceView->parentWidget())
        return;
    windowController->addStripLayer(SoundWindowController::Strip::Stack, m_distanceView);
    // The parent is known only after addStripLayer has taken the view in.
    QWidget* stack = m_distanceView->parentWidget();
    m_distanceView->placeIn(stack, visibleStripWidth());
    stack->installEventFilter(this);
}

int DetailStripLayers::visibleStripWidth() const
{
    SoundWindowController* windowController = m_document ? m_document->windowController() : nullptr;
    if (!windowController)
        return m_distanceView ? m_distanceView->width() : 1;
    // The fraction is cut off, so 640.8 gives 640, and a strip narrower than one point still gives
    // 1.
    return std::max(1, int(windowController->visibleStripWidth()));
}

bool DetailStripLayers::eventFilter(QObject* watched, QEvent* event)
{
    // The bars keep to the top right corner of the window's content, as wide as the visible strip,
    // so that each stands under its call.
    if (event->type() == QEvent::Resize && m_distanceView
        && watched == m_distanceView->parentWidget()) {
        const int width = visibleStripWidth();
        m_distanceView->resize(width, m_distanceView->height());
        // Right-aligned: with a parent 900 points wide and a visible strip of 840, the bars start
        // at x = 60.
        m_distanceView->move(m_distanceView->parentWidget()->width() - width, 0);
    }
    // The event is passed on, not consumed, so the parent still handles its own resize.
    return QObject::eventFilter(watched, event);
}
