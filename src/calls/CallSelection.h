#pragma once
// The selected rows of the calls document's table, keeping apart the two ways of having no call
// selected: the state before any selection (the set {−1}: Tab then selects the first call) and a
// selection the user cleared (an empty set: Tab does nothing). Held as runs of consecutive rows, so
// that a block of thousands of rows costs as little as one row. A plain value; any thread.

#include <QList>

#include <optional>

class CallSelection {
public:
    // Rows first … last, both included.
    struct Span {
        int first = 0;
        int last = 0;
        bool operator==(const Span& other) const = default;
    };

    // The set {−1}: nothing selected yet.
    static CallSelection none() { return CallSelection(); }
    // The given rows (an empty list is a cleared selection).
    static CallSelection rows(const QList<int>& rows);
    // The rows of `spans` (any order; they may overlap or touch).
    static CallSelection spans(QList<Span> spans);

    bool isInitial() const { return m_initial; }
    // Rows ascending, without duplicates; empty for both kinds of no selection. Lists every row:
    // for commands, not for following the selection as it changes.
    QList<int> indexes() const;
    // The rows as runs, ascending, neither overlapping nor touching.
    const QList<Span>& spans() const { return m_spans; }
    bool contains(int row) const;
    int count() const;
    // The first and last selected row; no value without a selected call.
    std::optional<int> first() const;
    std::optional<int> last() const;

    // A call is selected: the set holds an index and its last index is 0 or more.
    bool isCallSelected() const { return !m_spans.isEmpty(); }

    // The row Tab moves to among `count` calls: after the last selected row (the first row from
    // {−1}); no value at the end of the list or after a cleared selection.
    std::optional<int> next(int count) const;
    // The row Shift-Tab moves to: before the first selected row; no value at the first row or
    // without a selected call.
    std::optional<int> previous() const;

    // The rows selected in exactly one of `a` and `b`: what a change from one to the other
    // touches, ascending.
    static QList<Span> changedRows(const CallSelection& a, const CallSelection& b);

    bool operator==(const CallSelection& other) const = default;

private:
    CallSelection() = default;
    bool m_initial = true;
    QList<Span> m_spans;
};
