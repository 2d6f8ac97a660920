/*
 * Presents a shared, read-only measurement table to Qt views. The views are told of m_shownRows
 * and m_shownColumns, not of the table's own size, so setTable can start small and showMore can
 * grow both through the event loop. A sort works out a new row order in a job, and installSorted
 * swaps in a copy of the table that carries it. Replacing the table cancels the sort first,
 * because an order belongs to the rows it was made from.
 */
#include "inspect/Ardilon2TableModel.h"

#include "framework/core/DocumentJobs.h"

#include <QApplication>
#include <QPalette>
#include <QTimer>

#include <algorithm>

// A null table becomes an empty one, here and in setTable, so the other methods use m_table
// without a test. Unlike setTable, the constructor shows the whole table at once. The format and
// the counts are read from m_table, which therefore has to be declared before them.
Ardilon2TableModel::Ardilon2TableModel(std::shared_ptr<const Ardilon2Table> table, QObject* parent)
    : QAbstractTableModel(parent)
    , m_table(table ? std::move(table) : std::make_shared<const Ardilon2Table>())
    , m_format(m_table->decimalSeparator)
    , m_shownRows(m_table->rowCount())
    , m_shownColumns(m_table->columnCount())
    , m_jobs(new DocumentJobs(this))
{
}

Ardilon2TableModel::~Ardilon2TableModel()
{
    // Cancelled first, so that the wait for running jobs is short.
    m_jobs->cancelAll();
    m_jobs->waitForAll();
}

void Ardilon2TableModel::setTable(std::shared_ptr<const Ardilon2Table> table)
{
    m_sortJob.cancel();
    beginResetModel();
    m_table = table ? std::move(table) : std::make_shared<const Ardilon2Table>();
    m_format = ardilon2table::NumberFormat(m_table->decimalSeparator);
    // With 1,200,000 rows and few columns the views get 500,000 here, then 1,000,000 and 1,200,000
    // from two calls of showMore.
    m_shownRows = std::min(m_table->rowCount(), kRowsPerStep);
    m_shownColumns = std::min(m_table->columnCount(), kColumnsPerStep);
    endResetModel();
    if (!isComplete())
        QTimer::singleShot(0, this, &Ardilon2TableModel::showMore);
}

bool Ardilon2TableModel::isComplete() const
{
    return m_shownRows == m_table->rowCount() && m_shownColumns == m_table->columnCount();
}

void Ardilon2TableModel::showMore()
{
    // A timer left from an earlier setTable may still fire. It then adds a step of the present
    // table or, when nothing is left to add, ends here without a second tableComplete.
    if (isComplete())
        return;
    // The views set up every row and column they are given: a step at a time, the window's
    // thread turns between them.
    if (m_shownColumns < m_table->columnCount()) {
        // Columns are completed before further rows: 250,000 of them arrive as 100,000, 200,000
        // and 250,000, one step per call.
        const int more = std::min(m_table->columnCount() - m_shownColumns, kColumnsPerStep);
        beginInsertColumns({}, m_shownColumns, m_shownColumns + more - 1);
        m_shownColumns += more;
        endInsertColumns();
    } else {
        const int more = std::min(m_table->rowCount() - m_shownRows, kRowsPerStep);
        // Before the Average row, which stays last.
        beginInsertRows({}, m_shownRows, m_shownRows + more - 1);
        m_shownRows += more;
        endInsertRows();
    }
    if (isComplete())
        emit tableComplete();
    else
        QTimer::singleShot(0, this, &Ardilon2TableModel::showMore);
}

int Ardilon2TableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || m_table->rowCount() == 0)
        return 0;
    // One more for the Average row, which a table without rows does not have.
    return m_shownRows + 1;
}

int Ardilon2TableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shownColumns;
}

QVariant Ardilon2TableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Data rows count from 0, so with 3 shown they are 0 to 2 and row 3 is the average.
    const bool average = index.row() == m_shownRows;
    switch (role) {
    case Qt::DisplayRole:
        if (average)
            return ardilon2table::averageText(*m_table, m_format, index.column(),
                tr("Average", "Average row title"));
        return ardilon2table::cellText(*m_table, m_format, index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return QApplication::palette().color(average ? QPalette::PlaceholderText : QPalette::Text);
    default:
        return {};
    }
}

QVariant Ardilon2TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < m_table->columnCount())
        return m_table->header(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void Ardilon2TableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= m_table->columnCount() || m_table->rowCount() == 0)
        return;
    const bool ascending = order == Qt::AscendingOrder;
    // The job holds its own pointer to the table, which stays alive even if setTable replaces it
    // meanwhile.
    m_sortJob.start<std::vector<uint32_t>>(
        [table = m_table, column, ascending](const DocumentJobs::CancelFlag& cancelled) {
            return ardilon2table::sortedOrder(*table, column, ascending, &cancelled);
        },
        [this](std::vector<uint32_t> sorted) { installSorted(std::move(sorted)); });
}

void Ardilon2TableModel::installSorted(std::vector<uint32_t> order)
{
    // The cells are shared with the table shown so far; only the order is new. The rows stay
    // rows: no reset, which would set up a long table's every row again.
    auto table = std::make_shared<Ardilon2Table>(*m_table);
    // Set on the copy: whoever still holds the earlier table keeps its cells and order unchanged.
    // The shown counts stay too, so a sort during the stepwise filling does not disturb it.
    table->order = std::move(order);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_table = table;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit tableReplaced(m_table);
}
