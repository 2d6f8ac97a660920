/*
 * Keeps a tree of layers, most of them paired with a drawer function that fills the layer's cached
 * picture. The setters store a range, formatter or title and mark the layers concerned in one
 * dirty set; a zero timer or the view's paint hook then draws what is marked. Layers with many
 * dots take a side path: a job draws them from a frozen copy and the picture is installed when it
 * arrives. layout() derives every frame from the settings and the view's size and marks all drawn
 * layers again, so it must run before marked layers are drawn.
 */
#include "inspect/VRXGraphViewController.h"

#include "framework/OverviewLayer.h"
#include "inspect/VRXGraphView.h"

#include <QDebug>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Draws centred text at the top edge of an area whose painter runs y up. The painter's state is
// restored, so the caller's transform is unchanged afterwards.
void drawTitle(QPainter& p, const QSizeF& size, const QString& text, const QColor& color)
{
    QFont font;
    font.setPixelSize(12);
    p.save();
    p.setFont(font);
    p.setPen(color);
    // Text reads top to bottom on screen: undo the y-up flip for the text itself.
    p.translate(0, size.height());
    p.scale(1, -1);
    p.drawText(QRectF(QPointF(0, 0), size), Qt::AlignHCenter | Qt::AlignTop, text);
    p.restore();
}

// The frame, in the data layer's coordinates, of a sublayer reaching `margin` past a plot of `size`.
QRectF outsetFrame(const QSizeF& size, double margin)
{
    // For a 200 by 100 plot and a margin of 6 this gives (-6, -6, 212, 112); layerPicture() takes
    // the margin off again before it calls the drawer.
    return QRectF(-margin, -margin, size.width() + 2 * margin, size.height() + 2 * margin);
}

} // namespace

VRXGraphViewController::VRXGraphViewController(VRXGraphView* view)
    : QObject(view)
    , m_view(view)
    , m_jobs(new DocumentJobs(this))
{
    setupLayers();
    connect(view, &VRXGraphView::resized, this, &VRXGraphViewController::layout);
    view->setRootLayer(m_root);
    // The view keeps this hook for itself, so the hook tests a guarded pointer rather than relying
    // on this host being alive at every paint.
    QPointer<VRXGraphViewController> self(this);
    view->setBeforePaint([self] {
        if (self)
            self->displayMarked();
    });
}

VRXGraphViewController::~VRXGraphViewController()
{
    // Job results call back into this object, so the jobs are stopped before its members go.
    // m_jobs itself is a child object, deleted by the QObject base after the members, so it is
    // still there when the slots in m_asideJobs are destroyed.
    m_jobs->cancelAll();
    m_jobs->waitForAll();
    qInfo().noquote() << "Deinit VRXGraphViewController";
}

std::shared_ptr<OverviewLayer> VRXGraphViewController::addDrawnLayer(const QString& name, double z,
    Drawer drawer)
{
    auto layer = OverviewLayer::create(name);
    layer->setZPosition(z);
    // The drawer goes in before the layer is marked, because setNeedsDisplay() ignores a layer
    // that has none. The key is a bare pointer; the layer tree holds the layer itself.
    m_drawers.insert(layer.get(), std::move(drawer));
    m_root->addSublayer(layer);
    setNeedsDisplay(layer);
    return layer;
}

// Read at every draw, so axis and title colours follow the view's palette at their next redraw.
// The canvas and strip backgrounds are set once, in setupLayers().
vrxaxes::Look VRXGraphViewController::look() const
{
    vrxaxes::Look look;
    if (m_view) {
        look.stroke = m_view->palette().color(QPalette::WindowText);
        look.text = m_view->palette().color(QPalette::Text);
    }
    return look;
}

