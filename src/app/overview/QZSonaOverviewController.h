#pragma once
// QZSonaOverviewController: controller of the sonagram overview strip. It owns the strip's layers:
// the whole-file sonagram image, the sharper image of the visible part that covers it after
// scrolling, the frequency axis with labels, grid lines and three frequency bands, the call marks,
// and the frequency read-out box. It turns a rectangle drawn in the strip into the document's
// selection in samples, mirrors the document's selection back into the view, and magnifies the
// strip twice while Alt (the Option key) is held over it.
//
// The document renders the images and hands them over; this controller only shows them. Owned by
// the overview panel; holds its document weakly. Main thread.

#include "app/overview/OverviewSettings.h"
#include "app/overview/OverviewStripController.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/VisiblePartRender.h"
#include "framework/OverviewDocument.h"
#include "framework/OverviewLayer.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QZWaveOverviewController;

class QZSonaOverviewController : public OverviewStripController {
    Q_OBJECT
public:
    // Builds the layer tree in `view` and becomes its delegate.
    explicit QZSonaOverviewController(QZSonaOverview* view, QObject* parent = nullptr);
    ~QZSonaOverviewController() override;

    void setDelegate(OverviewDocument* document);
    QZSonaOverview* view() const { return m_view; }
    // The waveform strip follows the magnification.
    void setWaveController(QZWaveOverviewController* wave) { m_wave = wave; }

    const std::shared_ptr<OverviewLayer>& sonaLayer() const { return m_sonaLayer; }
    const std::shared_ptr<OverviewLayer>& callOverlay() const { return m_callOverlay; }
    const std::shared_ptr<OverviewLayer>& frequencyAxis() const { return m_frequencyAxis; }
    const std::shared_ptr<OverviewLayer>& frequencyDisplay() const { return m_frequencyDisplay; }
    const std::shared_ptr<OverviewLayer>& frequencyText() const { return m_frequencyText; }
    const std::shared_ptr<OverviewLayer>& detailLayer() const { return m_detailLayer; }

    // QZProtoViewDelegate: storing a value redraws the view's selection.
    void setSelectionStart(std::optional<int64_t> start) override;
    void setSelectionSize(std::optional<int64_t> size) override;

    const OverviewSettings& settings() const { return m_settings; }
    // New settings: the axis, the bands, the call colours and the images are drawn again.
    void setSettings(const OverviewSettings& settings);

    // Shows a whole-file overview sonagram (grey or colour; row 0 is the lowest frequency).
    void showOverviewImage(const QImage& image);
    void setOverviewImage(const QImage& image) { showOverviewImage(image); }
    // Shows the sharp image of the visible part over the whole-file image.
    void showDetailImage(const QImage& image);
    // Takes the visible-part image away (nothing when there is none).
    void removeDetailLayer();
    void removeDetailImage() { removeDetailLayer(); }
    // After a resize: rebuilds the axis and asks for the visible part again.
    void refitToVisibleRect();
    // Keeps the axis at the left edge of the visible part, redraws, and asks for the visible part.
    void fitLayersToVisibleRect();
    // A rectangle drawn in the strip (view points) becomes the document's selection.
    void setSelection(double x, double width);
    void selectionRectChanged(double x, double width) { setSelection(x, width); }
    void rebuildFrequencyAxis();
    // The calls or their marks changed: the call marks are drawn anew.
    void redrawCalls();
    // Modifier keys changed while the mouse is at `mouse` (view points).
    void flagsChanged(Qt::KeyboardModifiers modifiers, const QPointF& mouse);
    // Back to magnification 1 (the mouse left the strip), the waveform strip with it.
    void resetMagnification(const QPointF& mouse);

    // Top frequency of the strip in kHz (250 without a sound header), the label step in kHz and
    // the number of labels.
    double topFrequency() const;
    int labelStep() const;
    int labelCount() const;

    // The strip's state for a render of the visible part.
    VisiblePartRequest visiblePartRequest() const;
    // Emits renderVisiblePartRequested with the current state.
    void requestVisiblePartRender();

signals:
    void renderVisiblePartRequested(const VisiblePartRequest& request);

private:
    void setupLayers();
    // After the selection's start or size was stored: draws the selection, or takes it away when
    // the stored value is absent.
    void showSelection(bool present);
    void drawFrequencyAxis(QPainter& painter, const OverviewLayer& layer) const;
    void drawCalls(QPainter& painter) const;
    QImage improved(const QImage& image) const;

    QPointer<QZSonaOverview> m_view;
    QPointer<QZWaveOverviewController> m_wave;
    OverviewSettings m_settings;
    QImage m_overviewImage; // as handed over, before the optional X-ray look
    QImage m_detailImage;

    std::shared_ptr<OverviewLayer> m_sonaLayer;
    std::shared_ptr<OverviewLayer> m_callOverlay;
    std::shared_ptr<OverviewLayer> m_frequencyAxis;
    std::shared_ptr<OverviewLayer> m_frequencyDisplay;
    std::shared_ptr<OverviewLayer> m_frequencyText;
    std::shared_ptr<OverviewLayer> m_detailLayer;
    bool m_zoomed = false;
};
