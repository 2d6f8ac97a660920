// Measurement tables opened for viewing: any bytes, then every cell, the Average row and a sort.

#include "FuzzSupport.h"

#include "inspect/core/Ardilon2GraphSource.h"
#include "inspect/core/Ardilon2Table.h"

// Parses the input once, then feeds the same table to the text, sorting and graph code, discarding
// every result, so that only a crash, hang or sanitizer report fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    const auto table = ardilon2table::readBytes(fuzzsupport::bytes(data, size), QStringLiteral(","));
    if (!table)
        return 0;
    const ardilon2table::NumberFormat format(table->decimalSeparator);
    // Caps one input at 64 × 64 = 4096 cell texts; a table of 100 columns is then sorted by index
    // 63.
    const int columns = std::min(table->columnCount(), 64);
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < std::min(table->rowCount(), 64); ++r)
            (void)ardilon2table::cellText(*table, format, r, c);
        (void)ardilon2table::averageText(*table, format, c, QStringLiteral("Average"));
    }
    if (columns > 0)
        (void)ardilon2table::sortedOrder(*table, columns - 1, true);
    Ardilon2GraphSource source(std::make_shared<const Ardilon2Table>(*table));
    // Set whatever the table's width, so a two-column table is also asked for columns it lacks.
    source.setColumns(3, 5);
    for (int i = 0; i < source.numberOfPoints(nullptr) && i < 64; ++i)
        (void)(source.pointValue(nullptr, i, 0) + source.pointValue(nullptr, i, 1));
    return 0;
}
