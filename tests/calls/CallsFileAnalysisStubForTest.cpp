// Stand-ins for the curve analysis of CallMeasurements while it is written on another branch, so
// that the calls-file and table tests link. Weak, and compiled only while the analysis source is
// absent: once it lands, this file is to be deleted.
#if !__has_include(                                                                                \
    "../../src/calls/CallAnalysis.cpp") && !__has_include("../../src/calls/CallCSVExporter.h")

#include "calls/CallMeasurements.h"

#define SONVEXA_WEAK __attribute__((weak))

SONVEXA_WEAK void CallMeasurements::analyzeKneeAndMyo() { }

SONVEXA_WEAK const std::optional<std::vector<float>>& CallMeasurements::measurements()
{
    if (!m_measurements.computed) {
        m_measurements.computed = true;
        if (callData.contains(QStringLiteral("Freq1"))) {
            std::vector<float> m {value(QStringLiteral("SFreq"))};
            for (int i = 1; callData.contains(QStringLiteral("Freq%1").arg(i)); ++i)
                m.push_back(value(QStringLiteral("Freq%1").arg(i)));
            if (m.size() > 2) {
                m.push_back(value(QStringLiteral("EFreq")));
                m_measurements.value = std::move(m);
            }
        }
    }
    return m_measurements.value;
}

SONVEXA_WEAK const std::optional<std::vector<float>>& CallMeasurements::steigungen()
{
    return m_steigungen.value;
}
SONVEXA_WEAK const std::optional<std::vector<float>>& CallMeasurements::steigungsMittel()
{
    return m_steigungsMittel.value;
}
SONVEXA_WEAK float CallMeasurements::avgSteig()
{
    return 0;
}
SONVEXA_WEAK float CallMeasurements::medSteig()
{
    return 0;
}
SONVEXA_WEAK std::optional<float> CallMeasurements::Fmidf()
{
    return std::nullopt;
}
SONVEXA_WEAK std::optional<float> CallMeasurements::tmidf()
{
    return std::nullopt;
}
SONVEXA_WEAK float CallMeasurements::kneePosRelative()
{
    return 0;
}
SONVEXA_WEAK float CallMeasurements::myoPosRelative()
{
    return 0;
}
SONVEXA_WEAK float CallMeasurements::middleSlope() const
{
    return 0;
}
SONVEXA_WEAK QString CallMeasurements::description() const
{
    return {};
}

#endif
