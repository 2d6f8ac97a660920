#pragma once
// The graph family's objects and the interfaces through which they get their data and ranges: a dot
// graph (`VRXXYGraph`) and a bar graph (`VRXBarGraph`) that draw into a data layer over a graph
// host's plot area. Drawing takes a painter in the layer's own coordinates: origin at the layer's
// lower-left corner, y upwards. No widget code: views, picture exports and benchmarks share it.
//
// A graph refers to its data source and range provider without owning them; the data source owns
// the host that owns the graph, so both outlive it. Main thread (or whoever owns the painter).

#include "inspect/core/AxisRange.h"

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QSizeF>

#include <vector>

class VRXGraphPrototype;
class VRXXYGraph;

// Provides the visible ranges; the host implements it. Read at every redraw.
class VRXGraphAxisDelegate {
public:
    virtual ~VRXGraphAxisDelegate() = default;
    virtual AxisRange xRange() const = 0;
    virtual AxisRange yRange() const = 0;
};

// A conformer serving several graphs tells them apart by identity and answers 0 for a graph it does
// not know. Counts are never negative.
class VRXGraphDatasource {
public:
    virtual ~VRXGraphDatasource() = default;
    virtual int numberOfPoints(const VRXGraphPrototype* graph) const = 0;
};

class VRXXYGraphDatasource : public VRXGraphDatasource {
public:
    // The point's value in axis units; coordinate 0 is x, 1 is y, anything else gives 0.
    virtual double pointValue(const VRXGraphPrototype* graph, int index, int coordinate) const = 0;
    // Dot diameter in points; `graph` may be null.
    virtual double dotSize(const VRXXYGraph* graph) const = 0;
    virtual QColor dotColor(const VRXXYGraph* graph) const = 0;
};

class VRXBarGraphDatasource : public VRXGraphDatasource {
public:
    // Height of bar `index` in y-axis units.
    virtual double barValue(const VRXGraphPrototype* graph, int index) const = 0;
};

class VRXGraphPrototype {
public:
    virtual ~VRXGraphPrototype() = default;
    // Draws the graph into a layer of `size`; the painter's origin is the layer's lower-left corner.
    virtual void draw(QPainter& painter, const QSizeF& size) const = 0;
};

// Dots: the centre of dot i sits at its point's place measured from the layer's lower-left corner.
class VRXXYGraph : public VRXGraphPrototype {
public:
    const VRXXYGraphDatasource* datasource = nullptr;
    const VRXGraphAxisDelegate* axisRangeProvider = nullptr;

    void draw(QPainter& painter, const QSizeF& size) const override;

    // What the graph draws now, taken from its data source and ranges: it draws the same on any
    // thread, whatever happens to them later.
    struct Frozen {
        AxisRange xRange, yRange;
        double dotSize = 0;
        QColor dotColor;
        std::vector<QPointF> values; // in axis units
        void draw(QPainter& painter, const QSizeF& size) const;
    };
    Frozen freeze() const;
    int pointCount() const { return datasource ? datasource->numberOfPoints(this) : 0; }
};

// Bars: bar i covers x-axis units i to i + barWidth from the layer's left edge (the x range's
// location is not applied) and rises from the bottom edge.
class VRXBarGraph : public VRXGraphPrototype {
public:
    const VRXBarGraphDatasource* datasource = nullptr;
    const VRXGraphAxisDelegate* axisRangeProvider = nullptr;
    double barWidth = 1.0;  // x-axis units
    QColor fillColor = Qt::black;

    void draw(QPainter& painter, const QSizeF& size) const override;
};

namespace vrxgraph {
// Points per axis unit for a range drawn over `extent` points; no value for a range of length 0 (or
// not finite), which draws nothing rather than scaling without bound.
bool scaleFor(const AxisRange& range, double extent, double* scale);
} // namespace vrxgraph
