#pragma once
// The rows of the call list: one per call of the document, each with its own type colour and text
// (when colouring is on), its expanded state and the list's last column. Reloading replaces every
// row, so no row keeps another call's state. Main thread.

#include "calls/CallMeasurements.h"
#include "inspect/core/CallListStats.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

class CallListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ExpandedRole = Qt::UserRole + 1, TypeBackgroundRole, TypeTextRole, LastColumnRole };

    explicit CallListModel(QObject* parent = nullptr);

    // Replaces the rows with `calls` (none for no list); every row starts collapsed.
    void setCalls(std::optional<std::vector<CallMeasurements>> calls);
    const CallMeasurements* call(int row) const;

    // Rows colour themselves by call type ("CallListColored").
    void setColored(bool colored);
    bool isColored() const { return m_colored; }
    // The last column's parameter 0 … 6; other values keep what the rows show.
    void setLastColumn(int lastColumn);
    int lastColumn() const { return m_lastColumn; }

    bool isExpanded(int row) const;
    // Enlarges a row to show its supplement, or shrinks it back.
    void toggleHeight(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<CallMeasurements> m_calls;
    std::vector<bool> m_expanded;
    bool m_colored = false;
    int m_lastColumn = 0;
};
