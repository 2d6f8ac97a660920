#pragma once
// The rows of the call list: one per call of the document, each with its own type colour and text
// (when colouring is on), its expanded state and the list's last column. Reloading replaces every
// row, so no row keeps another call's state. The rows read a version of the calls shared with the
// document, never a copy of it. Main thread.

#include "app/core/SharedCalls.h"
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
    // The calls go on the thread pool when this was their last holder.
    ~CallListModel() override;

    // Replaces the rows with the calls of `calls` (null or none: no list); every row starts
    // collapsed. The calls shown before go on the thread pool when this was their last holder.
    void setCalls(SharedCalls calls);
    const CallMeasurements* call(int row) const;
    // The version of the calls the rows show (null before the first).
    const SharedCalls& sharedCalls() const { return m_calls; }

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
    const std::vector<CallMeasurements>& calls() const { return sharedcalls::list(m_calls); }

    SharedCalls m_calls;
    std::vector<bool> m_expanded;
    bool m_colored = false;
    int m_lastColumn = 0;
};
