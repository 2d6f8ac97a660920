#pragma once
// VRXGraphViewController: a small layer-drawn 2-D chart: x and y axis strips with ticks and
// formatted labels, a border, an x and a y grid, two titles, and any number of dot and bar graphs
// whose data layers lie over the plot area. The host owns the ranges (the graphs read them through
// VRXGraphAxisDelegate), its layers and its graphs. Each drawn layer keeps a cached picture that is
// redrawn only when the layer is marked; painting blits the pictures. The dots of a graph of many
// points are drawn off the window's thread from the points and ranges of the moment it was marked
// (the picture before stays until they arrive; a picture overtaken by a newer mark is dropped).
//
// The host is a child object of its view, which its owner places in a window. Main thread.

#include "framework/core/DocumentJobs.h"
#include "inspect/VRXGraphView.h"
#include "inspect/core/AxisRange.h"
#include "inspect/core/VRXGraph.h"
#include "inspect/core/VRXGraphAxes.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class OverviewLayer;

class VRXGraphViewController : public QObject, public VRXGraphAxisDelegate {
    Q_OBJECT
public:
    // Takes `view` as its view and becomes its child; the layers are built at once.
    explicit VRXGraphViewController(VRXGraphView* view);
    ~VRXGraphViewController() override;

    VRXGraphView* view() const { return m_view; }

    // Strip sizes, tick and grid settings, read and written directly. The grid and border flags are
    // applied at every layout; changes to other fields show at the next redisplay of their layer.
    vrxaxes::Settings& settings() { return m_settings; }
    const vrxaxes::Settings& settings() const { return m_settings; }

    AxisRange xRange() const override { return m_xRange; }
    AxisRange yRange() const override { return m_yRange; }
    // The x axis redraws 0.1 s after a change of its range or formatter, the y axis at once.
    void setXRange(const AxisRange& range);
    void setYRange(const AxisRange& range);
    const vrxaxes::Formatter& xAxisFormatter() const { return m_xFormatter; }
    const vrxaxes::Formatter& yAxisFormatter() const { return m_yFormatter; }
    void setXAxisFormatter(vrxaxes::Formatter formatter);
    void setYAxisFormatter(vrxaxes::Formatter formatter);

    std::optional<QString> xAxisLabel() const { return m_xAxisLabel; }
    std::optional<QString> yAxisLabel() const { return m_yAxisLabel; }
    void setXAxisLabel(std::optional<QString> label);
    void setYAxisLabel(std::optional<QString> label);

    // A new dot graph whose data layer lies at z 3, or at z −1 (over the canvas, under the axes and
    // grids) when `behind`. The caller wires its data source and range provider (normally this host).
    VRXXYGraph* addXYGraph(bool behind = false);
    VRXBarGraph* addBarGraph();
    // The parameter-graph set-up every dot-graph client shares: labels with one fraction digit on
    // both axes, minor y ticks outside, and one dot graph of `source` over this host's ranges.
    VRXXYGraph* addParameterGraph(const VRXXYGraphDatasource* source);
    const std::vector<std::unique_ptr<VRXGraphPrototype>>& graphs() const { return m_graphs; }
    std::shared_ptr<OverviewLayer> dataLayer(const VRXGraphPrototype* graph) const;
    // How far (points) the dots of a dot graph may reach past its data layer: more than the radius
    // of the largest dot.
    static constexpr double dotMargin = 6;

    // Pans by (dx, dy) axis units and redraws the graphs.
    void moveBy(float dx, float dy);
    // Marks a layer for redisplay; marked layers are drawn on the next turn of the event loop (or
    // before the next paint, whichever is first).
    void setNeedsDisplay(const std::shared_ptr<OverviewLayer>& layer);
    // Marks every graph's data layer, as callers do after their data changed.
    void redisplayGraphs();

