/*
 * Serves the points of a dot graph from two columns of a shared table. A column's cells are parsed
 * into doubles the first time one of its points is asked for, and kept until that column or the
 * table changes. The setters only mark stale columns as invalid; values() does the parsing, and
 * pointValue() answers from its result with a bounds check.
 */
#include "inspect/core/Ardilon2GraphSource.h"

Ardilon2GraphSource::Ardilon2GraphSource(std::shared_ptr<const Ardilon2Table> table)
    : m_table(std::move(table))
{
}

void Ardilon2GraphSource::setTable(std::shared_ptr<const Ardilon2Table> table)
{
    m_table = std::move(table);
    m_valid[0] = m_valid[1] = false;
}

void Ardilon2GraphSource::setColumns(int xColumn, int yColumn)
{
    // Compared before m_columns is overwritten, so that changing one axis leaves the other's
    // parsed numbers in use.
    if (xColumn != m_columns[0])
        m_valid[0] = false;
    if (yColumn != m_columns[1])
        m_valid[1] = false;
    m_columns[0] = xColumn;
    m_columns[1] = yColumn;
}

int Ardilon2GraphSource::numberOfPoints(const VRXGraphPrototype*) const
{
    return m_table ? m_table->rowCount() : 0;
}

const std::vector<double>& Ardilon2GraphSource::values(int coordinate) const
{
    if (!m_valid[coordinate]) {
        std::vector<double>& v = m_values[coordinate];
        v.clear();
        if (m_table) {
            const ardilon2table::NumberFormat format(m_table->decimalSeparator);
            const int rows = m_table->rowCount();
            v.reserve(size_t(rows));
            for (int r = 0; r < rows; ++r)
                v.push_back(format.read(m_table->field(r, m_columns[coordinate])).value_or(0.0));
        }
        m_valid[coordinate] = true;
    }
    return m_values[coordinate];
}

double Ardilon2GraphSource::pointValue(const VRXGraphPrototype*, int index, int coordinate) const
{
    if (coordinate != 0 && coordinate != 1)
        return 0;
    const std::vector<double>& v = values(coordinate);
    return index >= 0 && size_t(index) < v.size() ? v[size_t(index)] : 0.0;
}
