#pragma once
// The look of a graph host: strip sizes, tick settings, grids and their dashes, and the drawing of
// the axis strips, border and grids. The geometry follows from the view size; every drawing function
// takes a painter in the drawn layer's own coordinates (origin lower left, y up). No widget code.

#include "inspect/core/AxisRange.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vrxaxes {

// Turns an axis value into label text; an empty text draws "---".
using Formatter = std::function<QString(double)>;

struct Settings {
    double xSpace = 20;          // height of the x-axis line above the bottom of the x strip
    double xOffset = 10;         // further height of the x strip above the axis line
    double xAxisLabelOffset = 5; // baseline of the x tick labels in the strip
    double ySpace = 30;          // distance of the y-axis line from the y strip's left edge
    double yOffset = 10;         // further width of the y strip right of the axis line
    double yAxisLabelOffset = 5; // left edge of the y tick labels in the strip
    double margin = 10;
    bool drawGridBorder = true;
    std::optional<std::vector<double>> gridBorderDash;
    bool drawXGrid = true;
    bool drawXAxis = true;  // kept for callers; the host applies it nowhere
    std::optional<std::vector<double>> xGridDash;
    int numberOfMainXTickMarks = 10;
    VRXTickMarkLocation mainXTickLocation = VRXTickMarkLocation::outside;
    int numberOfMinorXTickMarks = 4;
    VRXTickMarkLocation minorXTickLocation = VRXTickMarkLocation::none;
    bool drawYGrid = true;
    bool drawYAxis = true;
    std::optional<std::vector<double>> yGridDash;
    int numberOfMainYTickMarks = 10;
    VRXTickMarkLocation mainYTickLocation = VRXTickMarkLocation::outside;
    int numberOfMinorYTickMarks = 4;
    VRXTickMarkLocation minorYTickLocation = VRXTickMarkLocation::none;
};

// Frames for a view of width w and height h, lower-left origin.
struct Geometry {
    QRectF xAxis, yAxis, plot, xTitle, yTitleBeforeTurn;
};
Geometry geometry(const Settings& s, double w, double h);

// Colours and font of the drawing; the host fills them from its palette.
struct Look {
    QColor stroke = Qt::black;
    QColor text = Qt::black;
    QFont labelFont = defaultLabelFont();
    static QFont defaultLabelFont();
};

// The x positions (points from the strip's left edge) of the n + 1 main ticks over `width`.
std::vector<double> mainTickPositions(int intervals, double width);
// The y positions of the n horizontal grid lines over `height`: i·height / (n + 1), i = 1 … n, so
// they lie between the main y ticks.
std::vector<double> yGridPositions(int lines, double height);
// Left edge of label k of n (0 starts at its tick, n ends at it, the rest are centred).
double xLabelStart(int k, int n, double tickX, double textWidth);
// The label of value v, "---" for a formatter that gives nothing.
QString labelText(const Formatter& formatter, double value);

void drawXAxis(QPainter& p, const QSizeF& size, const Settings& s, const AxisRange& range,
    const Formatter& formatter, const Look& look);
void drawYAxis(QPainter& p, const QSizeF& size, const Settings& s, const AxisRange& range,
    const Formatter& formatter, const Look& look);
void drawBorder(QPainter& p, const QSizeF& size, const Settings& s);
void drawXGrid(QPainter& p, const QSizeF& size, const Settings& s);
void drawYGrid(QPainter& p, const QSizeF& size, const Settings& s);

// Draws `text` with its baseline starting at (x, y) of a y-up painter.
void drawTextAt(QPainter& p, double x, double y, const QString& text);

} // namespace vrxaxes
