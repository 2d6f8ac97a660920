/*
 * Shows a document's calls as a list with means, an XY graph and an interval histogram, and keeps
 * the selected row and the document's selected call in step. rowsToMake gathers the calls and the
 * user's choices, measureRows works out the numbers and installRows puts them into the widgets;
 * for long lists the middle step runs in a job. Generation numbers tell whether the rows still
 * match the document's calls, and while they do not, rows and calls are matched by identity.
 * m_selectingFromDocument marks selections made by the code, so they are not sent back as the
 * user's.
 */
#include "inspect/CallListController.h"

#include "framework/OverviewLayer.h"
#include "inspect/CallListItem.h"
#include "inspect/CallListModel.h"
#include "inspect/VRXGraphView.h"
#include "inspect/VRXGraphViewController.h"
#include "inspect/core/CallAxisValues.h"
#include "inspect/core/ShownNumber.h"

#include "calls/CallsDisposal.h"

#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString meanText(double v)
{
    return inspectnumbers::shownNumber(v, 2);
}

vrxaxes::Formatter wholeTimes(float multiplier)
{
    // The histogram's axis counts bins, and this turns a position into a time: with a multiplier
    // of 10, position 3 reads "30".
    return [multiplier](double v) { return QString::number(std::lround(v * multiplier)); };
}

bool hasCalls(const SharedCalls& calls)
{
    // A null pointer and a pointer to an absent list both mean no calls; a list that is present
    // but empty counts as having calls.
    return calls && *calls;
}

} // namespace

