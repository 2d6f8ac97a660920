/*
 * Keeps a selection as sorted runs that neither overlap nor touch. Both rows() and spans() end in
 * the same normalising step, and the queries rely on its result: the ends are read straight from
 * the outer runs, and membership is a binary search. The m_initial flag alone tells an untouched
 * selection from a cleared one, as both hold no runs.
 */
#include "calls/CallSelection.h"

#include <algorithm>

CallSelection CallSelection::rows(const QList<int>& rows)
{
    QList<Span> spans;
    spans.reserve(rows.size());
    for (int r : rows)
        spans.append({r, r});
    return CallSelection::spans(std::move(spans));
}

CallSelection CallSelection::spans(QList<Span> spans)
{
    // Runs wholly below 0 must go before the clamp: {-5, -2} would otherwise become the reversed
    // {0, -2}. A run such as {-3, 2} is kept as {0, 2}.
    spans.removeIf([](const Span& s) { return s.last < 0 || s.last < s.first; });
    for (Span& s : spans)
        s.first = std::max(s.first, 0);
    // Ordered by start, a run can only join the last one kept. {4, 6}, {0, 2}, {3, 3} becomes {0,
    // 6}.
    std::sort(
        spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    CallSelection selection;
    // Set even when no run is left, so rows({-1}) is a cleared selection and not the state of
    // none().
    selection.m_initial = false;
    for (const Span& s : spans) {
        // Runs that overlap or touch become one.
        if (!selection.m_spans.isEmpty() && s.first <= selection.m_spans.last().last + 1)
            selection.m_spans.last().last = std::max(selection.m_spans.last().last, s.last);
        else
            selection.m_spans.append(s);
    }
    return selection;
}

QList<int> CallSelection::indexes() const
{
    QList<int> out;
    out.reserve(count());
    for (const Span& s : m_spans)
        for (int r = s.first; r <= s.last; ++r)
            out.append(r);
    return out;
}

bool CallSelection::contains(int row) const
{
    // The first run that ends at or after `row`.
    const auto it = std::lower_bound(
        m_spans.cbegin(), m_spans.cend(), row, [](const Span& s, int r) { return s.last < r; });
    return it != m_spans.cend() && it->first <= row;
}

int CallSelection::count() const
{
    int n = 0;
    for (const Span& s : m_spans)
        n += s.last - s.first + 1;
    return n;
}

std::optional<int> CallSelection::first() const
{
    return m_spans.isEmpty() ? std::nullopt : std::optional<int>(m_spans.first().first);
}

std::optional<int> CallSelection::last() const
{
    return m_spans.isEmpty() ? std::nullopt : std::optional<int>(m_spans.last().last);
}

std::optional<int> CallSelection::next(int count) const
{
    if (m_initial)
        return count > 0 ? std::optional<int>(0) : std::nullopt;
    if (m_spans.isEmpty())
        return std::nullopt; // a cleared selection: the last index is "not found"
    const int last = m_spans.last().last;
    // A selection that reaches past a list that has since shrunk also gives no next row.
    if (last < count - 1)
        return last + 1;
    return std::nullopt;
}

std::optional<int> CallSelection::previous() const
{
    if (!isCallSelected())
        return std::nullopt;
    const int first = m_spans.first().first;
    if (first >= 1)
        return first - 1;
    return std::nullopt;
}

// For {0, 4} and {2, 6} the edges are 0, 2, 5, 7, which gives {0, 1} and {5, 6}. none() and a
// cleared selection have no edges, so the result between them is empty although they compare
// unequal.
QList<CallSelection::Span> CallSelection::changedRows(
    const CallSelection& a, const CallSelection& b)
{
    // Every run start and end (one past its last row) toggles membership in its selection; the
    // rows between two toggles are changed where exactly one selection holds them.
    QList<int> edges;
    edges.reserve(2 * (a.m_spans.size() + b.m_spans.size()));
    for (const CallSelection* s : {&a, &b})
        for (const Span& span : s->m_spans)
            edges << span.first << span.last + 1;
    std::sort(edges.begin(), edges.end());
    QList<Span> changed;
    bool inside = false;
    int from = 0;
    for (qsizetype i = 0; i < edges.size(); ++i) {
        // An edge found in both selections toggles twice: nothing changes there.
        if (i + 1 < edges.size() && edges[i] == edges[i + 1]) {
            ++i;
            continue;
        }
        if (!inside)
            from = edges[i];
        else if (edges[i] > from) {
            if (!changed.isEmpty() && changed.last().last + 1 == from)
                changed.last().last = edges[i] - 1;
            else
                changed.append({from, edges[i] - 1});
        }
        inside = !inside;
    }
    return changed;
}