void VRXGraphViewController::setupLayers()
{
    m_root = OverviewLayer::create(QStringLiteral("Root"));
    m_root->setBorder(1, m_view->palette().color(QPalette::Mid));
    m_canvas = OverviewLayer::create(QStringLiteral("Canvas"));
    m_canvas->setZPosition(-1);
    m_canvas->setBackgroundColor(m_view->palette().color(QPalette::Base));
    m_root->addSublayer(m_canvas);

    // The drawers capture this and read the settings, ranges and formatters when they run, so a
    // change needs only a new mark, not a new drawer.
    m_yAxis = addDrawnLayer(QStringLiteral("yAxis"), 1, [this](QPainter& p, const QSizeF& s) {
        vrxaxes::drawYAxis(p, s, m_settings, m_yRange, m_yFormatter, look());
    });
    m_xAxis = addDrawnLayer(QStringLiteral("xAxis"), 1, [this](QPainter& p, const QSizeF& s) {
        vrxaxes::drawXAxis(p, s, m_settings, m_xRange, m_xFormatter, look());
    });
    const QColor stripBackground = m_view->palette().color(QPalette::Base);
    m_yAxis->setBackgroundColor(stripBackground);
    m_xAxis->setBackgroundColor(stripBackground);
    m_gridBorder = addDrawnLayer(QStringLiteral("GridBorder"), 2,
        [this](QPainter& p, const QSizeF& s) { vrxaxes::drawBorder(p, s, m_settings); });
    m_xGrid = addDrawnLayer(QStringLiteral("xGrid"), 2,
        [this](QPainter& p, const QSizeF& s) { vrxaxes::drawXGrid(p, s, m_settings); });
    m_yGrid = addDrawnLayer(QStringLiteral("yGrid"), 2,
        [this](QPainter& p, const QSizeF& s) { vrxaxes::drawYGrid(p, s, m_settings); });
    m_xLabel = addDrawnLayer(QStringLiteral("xLabel"), 20, [this](QPainter& p, const QSizeF& s) {
        drawTitle(p, s, m_xAxisLabel.value_or(QString()), look().text);
    });
    m_yLabel = addDrawnLayer(QStringLiteral("yLabel"), 20, [this](QPainter& p, const QSizeF& s) {
        // The layer stands upright; the title runs along it from bottom to top.
        p.save();
        // In y-up coordinates the quarter turn sends local x upwards and local y to the left, so
        // the origin moves to the right edge first. In a layer 20 wide and 200 high, local (0, 0)
        // lands on (20, 0) and local (200, 20) on (0, 200): the turned 200 by 20 area covers the
        // layer exactly.
        p.translate(s.width(), 0);
        p.rotate(90);
        drawTitle(p, QSizeF(s.height(), s.width()), m_yAxisLabel.value_or(QString()), look().text);
        p.restore();
    });
    // Gives the plot its frame before any graph exists; addXYGraph() and addBarGraph() copy theirs
    // from the grid border.
    layout();
}

void VRXGraphViewController::layout()
{
    if (!m_view)
        return;
    const double w = m_view->width(), h = m_view->height();
    const vrxaxes::Geometry g = vrxaxes::geometry(m_settings, w, h);
    m_root->setFrame(QRectF(0, 0, w, h));
    m_canvas->setFrame(QRectF(0, 0, w, h));
    m_yAxis->setFrame(g.yAxis);
    m_xAxis->setFrame(g.xAxis);
    m_gridBorder->setFrame(g.plot);
    m_xGrid->setFrame(g.plot);
    m_yGrid->setFrame(g.plot);
    m_gridBorder->setHidden(!m_settings.drawGridBorder);
    m_xGrid->setHidden(!m_settings.drawXGrid);
    m_yGrid->setHidden(!m_settings.drawYGrid);
    m_xLabel->setFrame(g.xTitle);
    m_yTitleBeforeTurn = g.yTitleBeforeTurn;
    // The turned title's width is its height before the turn: a title 16 high gets a layer 16 wide
    // at the left edge, as tall as the y strip.
    m_yLabel->setFrame(QRectF(0, g.yAxis.y(), g.yTitleBeforeTurn.height(), g.yAxis.height()));
    for (const auto& layer : std::as_const(m_dataLayers)) {
        layer->setFrame(g.plot);
        for (const auto& sub : layer->sublayers())
            sub->setFrame(outsetFrame(g.plot.size(), m_outsets.value(sub.get(), 0.0)));
    }
    // Puts the layers into the dirty set directly, without scheduling a flush: the update() below
    // leads to a paint, and its hook draws them.
    for (auto it = m_drawers.cbegin(); it != m_drawers.cend(); ++it)
        m_dirty.insert(const_cast<OverviewLayer*>(it.key()));
    m_view->update();
}