CallListController::CallListController(
    SoundDocumentModels* source, SettingsStore* settings, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
    , m_settings(settings)
    , m_jobs(new DocumentJobs(this))
{
    // The order below matters: updateColoring needs the model and the check box, setupGraphs the
    // hosts made by buildView, and reloadCalls at the end needs them all.
    m_xySource.list = this;
    m_barSource.list = this;
    m_model = new CallListModel(this);
    buildView();
    updateColoring();
    // The box only stores the setting. The rows are recoloured when the store reports the change,
    // so a change made elsewhere takes the same way.
    connect(m_coloredBox, &QCheckBox::toggled, this, [this](bool on) {
        this->settings().setValue(keyString(DefaultsKey::CallListColored), on);
    });
    connect(&this->settings(), &SettingsStore::valueChanged, this, [this](const QString& key) {
        if (key == keyString(DefaultsKey::CallListColored))
            updateColoring();
    });
    setupGraphs();
    if (m_source) {
        connect(
            m_source, &SoundDocumentModels::callsChanged, this, &CallListController::followCalls);
        // A moment after a selection; a call the open detail sonagram takes is not followed
        // here.
        connect(m_source, &SoundDocumentModels::selectedCallFollowUp, this, [this] {
            if (m_source)
                if (const auto selected = m_source->selectedCall())
                    selectCall(rowOfCall(*selected));
        });
        // No call selected shows at once: a row left highlighted would name a call the next
        // command does not act on.
        connect(m_source, &SoundDocumentModels::selectedCallChanged, this, [this] {
            if (m_source && !m_source->selectedCall())
                selectCall(-1);
        });
    }
    reloadCalls();
}

CallListController::~CallListController()
{
    // Jobs are ended before the members go. Long value arrays are then handed to CallsDisposal
    // instead of being freed here; testing the first is enough, as both have one value per call.
    m_jobs->cancelAll();
    m_jobs->waitForAll();
    if (m_values[0].size() > kRowsMadeAside)
        CallsDisposal::shared().dispose(std::move(m_values));
    qInfo().noquote() << "Deinit CallListController";
}

void CallListController::buildView()
{
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget;
    layout->addWidget(m_tabs, 1);

    // Tab 0: the rows with a header and the means.
    auto* listPage = new QWidget;
    auto* listLayout = new QVBoxLayout(listPage);
    auto* header = new QWidget;
    header->setFixedHeight(18);
    const QStringList titles = CallListItem::columnTitles();
    const std::vector<int> starts = CallListItem::columnStarts();
    for (int i = 0; i < titles.size(); ++i) {
        auto* title = new QLabel(titles[i], header);
        // A title reaches to the start of the next column, and the last one gets 60 pixels. A
        // column from 50 to 100 has its label at 52, 44 wide, which leaves a gap on both sides.
        const int right
            = size_t(i + 1) < starts.size() ? starts[size_t(i + 1)] : starts[size_t(i)] + 60;
        title->setGeometry(starts[size_t(i)] + 2, 0, right - starts[size_t(i)] - 6, 18);
        title->setAlignment((i < 8 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    listLayout->addWidget(header);
    m_list = new QListView;
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CallListItem(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(false);
    m_list->setMinimumWidth(500);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &CallListController::userSelected);
    // A click on the row shown selected chooses its call too: while the document works, the call
    // the row shows may be moved or cut before the click's turn, and the click names that call.
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        // If the press changed the selection, userSelected has already chosen the call and raised
        // m_choices, so the counts differ and nothing is chosen twice. Equal counts mean the row
        // was selected before the press.
        if (m_choicesAtPress == m_choices && m_pressedWithLeftButton && m_source && index.isValid()
            && selectedRow() == index.row())
            choose(index.row());
    });
    listLayout->addWidget(m_list, 1);

    auto* means = new QHBoxLayout;
    const QStringList meanTitles = {tr("Dur"), tr("SFreq"), tr("EFreq"), tr("MF")};
    // The first four means have fixed titles; the fifth is titled by the popup that chooses what
    // the last column shows.
    for (int i = 0; i < 5; ++i) {
        m_meanFields[i] = new QLabel(QStringLiteral("---"));
        m_meanFields[i]->setMinimumWidth(44);
        if (i < 4)
            means->addWidget(new QLabel(meanTitles[i] + QLatin1Char(':')));
        else {
            m_lastColumnDisplay = new QComboBox;
            // The position of an entry is the number passed to switchLastColumn, so the order here
            // must match what the model and calllist::means take for 0 to 6.
            m_lastColumnDisplay->addItems({tr("FMod"), tr("Flastms"), tr("FRmin"), tr("Fknee"),
                tr("Fmk"), tr("Fmed"), tr("Fmidf")});
            means->addWidget(m_lastColumnDisplay);
        }
        means->addWidget(m_meanFields[i]);
    }
    means->addStretch();
    listLayout->addLayout(means);
    m_coloredBox = new QCheckBox(tr("Colour the rows by call type"));
    listLayout->addWidget(m_coloredBox);
    m_tabs->addTab(listPage, tr("Calls"));

    // Tab 1: the XY graph.
    auto* xyPage = new QWidget;
    auto* xyLayout = new QVBoxLayout(xyPage);
    m_xyHost = new VRXGraphViewController(new VRXGraphView);
    xyLayout->addWidget(m_xyHost->view(), 1);
    auto* popups = new QHBoxLayout;
    m_xAxisPopup = new QComboBox;
    m_yAxisPopup = new QComboBox;
    m_xAxisPopup->addItems(callaxis::axisTitles());
    m_yAxisPopup->addItems(callaxis::axisTitles());
    m_yAxisPopup->setCurrentIndex(1);
    popups->addWidget(new QLabel(tr("x:")));
    popups->addWidget(m_xAxisPopup, 1);
    popups->addWidget(new QLabel(tr("y:")));
    popups->addWidget(m_yAxisPopup, 1);
    xyLayout->addLayout(popups);
    m_tabs->addTab(xyPage, tr("Graph"));

    // Tab 2: the interval histogram.
    auto* barPage = new QWidget;
    auto* barLayout = new QVBoxLayout(barPage);
    m_barHost = new VRXGraphViewController(new VRXGraphView);
    barLayout->addWidget(m_barHost->view(), 1);
    auto* bins = new QHBoxLayout;
    m_binWidthPopup = new QComboBox;
    // The position of an entry goes to calllist::binWidthForItem, so the two must keep the same
    // order.
    m_binWidthPopup->addItems(
        {tr("5 ms"), tr("10 ms"), tr("20 ms"), tr("30 ms"), tr("40 ms"), tr("50 ms")});
    m_binWidthPopup->setCurrentIndex(1);
    bins->addWidget(new QLabel(tr("Bin width:")));
    bins->addWidget(m_binWidthPopup);
    bins->addStretch();
    barLayout->addLayout(bins);
    m_tabs->addTab(barPage, tr("IPI"));

    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int tab) {
        if (tab == 1)
            m_xyHost->redisplayGraphs();
    });
    // The popups are connected after being filled and set: adding the first items changes the
    // current index, which would start measuring before setupGraphs has made the graphs.
    connect(
        m_xAxisPopup, &QComboBox::currentIndexChanged, this, &CallListController::updateAxisValues);
    connect(
        m_yAxisPopup, &QComboBox::currentIndexChanged, this, &CallListController::updateAxisValues);
    connect(m_lastColumnDisplay, &QComboBox::currentIndexChanged, this,
        &CallListController::switchLastColumn);
    connect(m_binWidthPopup, &QComboBox::currentIndexChanged, this,
        &CallListController::updateBinWidthSetting);
}

