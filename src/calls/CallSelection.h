#pragma once
// The selected rows of the calls document's table, keeping apart the two ways of having no call
// selected: the state before any selection (the set {−1}: Tab then selects the first call) and a
// selection the user cleared (an empty set: Tab does nothing). A plain value; any thread.

#include <QList>

#include <optional>

class CallSelection {
public:
    // The set {−1}: nothing selected yet.
    static CallSelection none() { return CallSelection(); }
    // The given rows (an empty list is a cleared selection).
    static CallSelection rows(QList<int> rows);

    bool isInitial() const { return m_initial; }
    // Rows ascending, without duplicates; empty for both kinds of no selection.
    const QList<int>& indexes() const { return m_rows; }
    bool contains(int row) const { return m_rows.contains(row); }

    // A call is selected: the set holds an index and its last index is 0 or more.
    bool isCallSelected() const { return !m_rows.isEmpty(); }

    // The row Tab moves to among `count` calls: after the last selected row (the first row from
    // {−1}); no value at the end of the list or after a cleared selection.
    std::optional<int> next(int count) const;
    // The row Shift-Tab moves to: before the first selected row; no value at the first row or
    // without a selected call.
    std::optional<int> previous() const;

    bool operator==(const CallSelection& other) const = default;

private:
    CallSelection() = default;
    bool m_initial = true;
    QList<int> m_rows;
};