void VRXGraphViewController::setXRange(const AxisRange& range)
{
    m_xRange = range;
    scheduleXAxisRedisplay();
}

void VRXGraphViewController::setYRange(const AxisRange& range)
{
    m_yRange = range;
    setNeedsDisplay(m_yAxis);
}

void VRXGraphViewController::setXAxisFormatter(vrxaxes::Formatter formatter)
{
    m_xFormatter = std::move(formatter);
    scheduleXAxisRedisplay();
}

void VRXGraphViewController::setYAxisFormatter(vrxaxes::Formatter formatter)
{
    m_yFormatter = std::move(formatter);
    setNeedsDisplay(m_yAxis);
}

void VRXGraphViewController::scheduleXAxisRedisplay()
{
    // Each call starts its own timer, so a later change does not postpone an earlier redraw. With
    // this as the context, a timer still pending when the host goes does nothing.
    QTimer::singleShot(100, this, [this] { setNeedsDisplay(m_xAxis); });
}

void VRXGraphViewController::setXAxisLabel(std::optional<QString> label)
{
    m_xAxisLabel = std::move(label);
    setNeedsDisplay(m_xLabel);
}

void VRXGraphViewController::setYAxisLabel(std::optional<QString> label)
{
    m_yAxisLabel = std::move(label);
    setNeedsDisplay(m_yLabel);
}

VRXXYGraph* VRXGraphViewController::addXYGraph(bool behind)
{
    auto graph = std::make_unique<VRXXYGraph>();
    // The drawer and both lookup tables keep this bare pointer. It stays valid when m_graphs
    // grows, since the vector moves only the owning pointers, not the graphs.
    VRXXYGraph* raw = graph.get();
    // The data layer covers the plot; its dots go on a sublayer a few points larger on every side,
    // so that the dot of the largest or smallest value, which sits on the plot's edge, is not cut.
    auto layer = OverviewLayer::create(QStringLiteral("Data"));
    layer->setZPosition(behind ? -1 : 3);
    m_root->addSublayer(layer);
    const QRectF plot = m_gridBorder->frame();
    layer->setFrame(plot);
    auto dots = OverviewLayer::create(QStringLiteral("Dots"));
    // Only the dots sublayer gets a drawer. The data layer above it is a mere container, so
    // marking that one has no effect.
    m_drawers.insert(dots.get(), [raw](QPainter& p, const QSizeF& s) { raw->draw(p, s); });
    m_dotGraphs.insert(dots.get(), raw);
    m_outsets.insert(dots.get(), dotMargin);
    dots->setFrame(outsetFrame(plot.size(), dotMargin));
    layer->addSublayer(dots);
    setNeedsDisplay(dots);
    m_dataLayers.insert(raw, layer);
    m_graphs.push_back(std::move(graph));
    return raw;
}

VRXXYGraph* VRXGraphViewController::addParameterGraph(const VRXXYGraphDatasource* source)
{
    // Rounds to one fraction digit in the user's locale without group separators: with a decimal
    // point, 1234.56 becomes 1234.6.
    const auto oneDigit = [](double v) {
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(v, 'f', 1);
    };
    setXAxisFormatter(oneDigit);
    setYAxisFormatter(oneDigit);
    // Writing a setting marks nothing. The formatter call above has already marked the y axis, and
    // it is drawn only later, so the new tick place shows in that redraw.
    m_settings.minorYTickLocation = VRXTickMarkLocation::outside;
    VRXXYGraph* graph = addXYGraph(false);
    graph->datasource = source;
    graph->axisRangeProvider = this;
    return graph;
}

