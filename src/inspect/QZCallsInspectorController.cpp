/*
 * Runs the call inspector window: a strip of all calls, a detail view of one call, and two scatter
 * graphs whose axes are chosen by pop-ups. The graphs pull their points from this controller,
 * which computes the values of an axis on first request and keeps them until the calls or the axis
 * change. A selection made in the strip goes through setSelectedCall to the document, and one made
 * elsewhere returns through followSelectedCall; m_selectedCall ends the echo between them. The
 * widgets have to be built before windowDidLoad hands them source, settings and selection.
 */
#include "inspect/QZCallsInspectorController.h"

#include "calls/ui/ReferenceMenuButton.h"
#include "framework/WindowPlacement.h"
#include "framework/core/ChildWindowPlacement.h"
#include "inspect/QZCallDetailView.h"
#include "inspect/QZCallOverview.h"
#include "inspect/VRXGraphContainerView.h"
#include "inspect/VRXGraphViewController.h"
#include "inspect/core/CallAxisValues.h"
#include "app/core/SoundDocumentModels.h"
#include "inspect/core/InspectorSettings.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kSystemRed(255, 59, 48);
const QColor kSystemGrey(142, 142, 147);

} // namespace

QZCallsInspectorController::QZCallsInspectorController(SoundDocumentModels* source, SettingsStore* settings,
    QWidget* parent)
    : QZSubWindowController(parent)
    , m_source(source)
    , m_settings(settings)
{
    // The document's name first, so that windows of several open recordings can be told apart.
    setWindowTitle(m_source ? m_source->displayName() + tr(" - call inspector", "call inspector window title")
                            : tr("Call inspector"));
    buildWindow();
    // Connected before windowDidLoad, which may itself select a call in the document.
    if (m_source) {
        connect(m_source, &SoundDocumentModels::callsChanged, this,
            &QZCallsInspectorController::followCalls);
        connect(m_source, &SoundDocumentModels::selectedCallChanged, this,
            &QZCallsInspectorController::followSelectedCall);
    }
    windowDidLoad();
}

QZCallsInspectorController::~QZCallsInspectorController()
{
    qInfo().noquote() << "Deinit QZCallsInspectorController";
}

const std::vector<CallMeasurements>* QZCallsInspectorController::calls() const
{
    return m_source ? m_source->callList() : nullptr;
}