void CallListController::setupGraphs()
{
    // The ranges are fitted to the first values shown.
    m_xyGraph = m_xyHost->addParameterGraph(&m_xySource);

    m_barHost->setXAxisFormatter(wholeTimes(m_binWidth));
    // Remembers the width the axis labels use, so installRows replaces the formatter only when the
    // width differs.
    m_shownBinWidth = m_binWidth;
    vrxaxes::Settings& s = m_barHost->settings();
    s.numberOfMainXTickMarks = 10;
    s.mainXTickLocation = VRXTickMarkLocation::inside;
    s.minorXTickLocation = VRXTickMarkLocation::cross;
    s.drawYAxis = false;
    s.drawYGrid = false;
    s.drawXGrid = true;
    m_barHost->yAxisLayer()->setHidden(true);
    m_barHost->yGridLayer()->setHidden(true);
    m_barHost->setXAxisLabel(tr("Interval (ms)"));
    m_barGraph = m_barHost->addBarGraph();
    m_barGraph->datasource = &m_barSource;
    m_barGraph->axisRangeProvider = m_barHost;
}

void CallListController::followCalls()
{
    if (!m_source)
        return;
    // A selection or a redraw tells of the calls too: the rows are made anew only for calls of
    // another generation.
    const uint64_t generation = m_source->callsModel().callsGeneration();
    // With generation 4 shown and 5 being made, another signal for 5 is ignored, while 6 starts
    // again. Before the first load m_loadedGeneration is empty and equals no generation.
    if (isMakingRows() ? m_requestedGeneration == generation : m_loadedGeneration == generation)
        return;
    reloadCalls();
}

CallListController::Rows::~Rows()
{
    // Runs for results that are dropped as well as for those installed, so a long list's memory is
    // handed over in either case.
    sharedcalls::release(std::move(calls));
    if (axisValues[0].size() > kRowsMadeAside)
        CallsDisposal::shared().dispose(std::move(axisValues));
}

