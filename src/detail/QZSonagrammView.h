#pragma once
// QZSonagrammView: the view of the detail sonagram. It draws the controller's layers over the
// sonagram's full width (one image pixel per point) inside a horizontally scrolling area, and keeps
// the selection rectangle made in the picture, from which the spectrum window is fed.
//
// Owned by its scroll area; main thread.

#include "framework/QZProtoView.h"

#include <QPointer>

class QZSonagramViewController;

class QZSonagrammView : public QZProtoView {
    Q_OBJECT
public:
    explicit QZSonagrammView(QWidget* parent = nullptr);
    ~QZSonagrammView() override;

    QZSonagramViewController* delegate() const { return m_delegate; }
    void setDelegate(QZSonagramViewController* controller) { m_delegate = controller; }

    // Multiplies the selection rectangle by a horizontal and a vertical factor (after a render
    // changed the picture's size).
    void rescaleSelection(double xFactor, double yFactor);

    // Wave strip shown (the controller's toggleWaveDisplay and the wave setting).
    void toggleWaveLayer();

signals:
    // A new selection rectangle was drawn with the mouse.
    void selectionMade();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDragged(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void updateSelectionLayer() override;

private:
    QPointer<QZSonagramViewController> m_delegate;
    std::optional<QPointF> m_pressPoint;
};
