/*
 * Presents a list of calls as a Qt table and carries out the edits on it. A call's row is its
 * position in m_calls, and kColumns ties each column number to an identifier, from which cell
 * texts and sort values are looked up. Removing, inserting and sorting renumber the calls from 1,
 * while setCalls takes the numbers as given. Each change of the list is wrapped in the matching
 * model notifications, so views do not read it half done. Large lists of dropped calls are handed
 * to CallsDisposal to be freed.
 */
#include "calls/CallTableModel.h"
#include "calls/CallsDisposal.h"
#include "calls/FloatText.h"

#include "sound/Checked.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <variant>

namespace {

// The array order below is the column order: data(), headerData() and sort() use the column number
// as an index into it, so a new column needs only an entry here and a value that cellText() and
// sortValue() can find.
struct Column {
    const char* identifier;
    const char* title;
};
// The keys are the calls document's column identifiers; the titles are what the header shows.
constexpr Column kColumns[] = {
    {"CallNumber", "#"},
    {"Start", "Start (ms)"},
    {"Size", "Duration (ms)"},
    {"SFreq", "SFreq (kHz)"},
    {"EFreq", "EFreq (kHz)"},
    {"IPI", "IPI (ms)"},
    {"FMod", "FMod"},
    {"Flastms", "Flastms"},
    {"FRmin", "FRmin"},
    {"Species", "Species"},
    {"SpeciesProb", "Prob. (%)"},
};

// Six digits, and whole past a million: a start late in a long night is "1033312", not
// "1.03331e+06".
QString numberText(double v)
{
    return floattext::plain(v, 6);
}

// The value a sort key names for one call: a callData value, a derived parameter, or a field of
// the record; monostate when the call has none.
using SortValue = std::variant<std::monostate, double, QString>;

// Sources are tried in order, so a callData entry hides a derived parameter or record field of the
// same name. Any key can be sorted by, not only those with a column.
SortValue sortValue(const CallMeasurements& call, const QString& key)
{
    if (auto it = call.callData.constFind(key); it != call.callData.constEnd())
        return double(*it);
    if (call.identData)
        if (auto it = call.identData->constFind(key); it != call.identData->constEnd())
            return double(*it);
    if (key == QLatin1String("CallNumber") || key == QLatin1String("callNumber"))
        return double(call.callNumber);
    if (key == QLatin1String("Species") || key == QLatin1String("species"))
        return call.species;
    if (key == QLatin1String("SpeciesProb") || key == QLatin1String("speciesProb"))
        return double(call.speciesProb);
    return std::monostate {};
}

// -1 a before b, 1 after, 0 equal. Missing values and NaN sort last in either direction.
int compareValues(const SortValue& a, const SortValue& b, bool ascending)
{
    const bool aMissing = std::holds_alternative<std::monostate>(a)
        || (std::holds_alternative<double>(a) && std::isnan(std::get<double>(a)));
    const bool bMissing = std::holds_alternative<std::monostate>(b)
        || (std::holds_alternative<double>(b) && std::isnan(std::get<double>(b)));
    // Decided before the direction is applied, which keeps missing values last both ways: 3, NaN,
    // 5 descending gives 5, 3, NaN. Treating NaN as equal to other missing values also gives the
    // sort the consistent order it requires.
    if (aMissing || bMissing)
        return aMissing == bMissing ? 0 : (aMissing ? 1 : -1);
    int order = 0;
    if (std::holds_alternative<double>(a) && std::holds_alternative<double>(b)) {
        const double x = std::get<double>(a), y = std::get<double>(b);
        order = x < y ? -1 : (x > y ? 1 : 0);
    } else if (std::holds_alternative<QString>(a) && std::holds_alternative<QString>(b)) {
        order = QString::compare(std::get<QString>(a), std::get<QString>(b));
        // QString::compare() promises only a sign, so the result is brought to -1, 0 or 1.
        order = order < 0 ? -1 : (order > 0 ? 1 : 0);
    } else {
        order = std::holds_alternative<double>(a) ? -1 : 1; // numbers before texts
    }
    return ascending ? order : -order;
}

} // namespace

CallTableModel::CallTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

CallTableModel::~CallTableModel()
{
    // Tens of thousands of calls take a while to free: the pool does it.
    if (m_calls.size() > 1000)
        CallsDisposal::shared().dispose(std::exchange(m_calls, {}));
}

