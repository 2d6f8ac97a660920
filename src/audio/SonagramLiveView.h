#pragma once
// SonagramLiveView: the recorder's live sonagram of the last second, 0 Hz at the bottom, with a red
// line at the heterodyne monitor's frequency. Draws through layers: a border, the sonagram image
// (bin 0 in row 0, shown mirrored so that it sits at the bottom) and the line above it. The layer
// tree is built the first time the view is shown and never again. Main thread.

#include "framework/OverviewLayer.h"

#include <QWidget>

#include <functional>
#include <memory>

class SonagramLiveView : public QWidget {
    Q_OBJECT
public:
    // `sampleRate` gives the live input's rate in Hz when an image arrives.
    explicit SonagramLiveView(std::function<double()> sampleRate, QWidget* parent = nullptr);

    // Shows the image and puts the line at `heterodyneFreq` Hz; nothing before the layers exist.
    void update(const QImage& image, double heterodyneFreq);

    const std::shared_ptr<OverviewLayer>& sonaLayer() const { return m_sonaLayer; }
    const std::shared_ptr<OverviewLayer>& hetFreqLayer() const { return m_hetFreqLayer; }
    const std::shared_ptr<OverviewLayer>& rootLayer() const { return m_root; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setupLayers();

    std::function<double()> m_sampleRate;
    std::shared_ptr<OverviewLayer> m_root;
    std::shared_ptr<OverviewLayer> m_sonaLayer;
    std::shared_ptr<OverviewLayer> m_hetFreqLayer;
};
