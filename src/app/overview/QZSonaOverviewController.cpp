/*
 * Builds the layers of the sonagram strip and keeps them in step with the document, the settings
 * and the visible part. The whole-file image and the detail image are kept as they were given, so
 * a settings change can restyle them without a new render. A selection drawn in the view leaves
 * through setSelection, while the two selection setters drive the view's rectangle and picture.
 * The axis follows the sound's top frequency and the strip's height. Call marks are drawn by a
 * cancellable job from a scene of plain values, and painting shows the last picture that fits.
 */
#include "app/overview/QZSonaOverviewController.h"

#include "app/overview/CallMarkPainter.h"
#include "app/overview/QZSonaOverview.h"
#include "app/overview/QZWaveOverviewController.h"
#include "calls/CallsDisposal.h"
#include "framework/OverviewScrollArea.h"
#include "sound/Checked.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
const QString axisName = QStringLiteral("FrequencyAxis");
constexpr double labelHeight = 16; // points
} // namespace

QZSonaOverviewController::QZSonaOverviewController(QZSonaOverview* view, QObject* parent)
    : OverviewStripController(parent)
    , m_view(view)
    , m_sonaLayer(OverviewLayer::create(QStringLiteral("sonaLayer")))
    , m_callOverlay(OverviewLayer::create(QStringLiteral("callOverlay")))
    , m_frequencyAxis(OverviewLayer::create(axisName))
    , m_frequencyDisplay(OverviewLayer::create(QStringLiteral("frequencyDisplay")))
    , m_frequencyText(OverviewLayer::create(QStringLiteral("frequencyText")))
{
    // The view needs its controller before the axis is built, because rebuildFrequencyAxis ends in
    // the view's adjustScroll, which does nothing without one.
    view->setDelegate(this);
    setupLayers();
    rebuildFrequencyAxis();
}

QZSonaOverviewController::~QZSonaOverviewController()
{
    qInfo("Deinit QZSonaOverviewController");
}

void QZSonaOverviewController::setDelegate(OverviewDocument* document)
{
    attachDocument(document);
    // The top frequency comes from the document's sound, so labels and grid lines made for the
    // document before would show the wrong scale.
    rebuildFrequencyAxis();
}

void QZSonaOverviewController::setupLayers()
{
    const auto& root = m_view->rootLayer();
    root->setBorder(1.0);

    m_sonaLayer->setZPosition(-1);
    m_sonaLayer->setContentsFlipped(true);
    m_sonaLayer->setMasksToBounds(true);
    m_sonaLayer->setAutoresizes(true);
    m_sonaLayer->setFrame(root->bounds());
    root->addSublayer(m_sonaLayer);

    // The read-out lies above the call marks at 1, the axis at 0 and the sonagram images at -1.
    m_frequencyDisplay->setZPosition(10);
    m_frequencyDisplay->setFrame(QRectF(20, 20, 70, 24));
    m_frequencyDisplay->setAnchorPoint(QPointF(-0.25, -0.25));
    m_frequencyDisplay->setBorder(1.5, QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1.0f));
    m_frequencyDisplay->setBackgroundColor(QColor::fromRgbF(0.63f, 0.82f, 0.19f, 0.75f));
    m_frequencyDisplay->setHidden(true);
    root->addSublayer(m_frequencyDisplay);

    m_frequencyText->setText(QStringLiteral("xxx.x kHz"));
    m_frequencyText->setFrame(QRectF(8, 5, 60, 14));
    m_frequencyText->setTextStyle(12, Qt::black);
    m_frequencyDisplay->addSublayer(m_frequencyText);

    m_callOverlay->setZPosition(1);
    m_callOverlay->setAutoresizes(true);
    m_callOverlay->setFrame(root->bounds());
    m_callOverlay->setPaintCallback([this](QPainter& p, const OverviewLayer&) { drawCalls(p); });
    // A mouse move repaints the cursor line's stripe; the marks are kept until the calls change.
    m_callOverlay->setKeepsPicture(true);
    root->addSublayer(m_callOverlay);
}

// Start and size arrive separately. Each refreshes the selection when present and removes it when
// absent, whatever the other one holds.
void QZSonaOverviewController::setSelectionStart(std::optional<int64_t> start)
{
    m_selectionStart = start;
    showSelection(start.has_value());
}

void QZSonaOverviewController::setSelectionSize(std::optional<int64_t> size)
{
    m_selectionSize = size;
    showSelection(size.has_value());
}