const QStringList& CallTableModel::columnIdentifiers()
{
    static const QStringList ids = [] {
        QStringList out;
        for (const Column& c : kColumns)
            out << QLatin1String(c.identifier);
        return out;
    }();
    return ids;
}

int CallTableModel::columnOf(const QString& identifier)
{
    // Gives -1 for an identifier that has no column.
    return int(columnIdentifiers().indexOf(identifier));
}

// The former calls go back to the caller, who decides where they are freed, so the reset does not
// wait for that.
std::vector<CallMeasurements> CallTableModel::setCalls(std::vector<CallMeasurements> calls)
{
    beginResetModel();
    std::vector<CallMeasurements> replaced = std::exchange(m_calls, std::move(calls));
    endResetModel();
    return replaced;
}

void CallTableModel::removeRows(const QList<int>& rows)
{
    // Marking rows first makes order and duplicates harmless and drops rows outside the list: {1,
    // 1, 9} on four calls removes just row 1.
    std::vector<bool> gone(m_calls.size(), false);
    for (int r : rows)
        if (r >= 0 && size_t(r) < m_calls.size())
            gone[size_t(r)] = true;
    beginResetModel();
    // One pass: each call that stays moves once, however many rows go before it.
    std::vector<CallMeasurements> removed;
    size_t kept = 0;
    for (size_t i = 0; i < m_calls.size(); ++i) {
        if (gone[i]) {
            removed.push_back(std::move(m_calls[i]));
            continue;
        }
        // `kept` is the next free place and is never ahead of `i`, so no unread call is
        // overwritten. With A B C D and row 1 gone, C moves to 1 and D to 2. The test avoids
        // moving a call onto itself.
        if (kept != i)
            m_calls[kept] = std::move(m_calls[i]);
        ++kept;
    }
    // What remains past `kept` has been moved from and holds no call any more.
    m_calls.erase(m_calls.begin() + std::ptrdiff_t(kept), m_calls.end());
    for (size_t i = 0; i < m_calls.size(); ++i)
        m_calls[i].callNumber = int(i + 1);
    endResetModel();
    // Thousands of calls take a while to free: the pool does it.
    if (removed.size() > 1000)
        CallsDisposal::shared().dispose(std::move(removed));
}