void QZCallsInspectorController::buildWindow()
{
    auto* central = new QWidget(this);
    auto* grid = new QGridLayout(central);
    m_callOverview = new QZCallOverview;
    m_callDetailView = new QZCallDetailView;
    m_callOverview->setMinimumSize(360, 220);
    m_callDetailView->setMinimumSize(300, 220);
    grid->addWidget(m_callOverview, 0, 0);
    grid->addWidget(m_callDetailView, 0, 1);

    const QStringList titles = callaxis::axisTitles();
    for (int side = 0; side < 2; ++side) {
        auto* view = new VRXGraphContainerView;
        view->setMinimumSize(320, 240);
        m_hosts[side] = new VRXGraphViewController(view);
        auto* pane = new QVBoxLayout;
        pane->addWidget(view, 1);
        auto* popups = new QHBoxLayout;
        for (int c = 0; c < 2; ++c) {
            auto* popup = new QComboBox;
            popup->addItems(titles);
            m_popups[side][c] = popup;
            popups->addWidget(new QLabel(c == 0 ? tr("x:") : tr("y:")));
            popups->addWidget(popup, 1);
        }
        pane->addLayout(popups);
        grid->addLayout(pane, 1, side);
    }
    // Duration against start frequency on the left, end against start frequency on the right.
    m_popups[0][0]->setCurrentIndex(0);
    m_popups[0][1]->setCurrentIndex(1);
    m_popups[1][0]->setCurrentIndex(2);
    m_popups[1][1]->setCurrentIndex(1);

    auto* controls = new QHBoxLayout;
    m_referenceField = new QLabel;
    m_referenceButton = new ReferenceMenuButton;
    controls->addWidget(m_referenceButton);
    controls->addWidget(m_referenceField);
    m_alignSwitch = new QCheckBox;
    m_alignLabel = new QLabel(tr("Align references at end"));
    m_alignSwitch->hide();
    m_alignLabel->hide();
    controls->addWidget(m_alignSwitch);
    controls->addWidget(m_alignLabel);
    controls->addStretch();
    controls->addWidget(new QLabel(tr("Curve")));
    m_detailSlider = new QSlider(Qt::Horizontal);
    m_detailSlider->setRange(0, 100);
    m_detailSlider->setValue(100);
    controls->addWidget(m_detailSlider);
    m_sonaSlider = new QSlider(Qt::Horizontal);
    m_sonaSlider->setRange(0, 100);
    m_sonaSlider->setValue(50);
    // Hidden until the detail view reports a visible sonagram through sonagramVisibilityChanged.
    m_sonaSlider->hide();
    controls->addWidget(m_sonaSlider);
    m_maxFrequency = new QButtonGroup(this);
    // QT_TR_NOOP only marks the texts for translation; tr() in the loop looks them up. The loop
    // index becomes the button's id, which is the segment number given to the detail view.
    const char* segments[3] = {QT_TR_NOOP("50 kHz"), QT_TR_NOOP("100 kHz"), QT_TR_NOOP("150 kHz")};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton;
        b->setText(tr(segments[i]));
        b->setCheckable(true);
        m_maxFrequency->addButton(b, i);
        controls->addWidget(b);
    }
    m_maxFrequency->button(1)->setChecked(true);
    auto* exportButton = new QToolButton;
    exportButton->setText(tr("Export…"));
    exportButton->setObjectName(QStringLiteral("exportButton"));
    controls->addWidget(exportButton);
    connect(exportButton, &QToolButton::clicked, this, &QZCallsInspectorController::exportResult);
    grid->addLayout(controls, 2, 0, 1, 2);
    setCentralWidget(central);

    // Slider steps become a fraction, 25 giving 0.25. The divisor has to stay a floating-point
    // number: whole-number division would give 0 for everything below 100.
    connect(m_detailSlider, &QSlider::valueChanged, this,
        [this](int v) { m_callDetailView->setCallOpacity(v / 100.0); });
    connect(m_sonaSlider, &QSlider::valueChanged, this,
        [this](int v) { m_callDetailView->setSonaOpacity(v / 100.0); });
    connect(m_callDetailView, &QZCallDetailView::sonagramVisibilityChanged, m_sonaSlider, &QWidget::setVisible);
    connect(m_maxFrequency, &QButtonGroup::idClicked, m_callDetailView, &QZCallDetailView::setMaxFrequencySegment);
    connect(m_alignSwitch, &QCheckBox::toggled, m_callDetailView, &QZCallDetailView::setAlignReferencesAtEnd);
    connect(m_callOverview, &QZCallOverview::selectedCallChosen, this, &QZCallsInspectorController::setSelectedCall);
}

void QZCallsInspectorController::windowDidLoad()
{
    // The frequency step goes to both views, so that the strip and the detail view are labelled
    // alike; without settings it is 15.
    const int step = m_settings ? inspectorsettings::frequencyStep(*m_settings) : 15;
    m_callOverview->setFrequencyStep(step);
    m_callDetailView->setFrequencyStep(step);
    if (m_settings)
        m_callDetailView->setColoring(inspectorsettings::coloring(*m_settings));
    // idClicked tells of clicks only, so the button checked in buildWindow is passed on here: id
    // 1, the 100 kHz one.
    m_callDetailView->setMaxFrequencySegment(m_maxFrequency->checkedId());
    m_callDetailView->setSource(m_source);
    m_callOverview->setSource(m_source);
    // Notes which calls the views were just given, so that followCalls does not redraw for the
    // same generation.
    if (m_source)
        m_drawnGeneration = m_source->callsModel().callsGeneration();
    setupGraphs();
    buildReferencePopup();
    // The document's selected call is shown, else call 0; a document without calls is asked to
    // select nothing.
    const auto* list = calls();
    if (list && !list->empty()) {
        // A document with call 3 of 5 selected shows 3; with no selection, or an index outside the
        // list, call 0 is shown. setSelectedCall below then tells the document as well. This
        // follows setSource, which lifts nothing.
        const int current = m_source->selectedCall().value_or(0);
        m_callOverview->setSelectedCall(current >= 0 && current < int(list->size()) ? current : 0);
        m_callOverview->highlightSelectedCall();
        setSelectedCall(m_callOverview->selectedCall());
    }
}

