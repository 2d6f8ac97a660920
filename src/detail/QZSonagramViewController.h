#pragma once
// QZSonagramViewController: the content of the detail sonagram window. It colours the window's
// grey sonagram through the colour pipeline (brightness, contrast, gamma, colour map, inversion),
// shows it in its view and stacks the overlay layers on it: frequency axis with bands, waveform
// strip, call marks, call annotations, user markers, dB scale and a pasted sonagram piece.
//
// Owned by its window (QObject parent), which it reads through `sonaWindowController`. Main thread;
// recolouring runs as a background job, paint only draws cached images and paths.

#include "calls/CallMeasurements.h"
#include "detail/core/ColorPipeline.h"
#include "detail/core/DetailSonagramSettings.h"
#include "framework/OverviewLayer.h"
#include "framework/core/DocumentJobs.h"
#include "sound/SonagramMarker.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class OverviewScrollArea;
class QCheckBox;
class QComboBox;
class QZSonagramWindow;
class QZSonagrammView;
class SettingsStore;
class ValueSlider;

class QZSonagramViewController : public QWidget {
    Q_OBJECT
public:
    QZSonagramViewController(QZSonagramWindow* window, SettingsStore& settings, QWidget* parent = nullptr);
    ~QZSonagramViewController() override;

    QZSonagramWindow* sonaWindowController() const;
    QZSonagrammView* view() const { return m_view; }
    OverviewScrollArea* scrollArea() const { return m_scrollArea; }
    QComboBox* colorsPopup() const { return m_colorsPopup; }
    QCheckBox* invertCheckbox() const { return m_invertCheckbox; }
    ValueSlider* sliderTop() const { return m_sliderTop; }
    ValueSlider* sliderMiddle() const { return m_sliderMiddle; }
    ValueSlider* sliderBottom() const { return m_sliderBottom; }

    const std::shared_ptr<OverviewLayer>& sonaLayer() const { return m_sonaLayer; }
    const std::shared_ptr<OverviewLayer>& frequencyAxis() const { return m_frequencyAxis; }
    const std::shared_ptr<OverviewLayer>& callOverlay() const { return m_callOverlay; }
    const std::shared_ptr<OverviewLayer>& callInfo() const { return m_callInfo; }
    const std::shared_ptr<OverviewLayer>& waveOverlay() const { return m_waveOverlay; }
    const std::shared_ptr<OverviewLayer>& markerLayer() const { return m_markerLayer; }
    const std::shared_ptr<OverviewLayer>& dBScaleLayer() const { return m_dBScaleLayer; }
    const std::shared_ptr<OverviewLayer>& dBScaleLayerOverlay() const { return m_dBScaleLayerOverlay; }
    const std::shared_ptr<OverviewLayer>& sonaOverlay() const { return m_sonaOverlay; }

    // Wave strip wanted (the view's toggle).
    bool toggleWaveDisplay = true;
    // The marker being drawn (set by the marker tools); saved markers hide meanwhile.
    bool markerActive = false;
    std::optional<SonagramMarker> newMarker;

    // The window's settings value, which the drawing reads (never the store while painting).
    const DetailSonagramSettings& settings() const;
    // Its colour pipeline part, as the controls stand.
    ColorPipelineSettings pipelineSettings() const;
    const QImage& filteredImage() const { return m_filteredImage; }

    // A new render: the grey image and its colouring with the current controls. Sizes the view to
    // it, redraws the overlays and rebuilds the frequency axis.
    void setSonagramImage(const QImage& grey, const QImage& coloured);
    // Recolours the window's kept image after a control changed (a background job).
    void updateFilters();
    // Colours the dB scale like the picture; runs 50 ms after the last recolouring.
    void updateDBScale();
    int dBScaleUpdates() const { return m_dBScaleUpdates; }
    // Redraws the call layers (computing what they need first) and the markers.
    void updateCallOverlay();
    void buildFrequencyAxis();
    // The frequency labels as the axis draws them: the text and its box in view points (y up),
    // standing on its grid line.
    struct AxisLabelBox {
        QString text;
        QRectF box;
    };
    std::vector<AxisLabelBox> axisLabelBoxes() const;
    // Keeps the axis, the dB scale and the read-outs at the visible part after a scroll.
    void moveAxisOverlays(double x);
    void toggleWaveLayer();

