#pragma once
// QZSonagrammView: the interactive view of the detail sonagram. It draws the controller's layers
// over the sonagram's full width (one image pixel per point) inside a horizontally scrolling area
// (y upwards, frequency 0 at the bottom), and adds:
// - two red cursor lines and the time and frequency read-outs at the pointer;
// - a selection rectangle drawn with the mouse, with its duration bar and two frequency boxes,
//   moved and resized at its four edges; each change can request the spectrum;
// - the marker mode: while Shift is held every click adds a point to a new marker; releasing Shift
//   finishes it (two points or more) and asks for its comment;
// - keys: Tab and Shift-Tab step through the document's calls, arrows, Page Up/Down and Delete act
// on
//   a pasted sonagram piece.
//
// Owned by its scroll area; main thread.

#include "detail/core/SonagramMarkerMath.h"
#include "framework/QZProtoView.h"

#include <QPointer>

#include <memory>
#include <optional>

class QZSonagramViewController;
class QZSonagramWindow;

class QZSonagrammView : public QZProtoView {
    Q_OBJECT
public:
    explicit QZSonagrammView(QWidget* parent = nullptr);
    ~QZSonagrammView() override;

    QZSonagramViewController* delegate() const { return m_delegate; }
    void setDelegate(QZSonagramViewController* controller) { m_delegate = controller; }

    // Multiplies the selection by a horizontal and a vertical factor (after a render changed the
    // picture's size); the boxes follow.
    void rescaleSelection(double xFactor, double yFactor);
    // Frames the duration bar under the selection (made first with `create`) and writes its text.
    void updateSelectionDisplay(bool create);
    // New frequency boxes for a selection drawn from the anchor to height y.
    void showFrequencyLabels(double y);
    void createCursorLines(double x, double y);
    void moveCursorLines(double x, double y);
    void setCursorLinesHidden(bool hidden);
    // Keeps the dB scale at the visible right edge.
    void updateOverlayPositions();
    // Wave strip shown (the controller's toggleWaveDisplay and the wave setting).
    void toggleWaveLayer();

    // Read-outs: the time (ms) at x and the frequency (kHz) at y, at the centre of the point.
    double readoutTimeMs(double x) const;
    double readoutFrequency(double y) const;
    // The rendered picture as the marker mode maps it (none without a window).
    std::optional<markermath::Frame> markerFrame() const;

    bool isTop() const { return m_isTop; }
    bool isBottom() const { return m_isBottom; }
    const std::shared_ptr<OverviewLayer>& xCursorLayer() const { return m_xCursorLayer; }
    const std::shared_ptr<OverviewLayer>& yCursorLayer() const { return m_yCursorLayer; }
    const std::shared_ptr<OverviewLayer>& selectionDisplay() const { return m_selectionDisplay; }
    const std::shared_ptr<OverviewLayer>& startDisplay() const { return m_startDisplay; }
    const std::shared_ptr<OverviewLayer>& endDisplay() const { return m_endDisplay; }
    const std::shared_ptr<OverviewLayer>& frequencyDisplay() const { return m_frequencyDisplay; }
    const std::shared_ptr<OverviewLayer>& timeDisplay() const { return m_timeDisplay; }

    // Marker mode by the modifier keys now held; `pointer` is where the pointer is (view points).
    void flagsChanged(Qt::KeyboardModifiers modifiers, const QPointF& pointer);

signals:
    // The selection changed while auto-spectrum is on: the spectrum should follow.
    void spectrumRequested();
    // A click on a marker label: the marker list should show.
    void markerPopoverRequested();
    // A marker of two points or more was finished and appended to the window's markers.
    void markerFinished(const QPointF& pointer);
    // Tab or Shift-Tab: the next or previous call.
    void callStepRequested(bool forward);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDragged(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoved(QMouseEvent* event) override;
    void mouseExited() override;
    void mouseEntered(const QPointF& p) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void updateSelectionLayer() override;
    void viewWillStartLiveResize() override;
    void viewDidEndLiveResize() override;
    void frameChanged() override;

private:
    QZSonagramWindow* window() const;
    double maxKHz() const;
    double msPerPoint() const;
    void removeSelectionBoxes();
    std::shared_ptr<OverviewLayer> makeBox(const QRectF& frame, const QString& text);
    void setBoxText(const std::shared_ptr<OverviewLayer>& box, double kHz);
    void setBoxOrigin(const std::shared_ptr<OverviewLayer>& box, const QPointF& origin);
    void updateCursorReadouts(const QPointF& p);
    // Shows the window's control bar while the pointer is near the bottom edge of the part in
    // view, and hides it when the pointer moves away.
    void updateControlBar(const QPointF& p);
    void addMarkerPoint(const QPointF& p);
    bool markerLabelAt(const QPointF& p) const;
    void redrawMarkers();

    QPointer<QZSonagramViewController> m_delegate;
    std::optional<QPointF> m_anchor; // selectionOrigin of the gesture
    std::optional<QPointF> m_pointer; // last pointer position seen
    Qt::KeyboardModifiers m_modifiers;
    bool m_isTop = false;
    bool m_isBottom = false;
    bool m_gesture = false; // a selection gesture between press and release
    std::shared_ptr<OverviewLayer> m_xCursorLayer;
    std::shared_ptr<OverviewLayer> m_yCursorLayer;
    std::shared_ptr<OverviewLayer> m_selectionDisplay;
    std::shared_ptr<OverviewLayer> m_startDisplay;
    std::shared_ptr<OverviewLayer> m_endDisplay;
    std::shared_ptr<OverviewLayer> m_frequencyDisplay;
    std::shared_ptr<OverviewLayer> m_timeDisplay;
};