// Copies every choice measuring depends on, so that measureRows need not touch a widget or a
// member while it runs in a job.
CallListController::Rows CallListController::rowsToMake(bool newRows) const
{
    Rows rows;
    rows.newRows = newRows;
    // Without new rows the calls already in the list are measured again under their own
    // generation, even if the document has moved on.
    if (!newRows) {
        rows.generation = m_loadedGeneration.value_or(0);
        rows.calls = m_model->sharedCalls();
    } else if (m_source) {
        rows.generation = m_source->callsModel().callsGeneration();
        rows.calls = m_source->callsModel().sharedCallMeasures();
    } else {
        rows.calls = sharedcalls::make(std::nullopt);
    }
    rows.binWidth = m_binWidth;
    rows.lastColumn = m_model->lastColumn();
    rows.axes[0] = m_xAxisPopup->currentIndex();
    rows.axes[1] = m_yAxisPopup->currentIndex();
    rows.fitRanges = m_fitRanges;
    return rows;
}

// May run off the main thread, so it works on `rows` alone. Both value arrays get one entry per
// call in list order, which makes an index in the graph a row in the list.
void CallListController::measureRows(Rows& rows)
{
    if (!hasCalls(rows.calls))
        return;
    const std::vector<CallMeasurements>& calls = **rows.calls;
    rows.histogram = calllist::ipiHistogram(calls, rows.binWidth);
    rows.means = calllist::means(calls, rows.lastColumn);
    for (int coordinate = 0; coordinate < 2; ++coordinate) {
        std::vector<double>& values = rows.axisValues[size_t(coordinate)];
        values.reserve(calls.size());
        for (const CallMeasurements& c : calls)
            values.push_back(callaxis::callAxisValue(c, rows.axes[coordinate]));
        // Fitted from the values just made, and only on request, so a change of the bin width
        // leaves the ranges of the XY graph alone.
        if (rows.fitRanges)
            rows.fitted[coordinate] = callaxis::fitRange(values);
    }
}

void CallListController::reloadCalls()
{
    makeRows(rowsToMake(true));
}

// Short lists are measured and installed before this returns; longer ones go to the job and arrive
// later through installRows. Callers must therefore not count on new rows being there afterwards.
void CallListController::makeRows(Rows rows)
{
    if (sharedcalls::list(rows.calls).size() <= kRowsMadeAside) {
        // Numbers of the rows shown go with the rows being made, which take the choices now.
        if (rows.newRows || !isMakingRows())
            m_rowsJob.cancel();
        measureRows(rows);
        installRows(std::move(rows));
        return;
    }
    m_jobMakesRows = rows.newRows;
    // followCalls compares with this while the job runs, so repeated signals for the same calls do
    // not start it again.
    if (rows.newRows)
        m_requestedGeneration = rows.generation;
    // Held by pointer, so that copying the job's function copies no values.
    auto made = std::make_shared<Rows>(std::move(rows));
    m_rowsJob.start<Rows>(
        [made](const DocumentJobs::CancelFlag&) {
            measureRows(*made);
            return std::move(*made);
        },
        [this](Rows rows) { installRows(std::move(rows)); });
}

// With no new rows on the way, the shown rows are measured again. With new rows on the way these
// are restarted, and a short shown list is also refreshed at once. A long one is left out then,
// because both would need m_rowsJob and the second start would displace the first.
void CallListController::measureAgain()
{
    // Rows being made show the choices of their start: they are made anew with the new ones.
    const bool rowsComing = isMakingRows();
    Rows shown = rowsToMake(false);
    if (!rowsComing || sharedcalls::list(shown.calls).size() <= kRowsMadeAside)
        makeRows(std::move(shown));
    if (rowsComing)
        makeRows(rowsToMake(true));
}

