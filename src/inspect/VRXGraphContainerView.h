#pragma once
// VRXGraphContainerView: a graph host's view that makes the chart interactive: four small zoom
// buttons (x zoom near the lower right, y zoom near the upper left), a "Zoom in" / "Zoom out"
// context menu and dragging with the open hand to pan. It reports every gesture to its
// interaction delegate, which it does not own; without a delegate the buttons show but nothing
// happens. Main thread.

#include "inspect/VRXGraphView.h"

#include <QPointF>

#include <optional>

class QToolButton;
class VRXGraphViewInteractionDelegate;

class VRXGraphContainerView : public VRXGraphView {
    Q_OBJECT
public:
    // Button tags: x zoom in and out, y zoom in and out.
    enum Tag { ZoomInXTag = 10, ZoomOutXTag = 11, ZoomInYTag = 20, ZoomOutYTag = 21 };

    explicit VRXGraphContainerView(QWidget* parent = nullptr);

    VRXGraphViewInteractionDelegate* interactionDelegate() const { return m_delegate; }
    void setInteractionDelegate(VRXGraphViewInteractionDelegate* delegate) { m_delegate = delegate; }

    QToolButton* button(Tag tag) const;
    // The button's origin in the view, measured from the lower-left corner.
    QPointF buttonOrigin(Tag tag) const;
    // The context menu's entries; empty without a delegate.
    QStringList menuTitles() const;
    // The last point of the current drag, lower-left origin; none outside a drag.
    std::optional<QPointF> mouseDownAt() const { return m_mouseDownAt; }

    // The button and menu actions. The menu zooms both axes.
    void zoomIn(int tag);
    void zoomOut(int tag);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPointF toLowerLeft(const QPointF& p) const { return {p.x(), height() - p.y()}; }
    void placeButtons();

    VRXGraphViewInteractionDelegate* m_delegate = nullptr;
    std::optional<QPointF> m_mouseDownAt;
    QToolButton* m_buttons[4] = {};
};
