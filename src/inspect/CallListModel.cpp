/*
 * Serves a shared version of the calls to the list, together with what belongs to the rows alone:
 * an enlarged flag for each, the colouring switch and the last column's choice. setCalls swaps
 * calls and flags together inside a model reset, which keeps both the same length. The other
 * setters change the state first and then emit dataChanged, so a view that asks again through data
 * gets the new values.
 */
#include "inspect/CallListModel.h"

#include <utility>

CallListModel::CallListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

CallListModel::~CallListModel()
{
    sharedcalls::release(std::move(m_calls));
}

void CallListModel::setCalls(SharedCalls calls)
{
    beginResetModel();
    // Freeing tens of thousands of calls here would hold the window.
    sharedcalls::release(std::exchange(m_calls, std::move(calls)));
    // calls() already reads the new version here, so the flags get its length.
    m_expanded.assign(this->calls().size(), false);
    endResetModel();
}

// The pointer leads into the shared list and is good only while that version is held, so don't
// keep it across setCalls. An invalid index has row -1 and gives null.
const CallMeasurements* CallListModel::call(int row) const
{
    const auto& list = calls();
    return row >= 0 && size_t(row) < list.size() ? &list[size_t(row)] : nullptr;
}

void CallListModel::setColored(bool colored)
{
    m_colored = colored;
    // Without rows there is no first or last index to signal.
    if (!calls().empty())
        emit dataChanged(index(0), index(rowCount() - 1));
}

void CallListModel::setLastColumn(int lastColumn)
{
    if (lastColumn < 0 || lastColumn > 6)
        return;
    m_lastColumn = lastColumn;
    if (!calls().empty())
        emit dataChanged(index(0), index(rowCount() - 1));
}

bool CallListModel::isExpanded(int row) const
{
    return row >= 0 && size_t(row) < m_expanded.size() && m_expanded[size_t(row)];
}

void CallListModel::toggleHeight(int row)
{
    if (row < 0 || size_t(row) >= m_expanded.size())
        return;
    m_expanded[size_t(row)] = !m_expanded[size_t(row)];
    // Naming the size hint tells the view that the row's height changed, not just its look.
    emit dataChanged(index(row), index(row), {ExpandedRole, Qt::SizeHintRole});
}

int CallListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a row has no children.
    return parent.isValid() ? 0 : int(calls().size());
}

QVariant CallListModel::data(const QModelIndex& index, int role) const
{
    const CallMeasurements* c = call(index.row());
    if (!c)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return c->callNumber;
    case ExpandedRole:
        return isExpanded(index.row());
    case TypeBackgroundRole:
    case TypeTextRole: {
        if (!m_colored)
            return {};
        const auto style = calllist::typeStyle(c->callType);
        if (!style)
            return {};
        return role == TypeBackgroundRole ? QVariant(style->background) : QVariant(style->text);
    }
    case LastColumnRole:
        return m_lastColumn;
    default:
        return {};
    }
}
