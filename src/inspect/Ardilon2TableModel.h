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
    // Shows another table; a running sort is dropped. A long or wide table's rows and columns
    // reach the views in steps of kRowsPerStep and kColumnsPerStep, one per turn of the event loop.
    void setTable(std::shared_ptr<const Ardilon2Table> table);
    static constexpr int kRowsPerStep = 500000;
    static constexpr int kColumnsPerStep = 100000;
    // Whether every row and column has reached the views.
    bool isComplete() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // The rows were replaced by a finished sort.
    void tableReplaced(std::shared_ptr<const Ardilon2Table> table);
    // The last rows or columns of the table were given to the views.
    void tableComplete();

private:
    void installSorted(std::vector<uint32_t> order);
    void showMore();

    std::shared_ptr<const Ardilon2Table> m_table;
    ardilon2table::NumberFormat m_format;
    int m_shownRows = 0;
    int m_shownColumns = 0;
    DocumentJobs* m_jobs;
    DocumentJobs::Slot m_sortJob {*m_jobs};
};
