/*
 * Shows one measurement table in a window with two pages: the sortable table and a dot graph of
 * two chosen columns. open() reads a small file at once, or returns a window with an empty table
 * and reads a large file in a job. Both routes end in installTable(), which hands one shared,
 * constant table to the model, the graph's source and the axis pop-ups. From then on the pop-ups
 * drive updateGraph(), and the model's signals bring in late columns and replaced tables.
 */
#include "inspect/ardilon2Document.h"

#include "framework/ApplicationMenus.h"
#include "framework/ProgressController.h"
#include "inspect/Ardilon2TableModel.h"
#include "inspect/VRXGraphView.h"
#include "inspect/VRXGraphViewController.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

QString ardilon2Document::openFilter()
{
    return tr("Measurement tables (*.ardilon2 *.csv)");
}

namespace {

// The names of the columns from 3 on, for the axis pop-ups: a wide table has a million of them,
// too many for items of their own.
class ColumnNamesModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // The reset makes both pop-ups drop their current entry, so the caller has to choose the
    // entries again afterwards.
    void setTable(std::shared_ptr<const Ardilon2Table> table)
    {
        beginResetModel();
        m_table = std::move(table);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The first three columns are left out: 8 columns give 5 rows, and a table of three or
        // fewer gives none.
        return parent.isValid() || !m_table ? 0 : std::max(m_table->columnCount() - 3, 0);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!m_table || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        // Row 0 is column 3; updateGraph() adds the same 3 to turn a pop-up index into a column.
        return m_table->header(index.row() + 3);
    }

private:
    std::shared_ptr<const Ardilon2Table> m_table;
};

QString openFailureText(const QString& path, const QString& reason)
{
    return ardilon2Document::tr("The measurement table “%1” could not be opened. %2")
        .arg(QFileInfo(path).fileName(), reason);
}

} // namespace

// Returns null and fills error only when the direct read fails. A large file yields a window at
// once, and a failure of its reading is reported later by readingEnded(). Files that are missing,
// unreadable or outside the size limits take the direct read, so that the caller learns the
// reason.
std::unique_ptr<ardilon2Document> ardilon2Document::open(const QString& path, QString* error)
{
    const QString localeDecimal = QLocale().decimalPoint();
    const QFileInfo info(path);
    if (info.isFile() && info.size() >= kBackgroundBytes && info.size() <= ardilon2table::kMaxFileBytes
        && info.isReadable()) {
        auto doc = std::make_unique<ardilon2Document>(Ardilon2Table(), info.fileName());
        doc->m_filePath = path;
        doc->startReading(path);
        return doc;
    }
    QString reason;
    auto table = ardilon2table::readFile(path, localeDecimal, &reason);
    if (!table) {
        if (error)
            *error = openFailureText(path, reason);
        return nullptr;
    }
    auto doc = std::make_unique<ardilon2Document>(std::move(*table), info.fileName());
    doc->m_filePath = path;
    return doc;
}

// The result holds the table by shared pointer, so passing it from the job to the window copies a
// pointer and not the cells. An empty optional inside means that the reading failed, with the
// reason beside it.
void ardilon2Document::startReading(const QString& path)
{
    using Result = std::pair<std::shared_ptr<std::optional<Ardilon2Table>>, QString>;
    // The decimal point is taken from the locale when the job is started, not while it runs.
    m_readJob.start<Result>(
        [path, localeDecimal = QLocale().decimalPoint()](const DocumentJobs::CancelFlag&) {
            QString reason;
            auto table = std::make_shared<std::optional<Ardilon2Table>>(
                ardilon2table::readFile(path, localeDecimal, &reason));
            return Result {std::move(table), reason};
        },
        [this](Result result) { readingEnded(std::move(result.first), result.second); });
}

// Loading has two stages: the job reads the file, then the model may still be taking in a wide
// table's last columns. Both count as reading.
bool ardilon2Document::isReading() const
{
    return m_readJob.isRunning() || !m_model->isComplete();
}

ProgressController* ardilon2Document::progressSheet() const
{
    return m_sheet;
}

// The sheet appears with the window and only while the file is being read; showing the window
// again does not open a second one.
void ardilon2Document::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_readJob.isRunning() || m_sheet)
        return;
    m_sheet = new ProgressController(
        this, tr("Reading the measurement table ..."), ProgressController::Kind::Cancellable);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &ProgressController::cancelRequested, this, [this]() {
        // The job is cancelled before the window closes; a cancelled reading leaves no table to
        // show, so the window goes too.
        m_readJob.cancel();
        if (m_sheet)
            m_sheet->finish();
        close();
    });
    m_sheet->show();
}

