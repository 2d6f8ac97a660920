#pragma once
// WaveMagView: the wave magnifier, a panel over the top right corner of the sound window that
// shows 10 000 consecutive samples picked in the time strip as a plain line, the part of a call
// among them again in green, and the call finder's amplitude threshold as a red line. Sliders set
// the horizontal magnification m, the position p within the magnified waveform and the vertical
// gain n. The time strip's controller opens, fills, moves and closes it; the panel's close button
// asks that controller to close it. Drawn through a layer; main thread.

#include "framework/OverviewLayer.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QSlider;
class QZTimeAxisViewController;
class SettingsStore;

class WaveMagView : public QWidget {
    Q_OBJECT
public:
    static constexpr int64_t kWindowSamples = 10000;
    struct Range {
        int64_t location = 0;
        int64_t length = 0;
    };

    explicit WaveMagView(QZTimeAxisViewController* delegate, QWidget* parent = nullptr);

    QZTimeAxisViewController* delegate() const { return m_delegate; }
    QSlider* magnificationSlider() const { return m_magnificationSlider; }
    QSlider* positionSlider() const { return m_positionSlider; }
    QSlider* normalizationSlider() const { return m_normalizationSlider; }
    QWidget* drawingView() const { return m_drawingView; }
    const std::shared_ptr<OverviewLayer>& waveLayer() const { return m_waveLayer; }

    // The slider values as the drawing reads them.
    double magnification() const;
    double position() const;
    double normalization() const;
    void setMagnification(double m);
    void setPosition(double p);
    void setNormalization(double n);

    // The samples shown (at most 10 000; fewer near the end of the sound).
    const std::optional<std::vector<float>>& soundData() const { return m_soundData; }
    void setSoundData(std::optional<std::vector<float>> samples);
    // The samples of a call within the shown window, from the window's first sample.
    const std::optional<Range>& callSize() const { return m_callSize; }
    void setCallSize(std::optional<Range> range) { m_callSize = range; }
    // The threshold line follows "MainWaveThreshold" and "zfthreshold".
    void readSettings(const SettingsStore& settings);

    // Shows or hides the position slider (hidden at magnification 1) and redraws.
    void applySliders();
    // Marks the wave layer for drawing.
    void redraw();

private:
    void drawWave(QPainter& painter, const OverviewLayer& layer) const;
    void closeView();

    QZTimeAxisViewController* m_delegate;
    QSlider* m_magnificationSlider = nullptr;
    QSlider* m_positionSlider = nullptr;
    QSlider* m_normalizationSlider = nullptr;
    QWidget* m_drawingView = nullptr;
    std::shared_ptr<OverviewLayer> m_waveLayer;
    std::optional<std::vector<float>> m_soundData;
    std::optional<Range> m_callSize;
    bool m_showThreshold = false;
    float m_threshold = 0;
};
