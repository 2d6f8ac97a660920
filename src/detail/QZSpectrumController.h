#pragma once
// QZSpectrumController: the spectrum plot of the spectrum window. It builds the plot's layers (axes
// with labels, dashed grid, the green curve, the peak bar, the cursor with harmonic lines, the user
// markers with their labels) in a horizontally scrolling view, shows the frequency and level under
// the mouse, zooms by doubling the plot's width and saves the plot as an image.
//
// Owned by its spectrum window (QObject parent); reads the window's spectrum through `delegate`.
// Main thread; drawing only draws what the window computed.

#include "framework/OverviewLayer.h"
#include "sound/SpectrumMarker.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class OverviewScrollArea;
class QLabel;
class QZSpectrumView;
class QZSpectrumWindow;

class QZSpectrumController : public QWidget {
    Q_OBJECT
public:
    explicit QZSpectrumController(QWidget* parent = nullptr);
    ~QZSpectrumController() override;

    QZSpectrumWindow* delegate() const;
    void setDelegate(QZSpectrumWindow* window);

    QZSpectrumView* view() const { return m_view; }
    OverviewScrollArea* scrollArea() const { return m_scrollArea; }
    QLabel* cursorField() const { return m_cursorField; }

    const std::shared_ptr<OverviewLayer>& axisLayer() const { return m_axisLayer; }
    const std::shared_ptr<OverviewLayer>& gridLayer() const { return m_gridLayer; }
    const std::shared_ptr<OverviewLayer>& spectrumLayer() const { return m_spectrumLayer; }
    const std::shared_ptr<OverviewLayer>& cursorLayer() const { return m_cursorLayer; }
    const std::shared_ptr<OverviewLayer>& maxPeakLayer() const { return m_maxPeakLayer; }
    const std::shared_ptr<OverviewLayer>& markerLayer() const { return m_markerLayer; }

    // Bin index of the peak bar; none hides nothing by itself (the window hides the layer).
    std::optional<int64_t> peakPos;
    // Marker mode (Shift held), the marker made by a click in it, and harmonic lines (Alt held).
    bool markerActive = false;
    std::optional<SpectrumMarker> newMarker;
    bool harmonics = false;
    // The plot's markers; none until the first is added or a list is loaded. `markerLabels` holds
    // each marker's label layer once it is shown (null before).
    std::optional<std::vector<SpectrumMarker>> userMarkers;
    std::vector<std::shared_ptr<OverviewLayer>> markerLabels;

    // Mouse position in cursor-layer points; setting it redraws the cursor and writes the text.
    const std::optional<QPointF>& cursorPos() const { return m_cursorPos; }
    void setCursorPos(const std::optional<QPointF>& pos);

    // Frames the layers for the view's current width and height.
    void layoutLayers();
    // Repaints after a layer's content changed.
    void redraw();

    // Doubles the plot's width (refused, with a beep, past the widest widget); halves it while it is
    // wider than its window's content. Both place the marker labels again.
    bool zoomIn();
    bool zoomOut();
    double zoom() const { return m_zoom; }

    // The plot as drawn: its whole (zoomed) width, or only the part on screen.
    QImage renderImage(bool visibleOnly = false) const;
    // Asks for a file and writes the visible plot as PNG or JPEG.
    void saveImage();
    // Writes the visible plot to `path` ("PNG" or "JPG"); on failure false with `error`, and any
    // old file stays.
    bool writeImage(const QString& path, const QByteArray& format, QString* error = nullptr) const;

    // Makes a marker's label in the marker layer: red text, red border, white background.
    std::shared_ptr<OverviewLayer> makeLabel(const SpectrumMarker& marker, const QRectF& frame);

    // Dark window background: axis labels white, else black.
    bool darkAppearance() const;

private:
    void setupLayers();
    void drawAxis(QPainter& p, const OverviewLayer& layer) const;
    void drawGrid(QPainter& p, const OverviewLayer& layer) const;
    void drawSpectrum(QPainter& p, const OverviewLayer& layer) const;
    void drawPeak(QPainter& p, const OverviewLayer& layer) const;
    void drawCursor(QPainter& p, const OverviewLayer& layer) const;
    void drawMarkers(QPainter& p, const OverviewLayer& layer) const;
    double maxFrequency() const;

    QPointer<QZSpectrumWindow> m_delegate;
    QZSpectrumView* m_view = nullptr;
    OverviewScrollArea* m_scrollArea = nullptr;
    QLabel* m_cursorField = nullptr;
    std::shared_ptr<OverviewLayer> m_axisLayer;
    std::shared_ptr<OverviewLayer> m_gridLayer;
    std::shared_ptr<OverviewLayer> m_spectrumLayer;
    std::shared_ptr<OverviewLayer> m_cursorLayer;
    std::shared_ptr<OverviewLayer> m_maxPeakLayer;
    std::shared_ptr<OverviewLayer> m_markerLayer;
    std::optional<QPointF> m_cursorPos;
    double m_zoom = 1.0;
};

namespace spectrumdrawing {
// Draws one line of text whose box has its lower-left corner at `pos` in y-up coordinates.
void drawText(QPainter& p, const QPointF& pos, const QString& text, const QFont& font,
    const QColor& color);
} // namespace spectrumdrawing