void CallTableModel::renumberCalls()
{
    for (size_t i = 0; i < m_calls.size(); ++i)
        m_calls[i].callNumber = int(i + 1);
    // An empty table has no valid corner indexes to report.
    if (!m_calls.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void CallTableModel::insertCalls(int row, std::vector<CallMeasurements> calls)
{
    // beginInsertRows() takes an inclusive last row, so an empty insertion would name a range that
    // ends before it starts.
    if (calls.empty())
        return;
    // A row past the end appends and a negative one inserts at the front. Three calls at row 2 are
    // announced as rows 2 to 4.
    const int at = std::clamp(row, 0, rowCount());
    beginInsertRows({}, at, at + int(calls.size()) - 1);
    m_calls.insert(m_calls.begin() + at, std::make_move_iterator(calls.begin()),
        std::make_move_iterator(calls.end()));
    endInsertRows();
    // Follows endInsertRows() because it emits dataChanged for the whole table, which views may
    // take only once they know the new rows.
    renumberCalls();
}

int CallTableModel::clearCallStarts(const QList<int>& rows)
{
    int changed = 0;
    for (int r : rows) {
        if (r < 0 || size_t(r) >= m_calls.size())
            continue;
        CallMeasurements& call = m_calls[size_t(r)];
        call.set(CallValue::Start, 0.0f);
        // The knee and myotis results are derived from callData and do not follow a change to it
        // by themselves.
        call.analyzeKneeAndMyo();
        ++changed;
    }
    // The IPI of the row after each changed one changes too.
    if (changed > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    return changed;
}

QString CallTableModel::cellText(int row, const QString& c) const
{
    if (row < 0 || size_t(row) >= m_calls.size())
        return {};
    const CallMeasurements& call = m_calls[size_t(row)];
    // Worked out from the neighbouring starts and not read from the held "IPI", so the cell
    // follows the present row order after each edit.
    if (c == QLatin1String("IPI")) {
        if (row == 0)
            return QStringLiteral("---");
        const auto now = call.get(CallValue::Start);
        const auto prev = m_calls[size_t(row - 1)].get(CallValue::Start);
        if (!now || !prev)
            return {};
        const double d = double(*now) - double(*prev);
        // A NaN or infinite start leaves the cell empty and is not passed on to the integer
        // conversion.
        if (!std::isfinite(d))
            return {};
        return QString::number(sonvexa::checkedInt<int64_t>(d));
    }
    if (c == QLatin1String("CallNumber"))
        return QString::number(call.callNumber);
    if (c == QLatin1String("FMod") || c == QLatin1String("Flastms")
        || c == QLatin1String("FRmin")) {
        // "---" says that the call has no derived parameters at all; an empty cell says that only
        // this one is missing.
        if (!call.identData)
            return QStringLiteral("---");
        const auto it = call.identData->constFind(c);
        return it == call.identData->constEnd() ? QString() : numberText(double(*it));
    }
    if (c == QLatin1String("Species"))
        return call.species.isEmpty() ? QStringLiteral(" --- ") : call.species;
    if (c == QLatin1String("SpeciesProb")) {
        if (call.species.isEmpty())
            return QStringLiteral("-");
        // Shown as a whole percentage, as the column's number format does.
        return numberText(std::round(double(call.speciesProb) * 100.0));
    }
    // Other names are looked up directly in callData, so a key without a column works here as
    // well.
    const auto it = call.callData.constFind(c);
    return it == call.callData.constEnd() ? QString() : numberText(double(*it));
}

int CallTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells of a table have no children, so a valid parent must report none.
    return parent.isValid() ? 0 : int(m_calls.size());
}

int CallTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(std::size(kColumns));
}

QVariant CallTableModel::data(const QModelIndex& index, int role) const
{
    // Only the column is checked here, as the identifier lookup needs it; cellText() checks the
    // row itself.
    if (!index.isValid() || index.column() >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return cellText(index.row(), columnIdentifiers().at(index.column()));
    if (role == Qt::TextAlignmentRole) {
        const bool text = columnIdentifiers().at(index.column()) == QLatin1String("Species");
        return int((text ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    }
    return {};
}

QVariant CallTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers are left to Qt, whose default is the section number counted from 1.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return tr(kColumns[section].title);
    return {};
}

void CallTableModel::sort(int column, Qt::SortOrder order)
{
    // Qt uses column -1 to ask for no sorting; the calls then keep their present order.
    if (column < 0 || column >= columnCount())
        return;
    sortByKey(columnIdentifiers().at(column), order);
}

void CallTableModel::sortByKey(const QString& key, Qt::SortOrder order)
{
    const bool ascending = order == Qt::AscendingOrder;
    emit layoutAboutToBeChanged();
    // Each call's value is looked up once, not once per comparison.
    std::vector<SortValue> values;
    values.reserve(m_calls.size());
    for (const CallMeasurements& call : m_calls)
        values.push_back(sortValue(call, key));
    std::vector<size_t> positions(m_calls.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = i;
    // Positions are sorted in place of the calls, which are costly to swap. Equal values keep
    // their earlier order in both directions, because descending negates the comparison and does
    // not reverse the result.
    std::stable_sort(positions.begin(), positions.end(),
        [&](size_t a, size_t b) { return compareValues(values[a], values[b], ascending) < 0; });
    std::vector<CallMeasurements> inOrder;
    inOrder.reserve(m_calls.size());
    m_positionsBeforeSort.clear();
    m_positionsBeforeSort.reserve(m_calls.size());
    // Entry n of m_positionsBeforeSort is the old row of the call now at row n. Starts 30, 10, 20
    // sorted ascending give 1, 2, 0. From the first move until the assignment below, m_calls holds
    // emptied records and must not be read.
    for (size_t i : positions) {
        inOrder.push_back(std::move(m_calls[i]));
        m_positionsBeforeSort.push_back(int(i));
    }
    m_calls = std::move(inOrder);
    for (size_t i = 0; i < m_calls.size(); ++i)
        m_calls[i].callNumber = int(i + 1);
    emit layoutChanged();
    // Sent last, when the calls, their numbers and the old positions all agree, so a receiver can
    // carry row-based state over to the new order.
    emit sorted();
}
