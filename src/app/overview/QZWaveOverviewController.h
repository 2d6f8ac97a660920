#pragma once
// QZWaveOverviewController: controller of the waveform overview strip. It owns the strip's layers:
// the waveform envelope of the whole sound (line or filled style), the red call-finder threshold
// line, the amplitude read-out box and the green player marker. It turns a rectangle drawn in the
// strip into the document's selection in samples and applies the document's magnification.
//
// The envelope (the largest sample of each block of 50 of the active channel) is the document's,
// shared read-only; the strip reads it when it draws. Owned by the overview panel; holds its
// document weakly. Main thread.

#include "app/overview/OverviewSettings.h"
#include "app/overview/OverviewStripController.h"
#include "app/overview/QZWaveOverview.h"
#include "framework/OverviewDocument.h"
#include "framework/OverviewLayer.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QZWaveOverviewController : public OverviewStripController {
    Q_OBJECT
public:
    explicit QZWaveOverviewController(QZWaveOverview* view, QObject* parent = nullptr);
    ~QZWaveOverviewController() override;

    void setDelegate(OverviewDocument* document);
    QZWaveOverview* view() const { return m_view; }

    const std::shared_ptr<OverviewLayer>& soundLayer() const { return m_soundLayer; }
    const std::shared_ptr<OverviewLayer>& amplitudeDisplay() const { return m_amplitudeDisplay; }
    const std::shared_ptr<OverviewLayer>& amplitudeText() const { return m_amplitudeText; }
    const std::shared_ptr<OverviewLayer>& playerMarker() const { return m_playerMarker; }

    void setSelectionStart(std::optional<int64_t> start) override;
    void setSelectionSize(std::optional<int64_t> size) override;

    const OverviewSettings& settings() const { return m_settings; }
    // New settings (style, threshold): the waveform is drawn again.
    void setSettings(const OverviewSettings& settings);

    // Applies the document's magnification to the strip's scroll area, centred at the mouse x and
    // half the strip's height, and redraws the waveform.
    void updateMagnification();
    void applyMagnificationAndRedraw() { updateMagnification(); }
    // A rectangle drawn in the strip (view points) becomes the document's selection; x and width
    // both 0 clear it.
    void setSelection(double x, double width);
    void selectionRectChanged(double x, double width) { setSelection(x, width); }
    // The playback position line; made once.
    void createPlayerMarker();

    // Draws the envelope and the threshold line into the sound layer (local coordinates, y up).
    void drawSoundLayer(QPainter& painter, const OverviewLayer& layer) const;
    // Envelope values drawn: every step-th, the smallest power of two with pointsPerValue × step
    // ≥ 1. Each drawn value is the largest of the step values it stands for; drawn points at most a
    // pixel apart keep the outline of many loud calls from costing seconds to draw.
    static int64_t drawStep(double pointsPerValue);

private:
    void setupLayers();
    // Outlines a present selection; an absent one loses its outline.
    void showSelection(bool present);

    QPointer<QZWaveOverview> m_view;
    OverviewSettings m_settings;
    std::shared_ptr<OverviewLayer> m_soundLayer;
    std::shared_ptr<OverviewLayer> m_amplitudeDisplay;
    std::shared_ptr<OverviewLayer> m_amplitudeText;
    std::shared_ptr<OverviewLayer> m_playerMarker;
    // The peak levels of the envelope `m_peaksOf`: the document's, or made on its first drawing
    // where the document has none.
    mutable std::shared_ptr<const std::vector<float>> m_peaksOf;
    mutable std::shared_ptr<const std::vector<std::vector<float>>> m_peaks;
};
