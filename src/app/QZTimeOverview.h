#pragma once
// QZTimeOverview: the view of the time strip under the sonagram and waveform strips. Its controller
// (QZTimeAxisViewController) draws the time ticks and the call bars into its layers; the view
// follows the waveform strip's scrolling, moves the cursor line of all three strips with the mouse,
// finds the call bar under the mouse and turns a click on a bar into a call selection. It has no
// selection of its own. Owned by its scroll area; main thread.

#include "framework/QZProtoView.h"

#include <QPointer>
#include <QRectF>

#include <vector>

class QZTimeAxisViewController;

class QZTimeOverview : public QZProtoView {
    Q_OBJECT
public:
    explicit QZTimeOverview(QWidget* parent = nullptr);
    ~QZTimeOverview() override;

    QZTimeAxisViewController* delegate() const { return m_delegate; }
    void setDelegate(QZTimeAxisViewController* controller);

    // The call bars as the controller last drew them, in call order (view points, y up). Each
    // drawing replaces the list, so that it holds one rectangle per call however often the bars
    // are drawn.
    const std::vector<QRectF>& callRects() const { return m_callRects; }
    void setCallRects(std::vector<QRectF> rects) { m_callRects = std::move(rects); }
    void clearCallRects() { m_callRects.clear(); }

    // Mouse moved to view point `p`: cursor lines of all strips and the call under the mouse.
    void mouseMovedTo(const QPointF& p);
    // A click at view point `p` (mouse up); Alt beside the call bars opens the wave magnifier.
    void clickedAt(const QPointF& p, Qt::KeyboardModifiers modifiers = {});

protected:
    void mouseMoved(QMouseEvent* event) override;
    void mouseEntered(const QPointF& p) override;
    void mouseExited() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QZTimeAxisViewController> m_delegate;
    std::vector<QRectF> m_callRects;
};