void QZSonaOverviewController::showSelection(bool present)
{
    if (!m_view)
        return;
    if (present) {
        // The rectangle comes first, since the picture is cut to it and its cache is compared with
        // it.
        m_view->updateSelectionRect();
        m_view->updateSelectionImage();
    } else {
        // updateSelectionImage returns early without a rectangle and would leave the old picture
        // in the layer, so it is emptied here.
        if (const auto& layer = m_view->selectionLayer())
            layer->setContents(QImage());
        m_view->setSelectionRect(std::nullopt);
    }
}

void QZSonaOverviewController::setSettings(const OverviewSettings& settings)
{
    m_settings = settings;
    // The overlay keeps its picture, and the scene it is drawn from includes the setting for
    // coloured calls.
    m_callOverlay->setNeedsDisplay();
    if (!m_view)
        return;
    // This must come before updateSelectionImage below: it drops the remembered rectangle, without
    // which an unchanged selection would keep its old colours.
    m_view->setSelectionColorMap(settings.selectionColorMap);
    if (!m_overviewImage.isNull())
        m_sonaLayer->setContents(improved(m_overviewImage));
    if (m_detailLayer && !m_detailImage.isNull() && !m_detailLayer->contents().isNull())
        m_detailLayer->setContents(improved(m_detailImage));
    rebuildFrequencyAxis();
    m_view->updateSelectionImage();
    m_view->update();
}

QImage QZSonaOverviewController::improved(const QImage& image) const
{
    if (!m_settings.improveMainSona || image.isNull())
        return image;
    // The X-ray look: the picture's brightness turned around, in grey.
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // Grey 30 becomes 225. QImage detaches on writing, so the image passed in stays as it was and
    // can be shown plain again when the setting is turned off.
    grey.invertPixels();
    return grey;
}

void QZSonaOverviewController::showOverviewImage(const QImage& image)
{
    if (!m_view)
        return;
    // The selection picture was cut from the image before; emptying it at once keeps it from lying
    // over the new one until the timer below has it cut again.
    if (m_selectionStart)
        if (const auto& layer = m_view->selectionLayer())
            layer->setContents(QImage());
    m_overviewImage = image;
    m_sonaLayer->setContents(improved(image));
    m_view->update();
    if (m_selectionStart) {
        QPointer<QZSonaOverview> view = m_view;
        // The controller is the timer's context, so the call is dropped if the controller goes
        // first; the weak pointer covers the view going first.
        QTimer::singleShot(100, this, [view] {
            if (view)
                view->updateSelectionImage();
        });
    }
}

void QZSonaOverviewController::showDetailImage(const QImage& image)
{
    if (!m_view)
        return;
    const auto& root = m_view->rootLayer();
    if (!m_detailLayer) {
        m_detailLayer = OverviewLayer::create(QStringLiteral("detailLayer"));
        m_detailLayer->setZPosition(-1);
        m_detailLayer->setContentsFlipped(true);
        m_detailLayer->setContentsGravity(OverviewLayer::Gravity::Center);
        root->addSublayer(m_detailLayer);
    }
    // The layer spans the visible part sideways but the whole strip in height, moved 2 points to
    // the right.
    QRectF frame = m_view->visibleRect();
    frame.setHeight(m_view->frameHeight());
    frame.moveTop(0);
    frame.translate(2, 0);
    m_detailLayer->setFrame(frame);
    m_detailLayer->setHidden(false);
    // removeDetailLayer takes the layer out of the tree but keeps the object for reuse, so it has
    // to be put back.
    if (!m_detailLayer->superlayer())
        root->addSublayer(m_detailLayer);
    m_detailImage = image;
    m_detailLayer->setContents(improved(image));
    // The detail image now takes precedence over the whole-file image as the source of the
    // selection picture.
    m_view->updateSelectionImage();
    m_view->update();
}

void QZSonaOverviewController::removeDetailLayer()
{
    // An empty layer counts as already removed, which makes repeated calls harmless.
    if (!m_detailLayer || m_detailLayer->contents().isNull())
        return;
    m_detailLayer->removeFromSuperlayer();
    // The emptied contents are what makes selectionImage fall back to the whole-file image.
    m_detailLayer->setContents(QImage());
    m_detailLayer->setHidden(true);
    m_detailImage = QImage();
    if (m_view)
        m_view->update();
}

