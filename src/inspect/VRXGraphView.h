#pragma once
// VRXGraphView: the widget of a graph host. It paints the host's layer tree (origin lower left, y up)
// from the layers' cached pictures and tells the host when its size changes; it computes nothing
// while painting. VRXGraphContainerView adds zoom buttons, a menu and dragging. Main thread.

#include <QWidget>

#include <functional>
#include <memory>

class OverviewLayer;

class VRXGraphView : public QWidget {
    Q_OBJECT
public:
    explicit VRXGraphView(QWidget* parent = nullptr);

    void setRootLayer(std::shared_ptr<OverviewLayer> root) { m_root = std::move(root); }
    // Runs before each paint: the host draws layers that were marked since the last paint.
    void setBeforePaint(std::function<void()> hook) { m_beforePaint = std::move(hook); }

    QSize sizeHint() const override { return {400, 300}; }

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<OverviewLayer> m_root;
    std::function<void()> m_beforePaint;
};
