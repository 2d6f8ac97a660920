// The sound window's door for layers that other subsystems draw over its strips (player marker,
// floating spectrum, distance bars) and for the popovers anchored at a strip.

#include "app/SoundWindowController.h"

#include "app/QZTimeAxisViewController.h"
#include "app/QZTimeOverview.h"
#include "app/SoundDocument.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverview.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "framework/OverviewScrollArea.h"

QZProtoView* SoundWindowController::stripView(Strip strip) const
{
    switch (strip) {
    case Strip::Sonagram:
        return m_panel->sonaOverview();
    case Strip::Waveform:
        return m_panel->waveOverview();
    case Strip::TimeAxis:
        return m_timeView;
    case Strip::Stack:
        break;
    }
    return nullptr;
}

QWidget* SoundWindowController::stripFrame(Strip strip) const
{
    switch (strip) {
    case Strip::Sonagram:
        return m_panel->sonaScrollArea();
    case Strip::Waveform:
        return m_panel->waveScrollArea();
    case Strip::TimeAxis:
        return m_timeArea;
    case Strip::Stack:
        break;
    }
    return m_panel;
}

void SoundWindowController::addStripLayer(Strip strip, QWidget* layer)
{
    if (!layer)
        return;
    QWidget* parent = stripView(strip);
    if (!parent)
        parent = stripFrame(strip);
    if (layer->parentWidget() != parent)
        layer->setParent(parent);
    layer->show();
    layer->raise();
}

std::optional<QRectF> SoundWindowController::stripSelectionRect(Strip strip) const
{
    const QZProtoView* view = stripView(strip);
    if (!view || !view->selectionRect())
        return std::nullopt;
    // The view draws a virtual width of which its widget shows the part from visibleRect().x().
    return view->selectionRect()->translated(-view->visibleRect().x(), 0);
}

QRect SoundWindowController::stripAnchorRect(Strip strip) const
{
    const QWidget* frame = stripFrame(strip);
    return QRect(frame->mapToGlobal(QPoint(0, 0)), frame->size());
}