void QZSonaOverviewController::refitToVisibleRect()
{
    rebuildFrequencyAxis();
    requestVisiblePartRender();
}

void QZSonaOverviewController::fitLayersToVisibleRect()
{
    if (!m_view)
        return;
    QRectF frame = m_frequencyAxis->frame();
    frame.moveLeft(m_view->visibleRect().x());
    // Grid lines and bands are drawn as wide as the axis layer, so it takes the scroll area's
    // width to reach across the visible part.
    if (auto* area = m_view->scrollArea())
        frame.setWidth(area->width());
    m_frequencyAxis->setFrame(frame);
    m_view->update();
    requestVisiblePartRender();
}

void QZSonaOverviewController::setSelection(double x, double width)
{
    // The rectangle is in strip points, and the full frame width stands for the whole sound, so it
    // is the scale for the conversion to samples.
    if (m_view)
        selectRect(x, width, m_view->frameWidth());
}

double QZSonaOverviewController::topFrequency() const
{
    const OverviewDocument* doc = delegate();
    const auto info = doc ? doc->overviewSoundInfo() : std::nullopt;
    if (!info)
        return 250.0;
    // Half the real sample rate, in kHz: 50000 Hz with a time expansion of 10 gives 250. Without a
    // sound the axis uses the same 250.
    return double(info->samplerate * info->timeExpansion) / 2000.0;
}

int QZSonaOverviewController::labelStep() const
{
    int64_t step = m_settings.overviewSonaFreqAxis;
    // For a low top frequency the step shrinks to a tenth by integer division: 20 becomes 2, but 5
    // becomes 0, which labelCount turns into no labels. The clamp below also brings a negative
    // setting to 0 and keeps the result within int.
    if (topFrequency() <= 48.0)
        step /= 10;
    return int(std::clamp<int64_t>(step, 0, 1 << 20));
}

int QZSonaOverviewController::labelCount() const
{
    const int step = labelStep();
    const double F = topFrequency();
    // A step of 0 (a small step on a low top frequency) gives no finite count: no labels then.
    if (step < 1 || !(F > 0))
        return 0;
    return int(std::ceil(F / step));
}

void QZSonaOverviewController::rebuildFrequencyAxis()
{
    if (!m_view)
        return;
    const auto& root = m_view->rootLayer();
    // The axis layer is replaced as a whole, so neither the labels nor the kept picture of the
    // former scale remain.
    m_frequencyAxis->removeAllSublayers();
    m_frequencyAxis->removeFromSuperlayer();
    m_frequencyAxis = OverviewLayer::create(axisName);
    m_frequencyAxis->setFrame(root->bounds());
    m_frequencyAxis->setAutoresizes(true);
    m_frequencyAxis->setPaintCallback(
        [this](QPainter& p, const OverviewLayer& layer) { drawFrequencyAxis(p, layer); });
    m_frequencyAxis->setKeepsPicture(true);
    root->addSublayer(m_frequencyAxis);

    const double H = m_view->frameHeight();
    const double F = topFrequency();
    const int step = labelStep();
    const int count = labelCount();
    // Every grid line gets a label only where the lines are far enough apart; otherwise every
    // second, third … line does, so that labels never overlap. A label must fit inside the strip.
    const double spacing = count > 0 ? step * H / F : 0;
    // With a height of 200, a top of 250 kHz and a step of 10, the lines are 8 points apart; 16 /
    // 8 makes every second line labelled, 20 kHz apart.
    const int every = spacing > 0 ? std::max(1, int(std::ceil(labelHeight / spacing))) : 1;
    QFont font;
    font.setPixelSize(14);
    const QFontMetricsF metrics(font);
    for (int i = every; i <= count; i += every) {
        const double y = i * step * H / F;
        // In that example the label for 220 kHz ends at 192 and fits, while the one for 240 kHz
        // would end at 208 and stops the loop.
        if (y + labelHeight > H)
            break;
        const QString text = QString::number(i * step);
        auto label = OverviewLayer::create();
        label->setFrame(QRectF(2, y, std::ceil(metrics.horizontalAdvance(text)) + 4, labelHeight));
        label->setTextStyle(14, Qt::white);
        // A dark backing keeps the white figures readable on a silent (white) sonagram.
        label->setBackgroundColor(QColor(0, 0, 0, 110));
        label->setText(text);
        m_frequencyAxis->addSublayer(label);
    }
    m_view->adjustScroll();
    m_view->update();
}