VRXBarGraph* VRXGraphViewController::addBarGraph()
{
    auto graph = std::make_unique<VRXBarGraph>();
    VRXBarGraph* raw = graph.get();
    if (m_view)
        graph->fillColor = m_view->palette().color(QPalette::WindowText);
    auto layer = addDrawnLayer(QStringLiteral("Data"), 3,
        [raw](QPainter& p, const QSizeF& s) { raw->draw(p, s); });
    // The layer was marked before it had this frame; that works because drawing waits for the next
    // flush or paint.
    layer->setFrame(m_gridBorder->frame());
    m_dataLayers.insert(raw, layer);
    m_graphs.push_back(std::move(graph));
    return raw;
}

std::shared_ptr<OverviewLayer> VRXGraphViewController::dataLayer(const VRXGraphPrototype* graph) const
{
    return m_dataLayers.value(graph);
}

void VRXGraphViewController::moveBy(float dx, float dy)
{
    // Only the locations move: a range at 10 with length 50, panned by 5, starts at 15 and keeps
    // its length. The y strip and the graphs redraw on the next turn, the x strip 0.1 s later.
    setYRange({m_yRange.location + dy, m_yRange.length});
    setXRange({m_xRange.location + dx, m_xRange.length});
    redisplayGraphs();
}

void VRXGraphViewController::redisplayGraphs()
{
    // Bars are drawn on the data layer itself and dots on its sublayer, so both are marked;
    // setNeedsDisplay() skips whichever has no drawer.
    for (const auto& layer : std::as_const(m_dataLayers)) {
        setNeedsDisplay(layer);
        for (const auto& sub : layer->sublayers())
            setNeedsDisplay(sub);
    }
}

// Many marks in one turn of the event loop share one flush, and a layer marked twice is drawn
// once. A paint may empty the set earlier; the flush then finds nothing to draw.
void VRXGraphViewController::setNeedsDisplay(const std::shared_ptr<OverviewLayer>& layer)
{
    if (!layer || !m_drawers.contains(layer.get()))
        return;
    m_dirty.insert(layer.get());
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before drawing, so that a mark made while the layers are drawn can schedule
        // another flush.
        m_flushScheduled = false;
        displayMarked();
        if (m_view)
            m_view->update();
    });
}

bool VRXGraphViewController::isDrawingGraphs() const
{
    return std::any_of(m_asideJobs.begin(), m_asideJobs.end(),
        [](const auto& job) { return job.second->isRunning(); });
}

void VRXGraphViewController::drawLayerAside(OverviewLayer* layer, const VRXXYGraph& graph)
{
    if (!m_drawers.contains(layer))
        return;
    // One slot per layer, created at first use and kept, so drawLayer() can cancel a picture of
    // the same layer that is still on its way.
    auto& job = m_asideJobs[layer];
    if (!job)
        job = std::make_unique<DocumentJobs::Slot>(*m_jobs);
    const QSizeF size = layer->frame().size();
    const double outset = m_outsets.value(layer, 0.0);
    const double dpr = m_view ? m_view->devicePixelRatioF() : 1.0;
    // The job works only on this copy and the values taken above, never on the graph or the layer,
    // which the main thread may change meanwhile.
    auto frozen = std::make_shared<const VRXXYGraph::Frozen>(graph.freeze());
    job->start<QImage>(
        [frozen, size, outset, dpr](const DocumentJobs::CancelFlag&) {
            return layerPicture(
                size, outset, dpr, [&frozen](QPainter& p, const QSizeF& s) { frozen->draw(p, s); });
        },
        [this, layer](QImage image) {
            // A layout since asked for the picture again at the new size.
            if (m_dirty.contains(layer))
                return;
            layer->setContents(image);
            ++m_displayCounts[layer];
            if (m_view)
                m_view->update();
        });
}

