#pragma once
// OverviewScrollArea: the horizontally scrolling frame of one overview strip. The strip (a
// QZProtoView) is the viewport and draws a virtual width, so that a zoomed strip may be far wider
// than any widget can be. The area also magnifies its strip (both directions, about a point) and
// reports when a burst of scrolling starts and when it has come to rest.
//
// Owned by the overview panel (QObject parent); main thread.

#include <QAbstractScrollArea>
#include <QPointF>
#include <QPointer>
#include <QTimer>

class QZProtoView;

class OverviewScrollArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit OverviewScrollArea(QWidget* parent = nullptr);

    // Installs `view` as the viewport (the area takes ownership).
    void setView(QZProtoView* view);
    QZProtoView* view() const { return m_view; }

    // Scroll offset of the visible part in screen pixels: x from the left edge, y from the bottom.
    double scrollX() const;
    double scrollY() const { return m_scrollY; }

    double magnification() const { return m_magnification; }
    // Magnifies the strip by `magnification` keeping the view point `centre` where it is on screen.
    void setMagnification(double magnification, const QPointF& centre);
    // Scrolls so that the visible part starts at the view point `origin` (clamped to the strip).
    void scrollToPoint(const QPointF& origin);

    // Quiet time after the last scroll step after which scrolling counts as ended (ms).
    static constexpr int scrollRestMs = 120;
    bool isLiveScrolling() const { return m_liveScrolling; }

    // Recomputes the scroll range after the strip's frame width or height changed.
    void updateScrollRange();

    // The height the area asks of its layout (the strip's own height); none: Qt's default.
    void setPreferredHeight(int height);
    QSize sizeHint() const override;
    // A strip taller than the area scrolls vertically too: the vertical scroll bar follows
    // scrollY, and an up/down wheel moves up and down (sideways with Shift). Off by default: the
    // overview strips only scroll sideways.
    void setScrollsVertically(bool on);
    bool scrollsVertically() const { return m_vertical; }

signals:
    void liveScrollStarted();
    void liveScrollEnded();
    // Every change of the visible part (scrolling or magnification).
    void visibleRectChanged();

protected:
    // Tab and Shift-Tab go to the strip (the area is its focus proxy), not to focus navigation.
    bool event(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void scrollValueChanged();
    void restTimerFired();
    double maxScrollY() const;
    // Shows scrollY in the vertical scroll bar (0 at the top, the bar's maximum at the bottom).
    void syncVerticalBar();

    QPointer<QZProtoView> m_view;
    double m_magnification = 1.0;
    double m_scrollY = 0;
    bool m_liveScrolling = false;
    bool m_quiet = false; // programmatic magnification does not count as live scrolling
    int m_preferredHeight = -1;
    bool m_vertical = false;
    bool m_syncingBar = false; // the bar is being set from scrollY
    QTimer m_restTimer;
};
