#pragma once
// QZSonaOverview: the view of the sonagram overview strip. It draws nothing of its own beyond its
// controller's layers: it makes and frames the selection layer with the coloured picture of the
// selected part, turns presses and drags into a selection rectangle, moves the cursor lines of all
// strips and the frequency read-out with the mouse, and keeps the frequency axis at the left edge
// while scrolling. Owned by its scroll area; main thread.

#include "app/overview/SelectionColoring.h"
#include "framework/QZProtoView.h"

#include <QPointer>

#include <array>
#include <optional>

class QZSonaOverviewController;

class QZSonaOverview : public QZProtoView {
    Q_OBJECT
public:
    explicit QZSonaOverview(QWidget* parent = nullptr);
    ~QZSonaOverview() override;

    QZSonaOverviewController* delegate() const { return m_delegate; }
    void setDelegate(QZSonaOverviewController* controller);

    bool isMouseOverTheView() const { return m_isMouseOverTheView; }

    // The coloured picture of the selected part: cut from the visible-part image when there is
    // one (measured against the visible rectangle), otherwise from the whole-file image (measured
    // against the frame). Null when there is nothing to show.
    QImage selectionImage() const;
    // New coloured picture in the selection layer.
    void updateSelectionImage();
    void scrollToSelection();
    // Keeps the axis at the left edge of the visible part; redraws the call marks.
    void adjustScroll();
    void setSelectionColorMap(const QImage& gradient);

protected:
    void updateSelectionLayer() override;
    OverviewDocument* overviewDocument() const override;
    void selectionDragged(double x, double width) override;
    void hideReadout() override;
    void viewDidEndLiveResize() override;
    void mouseMoved(QMouseEvent* event) override;
    void mouseExited() override;
    void mouseEntered(const QPointF& p) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QZSonaOverviewController> m_delegate;
    bool m_isMouseOverTheView = false;
    std::array<QRgb, 256> m_colorTable {};
    QPointF m_lastMouse;
    Qt::KeyboardModifiers m_lastModifiers;
    // What the selection picture was last made from.
    std::optional<QRectF> m_renderedRect;
    qint64 m_renderedImageKey = 0;
};