// Ends the reading on the main thread. The caller of open() already has its window, so a failure
// is shown in a box over it, and dismissing the box closes the window.
void ardilon2Document::readingEnded(
    std::shared_ptr<std::optional<Ardilon2Table>> table, const QString& error)
{
    if (m_sheet)
        m_sheet->finish();
    if (!*table) {
        qWarning().noquote() << "Measurement table not opened:" << m_filePath << error;
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Sonvexa"),
            openFailureText(m_filePath, error), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QDialog::finished, this, &QWidget::close);
        box->show();
        return;
    }
    // Moves the table out of the job's result, which is not used again.
    installTable(std::make_shared<const Ardilon2Table>(std::move(**table)));
}

ardilon2Document::ardilon2Document(Ardilon2Table table, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_jobs(new DocumentJobs(this))
{
    setWindowTitle(title.isEmpty() ? tr("Measurement table") : title);
    // No menu bar: the close and quit keys of every window are given here.
    applicationmenus::installWindowKeys(*this);
    auto shared = std::make_shared<const Ardilon2Table>(std::move(table));
    m_model = new Ardilon2TableModel(shared, this);

    m_tabDisplay = new QTabWidget(this);
    // The tab bar is hidden because the button switches the pages. toggleDisplay() relies on the
    // order in which they are added: table at 0, graphs at 1.
    m_tabDisplay->tabBar()->hide();
    m_dataTable = new QTableView;
    m_dataTable->setModel(m_model);
    m_dataTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dataTable->setSortingEnabled(true);
    // Sorting starts only when the user clicks a column header.
    m_dataTable->horizontalHeader()->setSortIndicatorShown(false);
    m_dataTable->verticalHeader()->setDefaultSectionSize(24);
    m_dataTable->verticalHeader()->hide();
    connect(m_dataTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this] { m_dataTable->horizontalHeader()->setSortIndicatorShown(true); });
    m_tabDisplay->addTab(m_dataTable, tr("Table"));

    auto* graphPage = new QWidget;
    auto* graphLayout = new QVBoxLayout(graphPage);
    auto* popups = new QHBoxLayout;
    m_xAxisPopup = new QComboBox;
    m_yAxisPopup = new QComboBox;
    // Both pop-ups share this one model, so a new table needs to be set only once.
    auto* names = new ColumnNamesModel(this);
    m_columnNames = names;
    for (QComboBox* popup : {m_xAxisPopup, m_yAxisPopup}) {
        popup->setModel(names);
        // Their width from a few characters, not from measuring every column's name.
        popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        popup->setMinimumContentsLength(12);
        if (auto* list = qobject_cast<QListView*>(popup->view()))
            list->setUniformItemSizes(true);
    }
    popups->addWidget(new QLabel(tr("x:")));
    popups->addWidget(m_xAxisPopup);
    popups->addSpacing(12);
    popups->addWidget(new QLabel(tr("y:")));
    popups->addWidget(m_yAxisPopup);
    popups->addStretch();
    graphLayout->addLayout(popups);
    // The graph host becomes a child of its view and the view belongs to the page, so all three go
    // with the window.
    m_graphViewController = new VRXGraphViewController(new VRXGraphView(graphPage));
    graphLayout->addWidget(m_graphViewController->view(), 1);
    m_tabDisplay->addTab(graphPage, tr("Graphs"));

    m_displayButton = new QPushButton(tr("Graphs"));
    connect(m_displayButton, &QPushButton::clicked, this, &ardilon2Document::toggleDisplay);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(m_displayButton);
    top->addStretch();
    layout->addLayout(top);
    layout->addWidget(m_tabDisplay, 1);

    setupGraph();
    // Runs after setupGraph() and after the pop-ups are built, because it fills them and marks the
    // graph; the pop-ups are connected only afterwards.
    installTable(shared);
    connect(m_xAxisPopup, &QComboBox::currentIndexChanged, this, &ardilon2Document::updateGraph);
    connect(m_yAxisPopup, &QComboBox::currentIndexChanged, this, &ardilon2Document::updateGraph);
    // A wide table's last columns arrive after it was installed: their names count too.
    connect(m_model, &Ardilon2TableModel::tableComplete, this, &ardilon2Document::setupTableColumns);
    // The graph's source must follow the model to its new table; otherwise it would go on plotting
    // from the earlier one and keep it in memory.
    connect(m_model, &Ardilon2TableModel::tableReplaced, this,
        [this](std::shared_ptr<const Ardilon2Table> sorted) {
            m_source.setTable(std::move(sorted));
            m_graphViewController->redisplayGraphs();
        });
    resize(720, 480);
}