    std::shared_ptr<OverviewLayer> rootLayer() const { return m_root; }
    std::shared_ptr<OverviewLayer> canvasLayer() const { return m_canvas; }
    std::shared_ptr<OverviewLayer> xAxisLayer() const { return m_xAxis; }
    std::shared_ptr<OverviewLayer> yAxisLayer() const { return m_yAxis; }
    std::shared_ptr<OverviewLayer> gridBorder() const { return m_gridBorder; }
    std::shared_ptr<OverviewLayer> xGridLayer() const { return m_xGrid; }
    std::shared_ptr<OverviewLayer> yGridLayer() const { return m_yGrid; }
    std::shared_ptr<OverviewLayer> xLabelLayer() const { return m_xLabel; }
    std::shared_ptr<OverviewLayer> yLabelLayer() const { return m_yLabel; }
    // The y title's frame before its quarter turn; the turned title stands in the left margin beside
    // the y strip, reading upwards.
    QRectF yLabelFrameBeforeTurn() const { return m_yTitleBeforeTurn; }

    // How often a layer's picture has been drawn (for tests of when redraws happen).
    int displayCount(const std::shared_ptr<OverviewLayer>& layer) const;
    // Draws everything now into a picture of the view's size (picture exports, tests).
    QImage renderImage();
    // Draws any marked layers now.
    void displayIfNeeded();
    // True while the dots of a graph are being drawn off the window's thread.
    bool isDrawingGraphs() const;
    // Dot graphs of more points than this are drawn off the window's thread.
    static constexpr int kPointsDrawnAside = 1000;

private:
    using Drawer = std::function<void(QPainter&, const QSizeF&)>;
    std::shared_ptr<OverviewLayer> addDrawnLayer(const QString& name, double z, Drawer drawer);
    void setupLayers();
    void layout();
    void scheduleXAxisRedisplay();
    void drawLayer(OverviewLayer* layer);
    // As displayIfNeeded, drawing the dots of a graph of many points aside.
    void displayMarked();
    // Starts drawing the dots of `layer`'s graph off the window's thread.
    void drawLayerAside(OverviewLayer* layer, const VRXXYGraph& graph);
    // The picture of a layer drawn by `draw` (y up, inside the layer's outset).
    static QImage layerPicture(const QSizeF& size, double outset, double dpr,
        const std::function<void(QPainter&, const QSizeF&)>& draw);
    vrxaxes::Look look() const;

    QPointer<VRXGraphView> m_view;
    vrxaxes::Settings m_settings;
    AxisRange m_xRange;
    AxisRange m_yRange;
    vrxaxes::Formatter m_xFormatter;
    vrxaxes::Formatter m_yFormatter;
    std::optional<QString> m_xAxisLabel;
    std::optional<QString> m_yAxisLabel;
    QRectF m_yTitleBeforeTurn;

    std::shared_ptr<OverviewLayer> m_root, m_canvas, m_xAxis, m_yAxis, m_gridBorder, m_xGrid, m_yGrid,
        m_xLabel, m_yLabel;
    std::vector<std::unique_ptr<VRXGraphPrototype>> m_graphs;
    QHash<const VRXGraphPrototype*, std::shared_ptr<OverviewLayer>> m_dataLayers;
    QHash<const OverviewLayer*, Drawer> m_drawers;
    // Drawn layers whose picture is larger than the area they draw for by a margin (points) on
    // every side; the drawer still gets the inner area's size.
    QHash<const OverviewLayer*, double> m_outsets;
    QHash<const OverviewLayer*, int> m_displayCounts;
    QSet<OverviewLayer*> m_dirty;
    bool m_flushScheduled = false;
    // The dot graph of each dots layer, and the drawing of a layer's dots off the window's thread.
    QHash<const OverviewLayer*, const VRXXYGraph*> m_dotGraphs;
    DocumentJobs* m_jobs;
    std::map<const OverviewLayer*, std::unique_ptr<DocumentJobs::Slot>> m_asideJobs;
};
