#pragma once
// QZSpectrumView: the view of the spectrum plot. It draws the plot's layers over a virtual width
// (the zoomed plot) and turns the mouse and the modifier keys into the plot's cursor, harmonic lines
// (Alt held) and user markers: hold Shift, click at a frequency, release Shift.
//
// Owned by the plot's scroll area; main thread.

#include "framework/QZProtoView.h"

#include <QPointer>

class QZSpectrumController;

class QZSpectrumView : public QZProtoView {
    Q_OBJECT
public:
    explicit QZSpectrumView(QWidget* parent = nullptr);
    ~QZSpectrumView() override;

    QZSpectrumController* delegate() const { return m_delegate; }
    void setDelegate(QZSpectrumController* controller) { m_delegate = controller; }

    // Marker mode and harmonics from the modifier keys now held.
    void flagsChanged(Qt::KeyboardModifiers modifiers);
    // A click at a view point: makes the new marker while in marker mode.
    void markerClick(const QPointF& viewPoint);
    // The mouse over a view point: shows the cursor there.
    void moveCursorTo(const QPointF& viewPoint);

protected:
    void mouseMoved(QMouseEvent* event) override;
    void mouseExited() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDragged(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointF toCursorLayer(const QPointF& viewPoint) const;

    QPointer<QZSpectrumController> m_delegate;
};
