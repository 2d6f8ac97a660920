#pragma once
// FilterView: the designer of the graphical filter sheet. It draws, through the layer helper, the
// level and frequency axes with ticks and labels, the dashed grid, the gain curve as a red polyline
// and a small red handle per pole, and lets the user drag the handles. Plot geometry (points, origin
// bottom-left): the plot starts at (40, 30) and is W − 50 by H − 40.
//
// Owned by its GraphicalFilter sheet, whose poles it shows. Main thread.

#include <QPointer>
#include <QWidget>

#include <memory>

class GraphicalFilter;
class OverviewLayer;

class FilterView : public QWidget {
    Q_OBJECT
public:
    static constexpr double edgeSpaceX = 30;
    static constexpr double edgeSpaceY = 20;

    FilterView(GraphicalFilter* delegate, QWidget* parent);
    ~FilterView() override;

    // The plot frame in view points, origin bottom-left.
    QRectF plotFrame() const;
    // Rebuilds one handle per pole.
    void showPoleHandles();
    // The index of a handle layer among the handles, or −1.
    int64_t indexOfPoleLayer(const OverviewLayer* layer) const;
    const std::shared_ptr<OverviewLayer>& filterCurveControlLayers() const { return m_handles; }
    bool mouseOnLayer() const { return m_mouseOnLayer; }

    QSize sizeHint() const override { return {640, 320}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setupDesignerLayers();
    void layoutLayers();
    void ensureLayout();
    QPointF plotPoint(const QPointF& widgetPoint) const;
    void hover(const QPointF& widgetPoint);
    QPointF handleCentre(size_t poleIndex) const;
    QColor labelColor() const;
    void drawAxes(QPainter& painter, double w, double h) const;
    void drawGrid(QPainter& painter, double w, double h) const;
    void drawCurve(QPainter& painter, double w, double h) const;

    QPointer<GraphicalFilter> m_delegate;
    std::shared_ptr<OverviewLayer> m_root;
    std::shared_ptr<OverviewLayer> m_axis;
    std::shared_ptr<OverviewLayer> m_grid;
    std::shared_ptr<OverviewLayer> m_curve;
    std::shared_ptr<OverviewLayer> m_handles;
    bool m_mouseOnLayer = false;
    std::shared_ptr<OverviewLayer> m_draggedLayer;
};