// Serves the constructor and the end of a background reading alike. The source and the model get
// the table first, since the column widths and the graph set up at the end depend on it.
void ardilon2Document::installTable(std::shared_ptr<const Ardilon2Table> table)
{
    m_source.setTable(table);
    m_model->setTable(table);
    {
        // Resetting the names and choosing the entries would otherwise call updateGraph() with
        // only one axis set; the single call at the end replaces those.
        const QSignalBlocker blockX(m_xAxisPopup);
        const QSignalBlocker blockY(m_yAxisPopup);
        static_cast<ColumnNamesModel*>(m_columnNames)->setTable(table);
        m_xAxisPopup->setCurrentIndex(m_xAxisPopup->count() > 0 ? 0 : -1);
        // The y axis starts at the third name if there is one, else the first, else nothing. With
        // 8 columns, x starts at column 3 and y at column 5.
        m_yAxisPopup->setCurrentIndex(m_yAxisPopup->count() > 2 ? 2 : (m_yAxisPopup->count() > 0 ? 0 : -1));
    }
    setupTableColumns();
    updateGraph();
}

ardilon2Document::~ardilon2Document()
{
    qInfo().noquote() << "Deinit ardilon2Document";
}

std::shared_ptr<const Ardilon2Table> ardilon2Document::table() const
{
    return m_model->table();
}

void ardilon2Document::setupGraph()
{
    m_xyGraph = m_graphViewController->addParameterGraph(&m_source);
}

void ardilon2Document::setupTableColumns()
{
    const std::shared_ptr<const Ardilon2Table> table = m_model->table();
    const int columns = m_model->columnCount();
    QHeaderView* header = m_dataTable->horizontalHeader();
    header->setMinimumSectionSize(30);
    // Each column is at least as wide as its header needs, the sort mark included (it shows once
    // the user sorts), within the column's largest width.
    constexpr int kMeasured = 200;
    const bool marked = header->isSortIndicatorShown();
    // The mark is shown while measuring, so that the size hints leave room for it; the state from
    // before is put back at the end.
    header->setSortIndicatorShown(true);
    const QStringView firstName = columns > 0 ? table->headers.at(0) : QStringView();
    const auto widthOf = [&](int c) {
        const bool first = table->headers.at(c) == firstName;
        // A hint of 40 becomes 50 and one of 250 becomes 200, but for the first column, or one
        // with the same header, they become 100 and 250.
        return std::clamp(header->sectionSizeHint(c), first ? 100 : 50, first ? 300 : 200);
    };
    // Up to 400 columns are measured one by one. Beyond that the two samples of 200 cannot
    // overlap: with 401 columns, only column 200 goes unmeasured and takes the common width.
    if (columns <= 2 * kMeasured) {
        for (int c = 0; c < columns; ++c)
            m_dataTable->setColumnWidth(c, widthOf(c));
    } else {
        // A wide table: one width for all but the first, the widest its first and last columns
        // need, set in one go; a width per column would lay the header out again each time.
        int widest = 50;
        // Starts at 1 because column 0 gets a width of its own below.
        for (int c = 1; c < kMeasured; ++c)
            widest = std::max(widest, widthOf(c));
        for (int c = columns - kMeasured; c < columns; ++c)
            widest = std::max(widest, widthOf(c));
        {
            const QSignalBlocker quiet(header);
            header->setDefaultSectionSize(widest);
            header->resizeSection(0, widthOf(0));
        }
        // The header's signals were blocked, so the view has not heard of the new widths and is
        // told to lay out here.
        m_dataTable->doItemsLayout();
    }
    header->setSortIndicatorShown(marked);
}

void ardilon2Document::updateGraph()
{
    // A pop-up's first entry is column 3, so index 2 selects column 5.
    m_source.setColumns(m_xAxisPopup->currentIndex() + 3, m_yAxisPopup->currentIndex() + 3);
    m_graphViewController->redisplayGraphs();
}

void ardilon2Document::toggleDisplay()
{
    // The button names the page it leads to, not the one on show. Going to the graph also marks
    // its dots for a fresh drawing.
    if (m_tabDisplay->currentIndex() == 0) {
        m_tabDisplay->setCurrentIndex(1);
        m_displayButton->setText(tr("Table"));
        m_graphViewController->redisplayGraphs();
    } else {
        m_tabDisplay->setCurrentIndex(0);
        m_displayButton->setText(tr("Graphs"));
    }
}
