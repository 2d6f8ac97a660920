#pragma once
// The calls of a calls document as a table: row i is call i of the list, every column names a
// callData key, a derived parameter or a field of the call. Owns the list; the document changes it
// only through here, so that the numbers stay 1 … n in table order. Sorting is stable and missing
// values sort last. Main thread.

#include "calls/CallMeasurements.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

class CallTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CallTableModel(QObject* parent = nullptr);
    ~CallTableModel() override;

    // The column identifiers, in column order ("CallNumber", "Start", …, "Species", "SpeciesProb").
    static const QStringList& columnIdentifiers();
    static int columnOf(const QString& identifier);

    const std::vector<CallMeasurements>& calls() const { return m_calls; }
    // Replaces the list (numbers as given); gives the list it replaced.
    std::vector<CallMeasurements> setCalls(std::vector<CallMeasurements> calls);
    // Removes the rows (any order, duplicates ignored) and renumbers.
    void removeRows(const QList<int>& rows);
    using QAbstractTableModel::removeRows;
    // The call at list position i gets the number i + 1.
    void renumberCalls();
    // Inserts `calls` before row `row` (clamped into 0 … rowCount; selected rows move along) and
    // renumbers.
    void insertCalls(int row, std::vector<CallMeasurements> calls);
    // Sets "Start" of the calls at `rows` to 0 (adding it where missing) and analyses their knee
    // and slope again; the number of calls changed.
    int clearCallStarts(const QList<int>& rows);

    // The text a cell shows: "---" and " --- " where the calls document shows them, an empty text
    // where a call lacks the value.
    QString cellText(int row, const QString& identifier) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Stable sort by the column's key, then renumbers; emits `sorted`.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // The same by a key that need not be a column.
    void sortByKey(const QString& key, Qt::SortOrder order);
    // After a sort: the position each call had before it, by its position now.
    const std::vector<int>& positionsBeforeSort() const { return m_positionsBeforeSort; }

signals:
    // The order (and so the numbers) changed through a sort.
    void sorted();

private:
    std::vector<CallMeasurements> m_calls;
    std::vector<int> m_positionsBeforeSort;
};