void CallListController::installRows(Rows rows)
{
    const bool present = hasCalls(rows.calls);
    if (present) {
        showHistogram(rows.histogram);
        showMeans(rows.means);
    }
    if (rows.binWidth != m_shownBinWidth) {
        m_shownBinWidth = rows.binWidth;
        m_barHost->setXAxisFormatter(wholeTimes(rows.binWidth));
    }
    // The values shown before are freed with `rows`.
    std::swap(m_values, rows.axisValues);
    const QComboBox* popups[2] = {m_xAxisPopup, m_yAxisPopup};
    for (int coordinate = 0; coordinate < 2; ++coordinate) {
        // An index of -1 means that the popup has no choice, and the axis then gets no label.
        const int axis = rows.axes[coordinate];
        if (axis == m_shownAxes[coordinate])
            continue;
        m_shownAxes[coordinate] = axis;
        const auto label
            = axis >= 0 ? std::optional(popups[coordinate]->itemText(axis)) : std::nullopt;
        if (coordinate == 0)
            m_xyHost->setXAxisLabel(label);
        else
            m_xyHost->setYAxisLabel(label);
    }
    if (rows.fitRanges && present) {
        // The request is cleared only once there were calls to fit to: made while there are none,
        // it waits for the first calls that arrive.
        m_fitRanges = false;
        m_xyHost->setXRange(rows.fitted[0]);
        m_xyHost->setYRange(rows.fitted[1]);
    }
    if (rows.newRows) {
        m_loadedGeneration = rows.generation;
        // The rows show the document's selected call (none: no row), never the row the new calls
        // put where the selected one was.
        const std::optional<int> selected = m_source ? m_source->selectedCall() : std::nullopt;
        // The rows are replaced as a whole: no row or selection outlives its call.
        m_selectingFromDocument = true;
        updateColoring();
        // Done under the flag, so a selection change caused by replacing the rows is not taken for
        // a choice of the user.
        m_model->setCalls(std::move(rows.calls));
        m_selectingFromDocument = false;
        // The document may have changed again while the job ran; rowOfCall then finds the selected
        // call by its identity.
        selectCall(selected ? rowOfCall(*selected) : -1);
    }
    m_xyHost->redisplayGraphs();
    m_barHost->redisplayGraphs();
}

bool CallListController::rowsAreCurrent() const
{
    // Without a document there is nothing the rows could fall behind.
    return !m_source || m_loadedGeneration == m_source->callsModel().callsGeneration();
}

// While the rows are current, a call's index is its row. Otherwise the identity decides: after a
// call was inserted at the front, the document's call 5 is still shown in row 4. A call not in the
// rows gives -1.
int CallListController::rowOfCall(int index) const
{
    if (rowsAreCurrent() || index < 0)
        return index;
    // Rows of calls before a change: the row that shows the call.
    const CallMeasurements* call = m_source->callsModel().call(index);
    for (int row = 0; call && row < m_model->rowCount(); ++row)
        if (m_model->call(row)->identity == call->identity)
            return row;
    return -1;
}

// The opposite way of rowOfCall: in the same example row 4 gives call 5. No value comes back when
// the call has left the document.
std::optional<int> CallListController::callOfRow(int row) const
{
    if (rowsAreCurrent())
        return row;
    const CallMeasurements* call = m_model->call(row);
    return call ? m_source->callsModel().indexOf(CallRef {call->identity}) : std::nullopt;
}

int CallListController::selectedRow() const
{
    const QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CallListController::selectCall(int index)
{
    if (selectedRow() == index)
        return;
    m_selectingFromDocument = true;
    // Cleared first, so -1 or a row beyond the end leaves nothing selected.
    m_list->selectionModel()->clearSelection();
    if (index >= 0 && index < m_model->rowCount()) {
        const QModelIndex row = m_model->index(index);
        m_list->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
        // Moves the keyboard position to the row too, without touching the selection just made.
        m_list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
        m_list->scrollTo(row, QAbstractItemView::EnsureVisible);
    }
    m_selectingFromDocument = false;
}

void CallListController::userSelected()
{
    if (m_selectingFromDocument || !m_source)
        return;
    const int row = selectedRow();
    // An emptied selection is not passed on, so the document keeps its selected call.
    if (row >= 0)
        choose(row);
}

void CallListController::choose(int row)
{
    // Counted even when the call is gone, so the `pressed` handler does not try the same press
    // again. Callers make sure that m_source is set, as it is used here without a test.
    ++m_choices;
    // A row of calls before a change chooses the call it shows; a call gone since, none.
    if (const auto index = callOfRow(row))
        m_source->setSelectedCall(*index);
}

bool CallListController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The filter sees the press before the list does, so this is the count before any
        // selection change. The button is noted because the `pressed` signal does not carry it.
        m_choicesAtPress = m_choices;
        m_pressedWithLeftButton = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    }
    return QWidget::eventFilter(watched, event);
}

