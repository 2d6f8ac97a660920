#pragma once
// The dot-graph data of a measurement table: x and y from two number columns (chosen by the viewer's
// pop-ups, column = item + 3), cells read by the table's number format, 0 where a cell is no number
// or missing. Columns are read once per choice and kept. Main thread.

#include "inspect/core/Ardilon2Table.h"
#include "inspect/core/VRXGraph.h"

#include <memory>

class Ardilon2GraphSource : public VRXXYGraphDatasource {
public:
    explicit Ardilon2GraphSource(std::shared_ptr<const Ardilon2Table> table = {});

    void setTable(std::shared_ptr<const Ardilon2Table> table);
    void setColumns(int xColumn, int yColumn);
    int xColumn() const { return m_columns[0]; }
    int yColumn() const { return m_columns[1]; }

    int numberOfPoints(const VRXGraphPrototype* graph) const override;
    double pointValue(const VRXGraphPrototype* graph, int index, int coordinate) const override;
    double dotSize(const VRXXYGraph*) const override { return 4; }
    QColor dotColor(const VRXXYGraph*) const override { return QColor(142, 142, 147); }

private:
    const std::vector<double>& values(int coordinate) const;

    std::shared_ptr<const Ardilon2Table> m_table;
    int m_columns[2] = {3, 5};
    mutable std::vector<double> m_values[2];
    mutable bool m_valid[2] = {false, false};
};