void QZSonaOverviewController::drawFrequencyAxis(
    QPainter& painter, const OverviewLayer& layer) const
{
    if (!m_view)
        return;
    const double H = m_view->frameHeight();
    const double F = topFrequency();
    const int step = labelStep();
    const int count = labelCount();
    const double width = layer.frame().width();
    QPainterPath lines;
    for (int i = 1; i <= count; ++i) {
        // The half point puts the line in the middle of a point row. In a strip 210 points high
        // with a top of 250 kHz and a step of 10, the first line falls at 8.4 and is drawn at 9.5.
        const double y = std::ceil(i * step * H / F) + 0.5;
        lines.moveTo(0, y);
        lines.lineTo(width, y);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.strokePath(lines, QPen(QColor::fromRgbF(1, 1, 1, 0.75f), 1.0));

    for (const OverviewFrequencyBand& band : m_settings.frequencyBands) {
        if (!band.visible || !band.color)
            continue;
        // Bands are filled after the grid lines and so lie over them. At a height of 200 and a top
        // of 250 kHz, a band from 50 kHz with a range of 25 starts at 40 and is 20 high.
        painter.fillRect(
            QRectF(0, band.startFreq / F * H, width, band.rangeFreq / F * H), *band.color);
    }
}

void QZSonaOverviewController::redrawCalls()
{
    m_callOverlay->setNeedsDisplay();
    if (m_view)
        m_view->update();
}

// Collects what the drawing job needs into one value, so that the job reads neither the view nor
// the document and two scenes can be compared. No value means there is nothing to draw.
std::optional<CallMarksScene> QZSonaOverviewController::callMarksScene(const QPainter& painter)
{
    OverviewDocument* doc = delegate();
    if (!doc || !m_view || !doc->hasCalls() || !painter.device())
        return std::nullopt;
    auto marks = doc->callMarks();
    const auto info = doc->overviewSoundInfo();
    if (!marks || !info || info->sampleCount < 1)
        return std::nullopt;
    const QRectF V = m_view->visibleRect();
    const double W = m_view->frameWidth();
    const auto C = double(info->sampleCount);
    if (!(W > 0))
        return std::nullopt;
    CallMarksScene scene;
    // Double precision: a float cannot tell samples apart past 2^24 (33 s at 500 kHz).
    scene.visibleStart = sonvexa::checkedInt(C * (V.x() / W));
    scene.visibleCount = sonvexa::checkedInt(C * (V.width() / W));
    // Building the scene also tells the document which samples are visible: with 1000000 samples
    // in a strip 2000 wide, 400 points from x 500 are 200000 samples from 250000.
    doc->setVisibleSamples(scene.visibleStart, scene.visibleCount);
    scene.colored = m_settings.mainSonaCallsColored;
    // The shorter of the two arrays sets the count, so the loop below stays within both.
    const size_t n = std::min(marks->callSamplesArray.size(), marks->callFreqsArray.size());
    // Types are looked up only when the marks do not bring one for each call. They are kept
    // together with the marks they belong to, so repaints with the same marks skip the lookup; a
    // call without a type gets 0.
    if (scene.colored && marks->callTypes.size() != n) {
        if (m_typesOf != marks) {
            auto types = std::make_shared<std::vector<int>>(n);
            for (size_t i = 0; i < n; ++i)
                (*types)[i]
                    = doc->callTypeAt(sonvexa::checkedInt(marks->callSamplesArray[i])).value_or(0);
            // The types and marks before may be their last holders: freed off the window's thread.
            CallsDisposal::shared().dispose(std::make_pair(
                std::exchange(m_types, std::move(types)), std::exchange(m_typesOf, marks)));
        }
        scene.types = m_types;
    }
    scene.marks = std::move(marks);
    scene.frameWidth = W;
    scene.frameHeight = m_view->frameHeight();
    scene.topFrequency = topFrequency();
    scene.sampleCount = C;
    // The finished picture is painted with the transform reset, so the device's size and ratio and
    // the current transform belong to the scene, and a change in them calls for a new picture.
    const QPaintDevice* device = painter.device();
    scene.size = QSize(device->width(), device->height());
    scene.ratio = device->devicePixelRatioF();
    scene.transform = painter.transform();
    return scene;
}

void QZSonaOverviewController::drawCalls(QPainter& painter)
{
    const std::optional<CallMarksScene> scene = callMarksScene(painter);
    if (!scene) {
        // With nothing to draw, a running job is of no more use; forgetting its scene lets the
        // next valid scene start afresh.
        m_marksJob.cancel();
        m_marksJobScene.reset();
        return;
    }
    const bool ready = m_marksPictureScene && *m_marksPictureScene == *scene;
    // A job is started only if neither the finished picture nor a running job matches this scene.
    // Without the second check, each repaint during a long job would start it again.
    if (!ready && !(m_marksJobScene && *m_marksJobScene == *scene && m_marksJob.isRunning())) {
        m_marksJobScene = scene;
        QPointer<QZSonaOverviewController> self(this);
        m_marksJob.start<QImage>(
            [scene = *scene](const DocumentJobs::CancelFlag& cancel) {
                return callmarkspicture::draw(scene, cancel);
            },
            [self, scene = *scene](QImage picture) {
                // The controller may be gone by the time the job ends. A null picture leaves the
                // former one in place.
                if (!self || picture.isNull())
                    return;
                // The picture and marks before may be their last holders, and the marks of tens
                // of thousands of calls take a while to free: freed off the window's thread.
                CallsDisposal::shared().dispose(
                    std::make_pair(std::exchange(self->m_marksPicture, std::move(picture)),
                        std::exchange(self->m_marksPictureScene, scene)));
                self->m_marksJobScene.reset();
                // The repaint finds the stored scene equal to the current one and shows the
                // picture without starting another job, unless something has changed meanwhile.
                self->redrawCalls();
            });
    }
    // Until the new picture is ready, that of the calls before where it lies in the same place.
    if (m_marksPicture.isNull() || !m_marksPictureScene
        || !m_marksPictureScene->sameGeometry(*scene))
        return;
    painter.save();
    // The painter's transform is already part of the scene the picture was drawn from and must not
    // be applied twice.
    painter.resetTransform();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPointF(0, 0), m_marksPicture);
    painter.restore();
}

