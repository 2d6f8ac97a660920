#pragma once
// QZAddCallView: the drawing of the manual call sheet. It shows the sonagram strip around the
// selection (y up, lowest frequency at the bottom), the red outline of the call's time range, the
// green start and end marks, and, while a course is shown, its three red points with their handles,
// the course and the dashed guide lines, and a magnifier that follows the pointer.
//
// A left click sets the call's start (and its start mark and frequency), a right click its end;
// with Shift only the range moves. While a course is shown the clicks are ignored and the points
// and handles are dragged instead. Everything is drawn through layers whose paint callbacks only
// draw what the layers' positions say.
//
// Owned by its QZAddCall; main thread.

#include "framework/OverviewLayer.h"
#include "tools/core/AddCallCourse.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QZAddCall;

class QZAddCallView : public QWidget {
    Q_OBJECT
public:
    using drawModes = AddCallCourse::drawModes;
    using LayerPtr = std::shared_ptr<OverviewLayer>;

    // Side of every mark, point and handle layer (points).
    static constexpr double markerSize = 10;
    // The heights of the handles are divided by it where the course is drawn and sampled.
    static constexpr double controlPointOffset = 1;

    explicit QZAddCallView(QWidget* parent = nullptr);

    QZAddCall* delegate() const { return m_delegate; }
    void setDelegate(QZAddCall* delegate) { m_delegate = delegate; }

    // --- Layers ----------------------------------------------------------------------------------
    // Builds the layer tree for the view's current size: black root, the strip, the range outline,
    // the hidden marks and the hidden magnifier.
    void setupLayers();
    const LayerPtr& rootLayer() const { return m_root; }
    const LayerPtr& sonaLayer() const { return m_sonaLayer; }
    const LayerPtr& callRangeLayer() const { return m_callRangeLayer; }
    const LayerPtr& markerContainer() const { return m_markerContainer; }
    const LayerPtr& startMarker() const { return m_startMarker; }
    const LayerPtr& endMarker() const { return m_endMarker; }
    const LayerPtr& helpLineslayer() const { return m_helpLineslayer; }
    const LayerPtr& magnifyLayer() const { return m_magnifyLayer; }
    const LayerPtr& lineLayer() const { return m_lineLayer; } // null while no course is shown
    // The strip's sonagram image (bin 0 in row 0) and the range outline's frame.
    void setStripImage(const QImage& image);
    void setRangeFrame(const QRectF& frame);

    // --- The course ------------------------------------------------------------------------------
    struct InterpolationEntry {
        LayerPtr point;
        LayerPtr controlPoint1;
        LayerPtr controlPoint2;
    };
    drawModes drawingMode() const { return m_drawingMode; }
    bool interpolationActive() const { return m_interpolationActive; }
    const std::vector<InterpolationEntry>& interpolationLayers() const { return m_entries; }
    // The course as the layers stand now (centres of points and handles).
    std::vector<AddCallCourse::Entry> course() const;
    // The pop-up's choice: index 0 … 3 in drawModes order, anything else none; then the course.
    void setInterpolateMode(int index);
    void setDrawingMode(drawModes mode) { m_drawingMode = mode; }
    // Builds the course of drawingMode from the marks, or removes it for none. False (with the
    // beep, nothing changed on screen) when a mark is missing.
    bool applyDrawingMode();
    void showInterpolationState();
    // Hides both marks (the frequencies are the sheet's).
    void hideMarks();
    // The magnifier shows the 60 × 60 points around `p` at 100 × 100.
    void updateMagnifier(const QPointF& p);

    // Widget position → view point (y up).
    QPointF viewPoint(const QPointF& widgetPos) const;
    static QPointF centre(const OverviewLayer& layer) { return layer.frame().center(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    LayerPtr makeMarkLayer(const QString& name, const QPointF& centre, double z);
    void removeCourse();
    void mouseMoved(const QPointF& p);
    void mouseDragged(const QPointF& p);
    void markStart(const QPointF& p, bool shift);
    void markEnd(const QPointF& p, bool shift);
    // The layer of the course under p, topmost first; null for none.
    LayerPtr hitTest(const QPointF& p) const;
    QPointF clampToView(const QPointF& p) const;
    void drawPlus(QPainter& painter, const QColor& color) const;
    void drawHelpLines(QPainter& painter) const;
    void drawCourse(QPainter& painter) const;

    QPointer<QZAddCall> m_delegate;
    LayerPtr m_root;
    LayerPtr m_sonaLayer;
    LayerPtr m_callRangeLayer;
    LayerPtr m_markerContainer;
    LayerPtr m_startMarker;
    LayerPtr m_endMarker;
    LayerPtr m_lineLayer;
    LayerPtr m_helpLineslayer;
    LayerPtr m_magnifyLayer;
    drawModes m_drawingMode = drawModes::line;
    bool m_interpolationActive = false;
    std::vector<InterpolationEntry> m_entries;
    LayerPtr m_draggedLayer;
    bool m_mouseOnLayer = false;
};
