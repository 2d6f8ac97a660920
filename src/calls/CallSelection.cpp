#include "calls/CallSelection.h"

#include <algorithm>

CallSelection CallSelection::rows(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.removeIf([](int r) { return r < 0; });
    CallSelection s;
    s.m_initial = false;
    s.m_rows = std::move(rows);
    return s;
}

std::optional<int> CallSelection::next(int count) const
{
    if (m_initial)
        return count > 0 ? std::optional<int>(0) : std::nullopt;
    if (m_rows.isEmpty())
        return std::nullopt; // a cleared selection: the last index is "not found"
    const int last = m_rows.last();
    if (last < count - 1)
        return last + 1;
    return std::nullopt;
}

std::optional<int> CallSelection::previous() const
{
    if (!isCallSelected())
        return std::nullopt;
    const int first = m_rows.first();
    if (first >= 1)
        return first - 1;
    return std::nullopt;
}