void CallListController::showMeans(const std::optional<calllist::Means>& m)
{
    if (!m) {
        // A present but empty list has no means.
        for (QLabel* field : m_meanFields)
            field->setText(QStringLiteral("---"));
        return;
    }
    m_meanFields[0]->setText(meanText(m->size));
    m_meanFields[1]->setText(meanText(m->sFreq));
    m_meanFields[2]->setText(meanText(m->eFreq));
    m_meanFields[3]->setText(meanText(m->meanFrequency));
    if (m->lastColumn)
        m_meanFields[4]->setText(meanText(*m->lastColumn));
}

void CallListController::showHistogram(const calllist::Histogram& histogram)
{
    m_histogram = histogram;
    const int most = *std::max_element(m_histogram.begin(), m_histogram.end());
    m_barHost->setXRange({0, float(calllist::kBinCount)});
    // One more than the highest bar: 7 gives a range up to 8, and with no intervals at all the
    // range is still 0 to 1 and not empty.
    m_barHost->setYRange({0, float(most + 1)});
    m_barHost->redisplayGraphs();
}

void CallListController::updateBinWidthSetting(int item)
{
    // Takes effect for the next rowsToMake; the axis labels change later, in installRows, together
    // with the bars they belong to.
    m_binWidth = calllist::binWidthForItem(item);
    measureAgain();
}

void CallListController::switchLastColumn(int lastColumn)
{
    if (lastColumn < 0 || lastColumn > 6)
        return;
    // The model comes first, because rowsToMake reads the column from it for the means.
    m_model->setLastColumn(lastColumn);
    measureAgain();
}

SettingsStore& CallListController::settings() const
{
    return m_settings ? *m_settings : SettingsStore::standard();
}

void CallListController::updateColoring()
{
    const bool on = settings().boolSetting(DefaultsKey::CallListColored);
    // Without the blocker, setChecked would fire `toggled` and write the setting back to the
    // store.
    const QSignalBlocker quiet(m_coloredBox);
    m_coloredBox->setChecked(on);
    if (on != m_model->isColored())
        m_model->setColored(on);
}

void CallListController::updateAxisValues()
{
    // Other axes have other ranges. The request stays set until installRows meets it, so it
    // survives a job that is replaced by a newer one.
    m_fitRanges = true;
    measureAgain();
}

int CallListController::XYSource::numberOfPoints(const VRXGraphPrototype* graph) const
{
    return graph == list->m_xyGraph ? int(list->m_values[0].size()) : 0;
}

double CallListController::XYSource::pointValue(
    const VRXGraphPrototype* graph, int index, int coordinate) const
{
    if (graph != list->m_xyGraph || (coordinate != 0 && coordinate != 1))
        return 0;
    const auto& v = list->m_values[size_t(coordinate)];
    // An index outside the values gives 0, so a graph asking with an outdated count does not read
    // past the end.
    return index >= 0 && size_t(index) < v.size() ? v[size_t(index)] : 0.0;
}

int CallListController::BarSource::numberOfPoints(const VRXGraphPrototype* graph) const
{
    // The number of bars is fixed; a bin without intervals is a bar of height 0.
    return graph == list->m_barGraph ? calllist::kBinCount : 0;
}

double CallListController::BarSource::barValue(const VRXGraphPrototype* graph, int index) const
{
    if (graph != list->m_barGraph || index < 0 || index >= calllist::kBinCount)
        return 0;
    return list->m_histogram[size_t(index)];
}
