#pragma once
// QZSonaOverviewController: controller of the sonagram overview strip. It owns the strip's layers:
// the whole-file sonagram image, the sharper image of the visible part that covers it after
// scrolling, the frequency axis with labels, grid lines and three frequency bands, the call marks,
// and the frequency read-out box. It turns a rectangle drawn in the strip into the document's
// selection in samples, mirrors the document's selection back into the view, and magnifies the
// strip twice while Alt (the Option key) is held over it.
//
// The document renders the images and hands them over; this controller only shows them. The call
// marks are drawn by a job of its own into a picture of the strip's visible part whenever the
// calls or the view change; a paint shows the picture that is ready. Owned by the overview panel;
// holds its document weakly. Main thread.

#include "app/overview/CallMarksPicture.h"
#include "app/overview/OverviewSettings.h"
#include "app/overview/OverviewStripController.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/VisiblePartRender.h"
#include "framework/OverviewDocument.h"
#include "framework/OverviewLayer.h"
#include "framework/core/DocumentJobs.h"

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
    // Whether a job is drawing the call marks; the strip shows them once it has ended.
    bool isDrawingCallMarks() const { return m_marksJob.isRunning(); }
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
    // Shows the marks' picture drawn for the painter's scene, and starts its drawing when there is
    // none yet; meanwhile the picture of the calls before, where it lies in the same place.
    void drawCalls(QPainter& painter);
    // What the marks' picture for `painter` (the call layer's kept picture) shows.
    std::optional<CallMarksScene> callMarksScene(const QPainter& painter);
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

    // The call types of each mark, for a document whose marks carry none; made once per marks.
    std::shared_ptr<const OverviewCallMarks> m_typesOf;
    std::shared_ptr<const std::vector<int>> m_types;
    // The last picture of the marks and what it shows; the scene a job draws now.
    QImage m_marksPicture;
    std::optional<CallMarksScene> m_marksPictureScene;
    std::optional<CallMarksScene> m_marksJobScene;
    // Declared last: destroyed first, it cancels and waits for the drawing job.
    DocumentJobs m_jobs;
    DocumentJobs::Slot m_marksJob {m_jobs};
};