// The index is stored before the document is told, so the selectedCallChanged that comes back
// finds it unchanged in followSelectedCall and stops there. A negative index reaches the detail
// view but not the document.
void QZCallsInspectorController::setSelectedCall(int index)
{
    m_selectedCall = index;
    m_callDetailView->showSelectedCall(index);
    if (m_source && index >= 0)
        m_source->setSelectedCall(index);
}

void QZCallsInspectorController::followSelectedCall()
{
    if (!m_source)
        return;
    // No selection counts as -1, with which the strip lifts nothing.
    const int index = m_source->selectedCall().value_or(-1);
    if (index == m_selectedCall)
        return;
    // Shown without asking the document again: it has just selected this call.
    m_selectedCall = index;
    m_callOverview->setSelectedCall(index);
    m_callOverview->highlightSelectedCall();
    m_callDetailView->showSelectedCall(index);
}

void QZCallsInspectorController::setupGraphs()
{
    for (int side = 0; side < 2; ++side) {
        VRXGraphViewController* host = m_hosts[side];
        // The cast holds because buildWindow makes each host with a VRXGraphContainerView.
        static_cast<VRXGraphContainerView*>(host->view())->setInteractionDelegate(this);
        // The returned graph is kept as the key by which numberOfPoints, pointValue, dotSize and
        // dotColor tell which graph is asking.
        m_callGraphs[side] = host->addParameterGraph(this);
        // Either pop-up of a side refreshes that whole side. `side` is captured by value, as the
        // loop variable is gone when the choice is made.
        for (int c = 0; c < 2; ++c)
            connect(m_popups[side][c], &QComboBox::currentIndexChanged, this,
                [this, side] { updateAxisValues(side); });
        updateAxisValues(side);
    }
}

void QZCallsInspectorController::setupReferenceGraphs()
{
    // One reference graph per side, made on the first load and reused by later ones.
    for (int side = 0; side < 2; ++side) {
        if (m_referenceGraphs[side])
            continue;
        m_referenceGraphs[side] = m_hosts[side]->addXYGraph(true);
        m_referenceGraphs[side]->datasource = this;
        // The range provider is the same host whose ranges fitAxisRanges and zoom set for the
        // calls.
        m_referenceGraphs[side]->axisRangeProvider = m_hosts[side];
    }
}

// Takes a reference as measures, as table rows, or as neither, which removes it: the point count
// is then 0. The axis ranges stay as they are, since only the document's calls are fitted.
void QZCallsInspectorController::setReference(const QString& name, std::optional<ReferenceMeasures> measures,
    std::optional<ReferenceRows> rows)
{
    m_referenceMeasures = std::move(measures);
    m_xyReferenceMeasures = std::move(rows);
    // m_referenceCalls points into m_referenceMeasures, so the old pointers became invalid with
    // the assignment above. Whoever replaces the measures has to refill this list before a graph
    // asks for points.
    m_referenceCalls.clear();
    if (m_referenceMeasures)
        for (const auto& list : std::as_const(*m_referenceMeasures))
            for (const CallMeasurements& c : list)
                m_referenceCalls.push_back(&c);
    m_referenceField->setText(name);
    // The alignment switch belongs to measures; a reference that has only rows leaves it hidden.
    const bool loaded = m_referenceMeasures.has_value();
    m_alignSwitch->setVisible(loaded);
    m_alignLabel->setVisible(loaded);
    setupReferenceGraphs();
    m_callDetailView->setReferenceMeasures(m_referenceMeasures);
    redrawGraphs();
}

// The label is the store of the name, so a change of its text changes what this returns.
QString QZCallsInspectorController::referenceName() const
{
    return m_referenceField->text();
}

// Only marks the values as stale. The vectors keep their memory, and axisValues refills them when
// a graph next asks.
void QZCallsInspectorController::invalidateValues()
{
    for (auto& side : m_valuesValid)
        side[0] = side[1] = false;
}

// Fills the cache on first use, with one value per call in list order, so that an index is both
// point and call. Without a call list the result is empty and counts as valid. The reference
// returned holds its contents until the values are next invalidated and asked for again.
const std::vector<double>& QZCallsInspectorController::axisValues(int side, int coordinate) const
{
    if (!m_valuesValid[side][coordinate]) {
        std::vector<double>& v = m_values[side][coordinate];
        v.clear();
        if (const auto* list = calls()) {
            const int axis = m_popups[side][coordinate]->currentIndex();
            v.reserve(list->size());
            for (const CallMeasurements& call : *list)
                v.push_back(callaxis::callAxisValue(call, axis));
        }
        m_valuesValid[side][coordinate] = true;
    }
    return m_values[side][coordinate];
}

