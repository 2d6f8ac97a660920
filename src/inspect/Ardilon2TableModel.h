#pragma once
// The table face of the measurement-table viewer: one column per header, the data rows, then an
// Average row. Sorting by a column header runs on the thread pool and gives a new order of the rows
// (the cells stay shared); it replaces the order on the main thread (a newer sort drops an older
// one's result). Main thread.

#include "framework/core/DocumentJobs.h"
#include "inspect/core/Ardilon2Table.h"

#include <QAbstractTableModel>

#include <memory>

class Ardilon2TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit Ardilon2TableModel(std::shared_ptr<const Ardilon2Table> table, QObject* parent = nullptr);
    ~Ardilon2TableModel() override;

    std::shared_ptr<const Ardilon2Table> table() const { return m_table; }
    // Shows another table; a running sort is dropped.
    void setTable(std::shared_ptr<const Ardilon2Table> table);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // The rows were replaced by a finished sort.
    void tableReplaced(std::shared_ptr<const Ardilon2Table> table);

private:
    void installSorted(std::vector<uint32_t> order);

    std::shared_ptr<const Ardilon2Table> m_table;
    ardilon2table::NumberFormat m_format;
    DocumentJobs* m_jobs;
    DocumentJobs::Slot m_sortJob {*m_jobs};
};