void QZSonaOverviewController::flagsChanged(Qt::KeyboardModifiers modifiers, const QPointF& mouse)
{
    if (!m_view || !m_view->isMouseOverTheView())
        return;
    // Alt without Ctrl at magnification 1 zooms to 2. A further modifier change, even with Alt
    // still held, finds the magnification no longer 1 and takes the other branch back to 1.
    OverviewScrollArea* area = m_view->scrollArea();
    double m = 1.0;
    // Alt is the Option key, Ctrl the Command key.
    if (modifiers.testFlag(Qt::AltModifier) && area && area->magnification() == 1.0
        && !modifiers.testFlag(Qt::ControlModifier)) {
        area->setMagnification(2.0, mouse);
        m = 2.0;
        m_zoomed = true;
    } else {
        if (area)
            area->setMagnification(1.0, mouse);
        m_zoomed = false;
    }
    if (OverviewDocument* doc = delegate())
        doc->setMagnification(m);
    if (m_wave)
        m_wave->updateMagnification();
    // Comes after the magnification change, since the axis is placed by the visible rectangle that
    // results from it.
    m_view->adjustScroll();
}

void QZSonaOverviewController::resetMagnification(const QPointF& mouse)
{
    // Unlike flagsChanged, this does not ask whether the mouse is over the strip: the view calls
    // it from mouseExited, after clearing that flag.
    if (!m_view)
        return;
    if (OverviewScrollArea* area = m_view->scrollArea())
        area->setMagnification(1.0, mouse);
    m_zoomed = false;
    if (OverviewDocument* doc = delegate())
        doc->setMagnification(1.0);
    if (m_wave)
        m_wave->updateMagnification();
    m_view->adjustScroll();
}

VisiblePartRequest QZSonaOverviewController::visiblePartRequest() const
{
    // Without a view the request keeps its default values; without a sound only the sample count
    // does. The positions are in strip points, and the frame width gives their scale.
    VisiblePartRequest r;
    if (!m_view)
        return r;
    const QRectF visible = m_view->visibleRect();
    r.visibleX = visible.x();
    r.visibleWidth = visible.width();
    r.frameWidth = m_view->frameWidth();
    const OverviewDocument* doc = delegate();
    if (const auto info = doc ? doc->overviewSoundInfo() : std::nullopt)
        r.sampleCount = info->sampleCount;
    return r;
}

void QZSonaOverviewController::requestVisiblePartRender()
{
    // The signal only asks for a render; the layers stay as they are until a picture is handed in.
    emit renderVisiblePartRequested(visiblePartRequest());
}