double QZCallsInspectorController::callAxisValue(int axis, int call) const
{
    const auto* list = calls();
    if (!list || call < 0 || call >= int(list->size()))
        return 0;
    return callaxis::callAxisValue((*list)[size_t(call)], axis);
}

// Rows take precedence over measures when both are set, and numberOfPoints makes the same choice.
// The two have to agree, or the count would belong to one source and the values to the other. A
// row out of range gives 0.
double QZCallsInspectorController::referenceAxisValue(int axis, int row) const
{
    if (m_xyReferenceMeasures) {
        if (row < 0 || row >= int(m_xyReferenceMeasures->size()))
            return 0;
        return callaxis::referenceRowAxisValue((*m_xyReferenceMeasures)[size_t(row)], axis);
    }
    if (row < 0 || row >= int(m_referenceCalls.size()))
        return 0;
    return callaxis::referenceCallAxisValue(*m_referenceCalls[size_t(row)], axis);
}

void QZCallsInspectorController::followCalls()
{
    // A selection or a redraw tells of the calls too: the pictures of every call are drawn anew
    // only for calls of another generation.
    if (!m_source || m_drawnGeneration == m_source->callsModel().callsGeneration())
        return;
    redrawGraphs();
}

// The values are invalidated before the hosts redisplay, because a redisplay that asks for points
// would otherwise get those of the earlier calls. The axis ranges are not refitted, so a zoom or a
// move survives a change of the calls.
void QZCallsInspectorController::redrawGraphs()
{
    if (m_source)
        m_drawnGeneration = m_source->callsModel().callsGeneration();
    invalidateValues();
    for (VRXGraphViewController* host : m_hosts)
        host->redisplayGraphs();
    m_callOverview->rebuildCallLayers();
    // rebuildCallLayers has dropped the lifted call, so it is lifted again here.
    m_callOverview->highlightSelectedCall();
}

// Without a call list the ranges stay as they are. Otherwise the fit replaces whatever range
// zooming or moving had left.
void QZCallsInspectorController::fitAxisRanges(int side)
{
    if (!calls())
        return;
    m_hosts[side]->setXRange(callaxis::fitRange(axisValues(side, 0)));
    m_hosts[side]->setYRange(callaxis::fitRange(axisValues(side, 1)));
}

void QZCallsInspectorController::updateAxisValues(int side)
{
    // Has to come before the fit, which reads the values for the newly chosen axis. The other side
    // keeps its values.
    m_valuesValid[side][0] = m_valuesValid[side][1] = false;
    fitAxisRanges(side);
    m_hosts[side]->setXAxisLabel(m_popups[side][0]->currentText());
    m_hosts[side]->setYAxisLabel(m_popups[side][1]->currentText());
    m_hosts[side]->redisplayGraphs();
}

int QZCallsInspectorController::numberOfPoints(const VRXGraphPrototype* graph) const
{
    for (int side = 0; side < 2; ++side) {
        // The graph is tested for null because m_referenceGraphs is null until the first reference
        // is set, and a null graph would match it.
        if (graph && graph == m_callGraphs[side])
            return calls() ? int(calls()->size()) : 0;
        if (graph && graph == m_referenceGraphs[side])
            return m_xyReferenceMeasures ? int(m_xyReferenceMeasures->size()) : int(m_referenceCalls.size());
    }
    return 0;
}

// Coordinate 0 is x and 1 is y, the same order as in m_popups. A call graph reads the cached
// values, while a reference graph computes its value at each request. An unknown graph, coordinate
// or index gives 0.
double QZCallsInspectorController::pointValue(const VRXGraphPrototype* graph, int index, int coordinate) const
{
    if (coordinate != 0 && coordinate != 1)
        return 0;
    for (int side = 0; side < 2; ++side) {
        if (graph && graph == m_callGraphs[side]) {
            const auto& v = axisValues(side, coordinate);
            return index >= 0 && size_t(index) < v.size() ? v[size_t(index)] : 0.0;
        }
        if (graph && graph == m_referenceGraphs[side])
            return referenceAxisValue(m_popups[side][coordinate]->currentIndex(), index);
    }
    return 0;
}

