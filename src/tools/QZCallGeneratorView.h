#pragma once
// QZCallGeneratorView: the drawing surface of the call generator sheet. It shows the design of a
// synthetic call on a frequency grid (3 points per kHz, one line every 5 kHz): the start mark
// (blue), the end mark and the control points (red, the selected one framed), the handles of the
// selected point and the contour, over the tracing template at 40 % opacity, with a readout of
// the frequency under the pointer.
//
// A left click places the start, a right click the end; pressing on a control point selects it;
// points and handles are dragged between the start and the end. Every change goes straight into
// the generator's model (QZCallGeneratorModel), whose signals update the sheet. Positions are view
// points with the origin at the bottom left, y up; everything is drawn through layers.
//
// Owned by its QZCallGenerator; main thread.

#include "framework/OverviewLayer.h"
#include "tools/core/CallDesignFile.h"
#include "tools/core/CallGeneratorInterfaces.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QZCallGenerator;

class QZCallGeneratorView : public QWidget, public CallGeneratorDesignView {
    Q_OBJECT
public:
    using LayerPtr = std::shared_ptr<OverviewLayer>;

    static constexpr double markerSize = 10; // side of every mark and handle (points)
    static constexpr double controlPointOffset
        = 1; // divides handle heights where the contour is drawn
    static constexpr double fMax = 100; // kHz across the view's height in the texts

    struct MarkerEntry {
        LayerPtr point;
        LayerPtr controlPoint1;
        LayerPtr controlPoint2;
        MarkerType type = MarkerType::linear;
    };

    explicit QZCallGeneratorView(QWidget* parent = nullptr);

    QZCallGenerator* delegate() const { return m_delegate; }
    void setDelegate(QZCallGenerator* delegate) { m_delegate = delegate; }

    // Builds the layer tree for the view's size; the delegate must be set. Shows "Sonagram
    // available" for 3 s when the tracing template holds an image.
    void setupLayers();

    // Applies a design in the file's form to the view and the generator. A malformed design
    // (calldesignfile::check) changes nothing and gives false.
    bool applyCallDesign(const calldesignfile::Arrays& design);
    void applyCallDesign(const calldesignfile::Design& design);

    // --- CallGeneratorDesignView -----------------------------------------------------------------
    void addMarker(
        const QPointF& pos, MarkerType type, const std::vector<QPointF>& handles) override;
    void removeMarker(int index) override;
    void removeLineLayer() override;
    void hideControlHandles() override;
    void removeAllMarkers() override;
    void redrawCallLine() override;
    QSizeF frameSize() const override { return QSizeF(size()); }

    // Index of a marker layer among the markers' container; −1 when it is none of them.
    int indexOfMarkerLayer(const OverviewLayer* layer) const;
    void showControlHandles();

    // The start or end mark: shown at `p` (a view point).
    void placeStartMarker(const QPointF& p);
    void placeEndMarker(const QPointF& p);

    // The tracing template: an image whose lower-left corner lies at `frame`'s, scaled to the
    // frame. setTemplateScale keeps the lower-left corner and scales the image's own size.
    void setTemplateImage(const QImage& image, const QRectF& frame);
    void setTemplateScale(double xScale, double yScale);
    bool hasTemplateContents() const;

    // --- Read by the sheet and by tests ----------------------------------------------------------
    const LayerPtr& rootLayer() const { return m_root; }
    const LayerPtr& gridLayer() const { return m_gridLayer; }
    const LayerPtr& startMarker() const { return m_startMarker; }
    const LayerPtr& endMarker() const { return m_endMarker; }
    const LayerPtr& lineLayer() const { return m_lineLayer; }
    const LayerPtr& callBackgroundLayer() const { return m_callBackgroundLayer; }
    const LayerPtr& markerLayers() const { return m_markerLayers; }
    const LayerPtr& cursorText() const { return m_cursorText; }
    const LayerPtr& availabilityNotice() const { return m_notice; }
    const std::vector<MarkerEntry>& markerLayerContainer() const { return m_entries; }
    static QPointF centre(const OverviewLayer& layer) { return layer.frame().center(); }
    // Widget position → view point (y up).
    QPointF viewPoint(const QPointF& widgetPos) const;
    // The readout's text for height y: a blank, the frequency with one decimal, "kHz".
    QString readoutText(double y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    LayerPtr makeMarkLayer(const QString& name, const QPointF& centre);
    void placeMarker(const LayerPtr& layer, const QPointF& p, bool start);
    void mouseMoved(const QPointF& p);
    void mouseDragged(const QPointF& p);
    void leftUp(const QPointF& p, bool shift);
    void rightUp(const QPointF& p);
    void setOnLayer(const LayerPtr& layer);
    void drawCross(QPainter& painter, const QColor& color) const;
    void drawGrid(QPainter& painter) const;
    void drawContour(QPainter& painter) const;
    void beep();

    QPointer<QZCallGenerator> m_delegate;
    LayerPtr m_root;
    LayerPtr m_gridLayer;
    LayerPtr m_startMarker;
    LayerPtr m_endMarker;
    LayerPtr m_lineLayer;
    LayerPtr m_callBackgroundLayer;
    LayerPtr m_cursorText;
    LayerPtr m_markerLayers;
    LayerPtr m_notice;
    LayerPtr m_draggedLayer;
    bool m_mouseOnLayer = false;
    std::vector<MarkerEntry> m_entries;
    QSize m_templateSize;
};