    // Blend modes of a pasted piece, by title; "Difference" is the default.
    static QStringList compositeTitles();
    static QPainter::CompositionMode compositeMode(const QString& title);
    void chooseCompositeFilter(const QString& title);
    // A pasted piece's layer in `frame` (view points), blended with the chosen mode.
    std::shared_ptr<OverviewLayer> makeSonaOverlay(const QRectF& frame);
    void removeSonaOverlay();

    // The mean frequency (kHz) the annotations draw for call `index`; none when it has none or is
    // not annotated.
    std::optional<double> meanFrequency(size_t index) const;
    // Whether the call annotations draw call `c` in the samples s0 … s0 + n: it has a finite place
    // whose start or end lies there.
    static bool annotated(const CallMeasurements& c, int64_t s0, int64_t n);

    // Whether call marks are subtracted from the picture ("DetailSonaCallImprove").
    bool callImprove() const;
    // Takes up a change of a display option the window's value has already taken in.
    void settingChanged(const QString& key);

    // The whole picture with every layer, as the view draws it.
    QImage renderImage() const;
    void redraw();

signals:
    void filtersApplied();

private:
    void setupLayers();
    void layoutOverlays();
    // The scroll area is no wider than the picture (and its vertical scroll bar, when shown).
    void fitAreaToPicture();
    void scheduleDBScale();

    // Drawing of the layers (QZSonagramLayerDrawing.cpp).
    void drawFrequencyAxis(QPainter& p, const OverviewLayer& layer) const;
    void drawAxisLabels(QPainter& p, const OverviewLayer& layer) const;
    void drawWave(QPainter& p, const OverviewLayer& layer) const;
    void drawCallDots(QPainter& p, const OverviewLayer& layer) const;
    void drawCallPoints(QPainter& p) const;
    void drawCallInfo(QPainter& p, const OverviewLayer& layer) const;
    void drawMarkers(QPainter& p, const OverviewLayer& layer) const;
    double topFrequency() const;
    int axisSpacing() const;

    QPointer<QZSonagramWindow> m_window;
    SettingsStore& m_settings;
    QZSonagrammView* m_view = nullptr;
    OverviewScrollArea* m_scrollArea = nullptr;
    QComboBox* m_colorsPopup = nullptr;
    QCheckBox* m_invertCheckbox = nullptr;
    ValueSlider* m_sliderTop = nullptr;
    ValueSlider* m_sliderMiddle = nullptr;
    ValueSlider* m_sliderBottom = nullptr;

    std::shared_ptr<OverviewLayer> m_sonaLayer;
    std::shared_ptr<OverviewLayer> m_frequencyAxis;
    std::shared_ptr<OverviewLayer> m_callOverlay;
    std::shared_ptr<OverviewLayer> m_callInfo;
    std::shared_ptr<OverviewLayer> m_waveOverlay;
    std::shared_ptr<OverviewLayer> m_markerLayer;
    std::shared_ptr<OverviewLayer> m_dBScaleLayer;
    std::shared_ptr<OverviewLayer> m_dBScaleLayerOverlay;
    std::shared_ptr<OverviewLayer> m_sonaOverlay;

    QImage m_filteredImage;
    QTimer m_dbScaleTimer;
    int m_dBScaleUpdates = 0;
    // Mean frequency (kHz) of each call index, worked out when the call layers are updated.
    std::map<size_t, double> m_meanFrequencies;
    // The calls the annotations draw, found with the mean frequencies: painting looks at these
    // only.
    std::vector<size_t> m_annotatedCalls;
    DocumentJobs m_jobs;
    DocumentJobs::Slot m_recolourJob {m_jobs};
};