double QZCallsInspectorController::dotSize(const VRXXYGraph* graph) const
{
    if (!graph)
        return 3;
    // Calls get dots of 5 and a reference dots of 4; dotColor makes the same distinction with red
    // and grey.
    return graph == m_callGraphs[0] || graph == m_callGraphs[1] ? 5 : 4;
}

QColor QZCallsInspectorController::dotColor(const VRXXYGraph* graph) const
{
    if (!graph)
        return Qt::black;
    return graph == m_callGraphs[0] || graph == m_callGraphs[1] ? kSystemRed : kSystemGrey;
}

// Gives 0 for the left view, 1 for the right and -1 for a view of neither host. Callers have to
// handle -1 before using it as an index.
int QZCallsInspectorController::sideOf(const VRXGraphContainerView* view) const
{
    for (int side = 0; side < 2; ++side)
        if (m_hosts[side]->view() == view)
            return side;
    return -1;
}

void QZCallsInspectorController::moveBy(VRXGraphContainerView* view, double dx, double dy)
{
    // A view that is not the left graph's is taken as the right one's.
    const int side = sideOf(view) == 0 ? 0 : 1;
    m_hosts[side]->moveBy(float(dx), float(dy));
}

void QZCallsInspectorController::zoom(VRXGraphContainerView* view, bool xAxis, bool in)
{
    // Unlike moveBy, a view that belongs to neither side changes nothing.
    const int side = sideOf(view);
    if (side < 0)
        return;
    VRXGraphViewController* host = m_hosts[side];
    // Works from the range now shown, so repeated steps build on one another, and only the chosen
    // axis changes.
    if (xAxis)
        host->setXRange(callaxis::zoomed(host->xRange(), in));
    else
        host->setYRange(callaxis::zoomed(host->yRange(), in));
    host->redisplayGraphs();
}

// The two flags are the axis, true for x, and the direction, true for zooming in.
void QZCallsInspectorController::zoomInX(VRXGraphContainerView* view) { zoom(view, true, true); }
void QZCallsInspectorController::zoomOutX(VRXGraphContainerView* view) { zoom(view, true, false); }
void QZCallsInspectorController::zoomInY(VRXGraphContainerView* view) { zoom(view, false, true); }
void QZCallsInspectorController::zoomOutY(VRXGraphContainerView* view) { zoom(view, false, false); }

void QZCallsInspectorController::showWindow(QWidget* parentWindow)
{
    // Kept for closeEvent, which measures this window's position against it.
    m_parentWindow = parentWindow;
    // The stored offset is relative to the parent, so without a parent or settings there is none
    // to use.
    const auto offset = m_settings && parentWindow
        ? childplacement::storedOffset(
            *m_settings, keyString(DefaultsKey::CallInspectorWindowRelativePosition))
        : std::nullopt;
    windowplacement::showBeside(this, parentWindow, offset);
    // Runs once control is back in the event loop, after this function has returned. With `this`
    // as context, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, &QZCallsInspectorController::checkReferenceFreshness);
}

bool QZCallsInspectorController::event(QEvent* event)
{
    // Tab and Shift-Tab anywhere in the window step the strip, not the focus.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyPress && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            // keyPressEvent passes the key to the strip; returning true keeps the base class from
            // moving the focus with it.
            keyPressEvent(key);
            return true;
        }
    }
    return QZSubWindowController::event(event);
}

// Sends keys to the strip wherever the focus is in the window, if the focused widget left them
// unused. So Delete reaches the strip and removes the document's selected call.
void QZCallsInspectorController::keyPressEvent(QKeyEvent* event)
{
    // A key the strip leaves unused travels back up to this window: hand it on only once.
    if (m_forwardingKey) {
        QZSubWindowController::keyPressEvent(event);
        return;
    }
    // Resets the flag when the function is left, so the next key is forwarded again.
    const QScopedValueRollback forwarding(m_forwardingKey, true);
    QCoreApplication::sendEvent(m_callOverview, event);
}

void QZCallsInspectorController::closeEvent(QCloseEvent* event)
{
    // Stored under the key that showWindow reads, from the frame geometries of both windows.
    // Without a parent there is nothing to measure against, and the earlier offset stays.
    if (m_settings && m_parentWindow)
        childplacement::storeOffset(*m_settings,
            keyString(DefaultsKey::CallInspectorWindowRelativePosition),
            m_parentWindow->frameGeometry(), frameGeometry());
    QZSubWindowController::closeEvent(event);
}
