#pragma once
// QZWaveOverview: the view of the waveform overview strip. It makes and frames the selection
// layer, turns presses and drags into a selection rectangle, moves the cursor lines of all strips
// and the time/level read-out with the mouse, and renormalises the waveform to the visible part
// after scrolling when the document asks for it. Owned by its scroll area; main thread.

#include "framework/QZProtoView.h"

#include <QPointer>

class QZWaveOverviewController;

class QZWaveOverview : public QZProtoView {
    Q_OBJECT
public:
    explicit QZWaveOverview(QWidget* parent = nullptr);
    ~QZWaveOverview() override;

    QZWaveOverviewController* delegate() const { return m_delegate; }
    void setDelegate(QZWaveOverviewController* controller);

    // Action of the threshold controls: redraw with the current magnification.
    void updateThreshold();
    // The read-out text for a view point: "12.3 ms 0.4 V" ("%.0f ms" at 2 points per ms or less).
    QString readoutText(const QPointF& p) const;

protected:
    void updateSelectionLayer() override;
    OverviewDocument* overviewDocument() const override;
    void selectionDragged(double x, double width) override;
    void hideReadout() override;
    void synchronizedViewBoundsChanged() override;
    void mouseMoved(QMouseEvent* event) override;
    void mouseExited() override;
    void mouseEntered(const QPointF& p) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QZWaveOverviewController> m_delegate;
};
