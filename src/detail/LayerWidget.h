#pragma once
// A plain widget that shows one root layer (bottom-left origin, y upwards) at its own size: the
// drawing surface of the distance plot and the distance bars. Owned by its parent; main thread.

#include "framework/OverviewLayer.h"

#include <QWidget>

#include <memory>

class LayerWidget : public QWidget {
    Q_OBJECT
public:
    explicit LayerWidget(QWidget* parent = nullptr);
    const std::shared_ptr<OverviewLayer>& rootLayer() const { return m_root; }
    // The layers as drawn, at the widget's size.
    QImage renderImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<OverviewLayer> m_root;
};
