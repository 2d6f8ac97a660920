// Companion tables of reference calls from anywhere: any bytes give rows or none, never a crash.

#include "FuzzSupport.h"

#include "calls/MacRoman.h"
#include "inspect/core/ReferenceTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    const auto text = macroman::decode(fuzzsupport::bytes(data, size));
    if (!text)
        return 0;
    const auto rows = referencetables::parseReferenceCSV(*text);
    if (rows)
        for (const auto& row : *rows)
            (void)row.value(QStringLiteral("Dur"));
    return 0;
}