void VRXGraphViewController::displayMarked()
{
    // Many dots are drawn aside; what they replace shows meanwhile.
    if (m_view && m_root->frame().size() != QSizeF(m_view->size()))
        layout();
    // Runs over a copy because the body removes entries. Large dot layers must leave the set
    // before displayIfNeeded(), which draws on this thread whatever is left in it. A graph of 1000
    // points is still drawn here, one of 1001 aside. The size check comes first because layout()
    // marks every drawn layer; done later, it would put the large ones back.
    for (OverviewLayer* layer : QSet<OverviewLayer*>(m_dirty)) {
        const VRXXYGraph* graph = m_dotGraphs.value(layer);
        if (graph && graph->pointCount() > kPointsDrawnAside) {
            m_dirty.remove(layer);
            drawLayerAside(layer, *graph);
        }
    }
    displayIfNeeded();
}

void VRXGraphViewController::displayIfNeeded()
{
    // A hidden view gets its resize event only when shown; lay out for its current size first.
    if (m_view && m_root->frame().size() != QSizeF(m_view->size()))
        layout();
    // The set is emptied before drawing starts, so a mark made by a drawer stays for the next
    // round instead of being lost.
    const QSet<OverviewLayer*> dirty = std::exchange(m_dirty, {});
    for (OverviewLayer* layer : dirty)
        drawLayer(layer);
}

void VRXGraphViewController::drawLayer(OverviewLayer* layer)
{
    const auto it = m_drawers.constFind(layer);
    if (it == m_drawers.cend())
        return;
    // Drawn now: a picture still being drawn aside would be older.
    if (const auto aside = m_asideJobs.find(layer); aside != m_asideJobs.end())
        aside->second->cancel();
    const double dpr = m_view ? m_view->devicePixelRatioF() : 1.0;
    // A layer with an empty frame gets a null picture here, and its display count rises all the
    // same.
    layer->setContents(layerPicture(layer->frame().size(), m_outsets.value(layer, 0.0), dpr, *it));
    ++m_displayCounts[layer];
}

// Uses nothing but its arguments, so the main thread and a job can both call it. The size includes
// the outset on every side: a 212 by 112 dots layer with outset 6 calls the drawer with 200 by 100
// and the origin moved to (6, 6), leaving the margin free for dots at the edge.
QImage VRXGraphViewController::layerPicture(const QSizeF& size, double outset, double dpr,
    const std::function<void(QPainter&, const QSizeF&)>& draw)
{
    // Rounded up so that a fraction of a pixel at the edge is not lost: at a ratio of 1.5, 101 by
    // 50 points give 152 by 75 pixels.
    const int pw = int(std::ceil(size.width() * dpr)), ph = int(std::ceil(size.height() * dpr));
    if (pw <= 0 || ph <= 0)
        return QImage();
    QImage image(pw, ph, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is returned; a painter must not
        // outlive the image it paints on.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The picture's first row is the layer's top: draw y-up.
        p.translate(0, size.height());
        p.scale(1, -1);
        p.setClipRect(QRectF(QPointF(0, 0), size));
        p.translate(outset, outset);
        draw(p, QSizeF(size.width() - 2 * outset, size.height() - 2 * outset));
    }
    return image;
}

int VRXGraphViewController::displayCount(const std::shared_ptr<OverviewLayer>& layer) const
{
    return m_displayCounts.value(layer.get());
}

QImage VRXGraphViewController::renderImage()
{
    // A picture exported now shows the dots as they are now.
    for (const auto& [layer, job] : m_asideJobs)
        if (job->isRunning())
            m_dirty.insert(const_cast<OverviewLayer*>(layer));
    // Draws even the layers of many dots on this thread, and drawLayer() cancels their jobs, so no
    // older picture replaces the new one afterwards.
    displayIfNeeded();
    const QSize size = m_view ? m_view->size() : QSize();
    // One pixel per view unit, whatever the screen's pixel ratio; the layers' cached pictures use
    // the view's ratio.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(m_view ? m_view->palette().color(QPalette::Base) : QColor(Qt::white));
    QPainter p(&image);
    p.translate(0, size.height());
    p.scale(1, -1);
    m_root->render(p);
    return image;
}
