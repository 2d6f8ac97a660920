#include "inspect/Ardilon2TableModel.h"

#include "framework/core/DocumentJobs.h"

#include <QApplication>
#include <QPalette>

Ardilon2TableModel::Ardilon2TableModel(std::shared_ptr<const Ardilon2Table> table, QObject* parent)
    : QAbstractTableModel(parent)
    , m_table(table ? std::move(table) : std::make_shared<const Ardilon2Table>())
    , m_format(m_table->decimalSeparator)
    , m_jobs(new DocumentJobs(this))
{
}

Ardilon2TableModel::~Ardilon2TableModel()
{
    m_jobs->cancelAll();
    m_jobs->waitForAll();
}

int Ardilon2TableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || m_table->rows.empty())
        return 0;
    return int(m_table->rows.size()) + 1;
}

int Ardilon2TableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_table->headers.size());
}

QVariant Ardilon2TableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const bool average = size_t(index.row()) == m_table->rows.size();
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
        && section < m_table->headers.size())
        return m_table->headers[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void Ardilon2TableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= m_table->headers.size() || m_table->rows.empty())
        return;
    const bool ascending = order == Qt::AscendingOrder;
    m_sortJob.start<std::vector<QStringList>>(
        [rows = m_table->rows, column, ascending](const DocumentJobs::CancelFlag&) mutable {
            return ardilon2table::sortedRows(std::move(rows), column, ascending);
        },
        [this](std::vector<QStringList> sorted) { installSorted(std::move(sorted)); });
}

void Ardilon2TableModel::installSorted(std::vector<QStringList> rows)
{
    auto table = std::make_shared<Ardilon2Table>(*m_table);
    table->rows = std::move(rows);
    beginResetModel();
    m_table = table;
    endResetModel();
    emit tableReplaced(m_table);
}
