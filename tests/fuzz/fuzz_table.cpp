// Measurement tables read back beside a calls file: any bytes, matched against a few calls.

#include "FuzzSupport.h"

#include "calls/MeasurementTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    std::vector<CallMeasurements> calls;
    for (int n = 1; n <= 3; ++n)
        calls.emplace_back(CallMeasurements::Values{{QStringLiteral("Start"), float(n)}}, n, QString(),
                           0.0f, 0.0f, std::nullopt);
    measurementtable::readMeasurementTableBytes(fuzzsupport::bytes(data, size), calls);
    return 0;
}
