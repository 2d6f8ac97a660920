// Design files written elsewhere (integers where reals are expected, a comma locale while reading)
// and the calls a cut of samples removes or moves.
#include "ToolsTestSupport.h"

#include "tools/core/CallDesignFile.h"
#include "tools/core/CallShift.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

// The integers 60, 80, 2 and 1 must load like reals, and 150.5 must keep its fraction: a parser
// following a comma locale would stop at the dot and read 150.
TEST(CallDesignFile, IntegersAndCommaLocaleReadAsNumbers)
{
    const QByteArray bytes(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>"
        "<array><integer>60</integer><real>150.5</real></array>"
        "<array><integer>2</integer><real>100.25</real><real>120</real><real>90</real><real>110</"
        "real></array>"
        "<array><real>300</real><real>90</real></array>"
        "<array><integer>80</integer><integer>2</integer><real>12.5</real><integer>1</integer></"
        "array>"
        "</array></plist>");
    // Copied into a string because later setlocale calls may overwrite the returned buffer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // French is tried only if German is not installed; if both fail, the locale stays as it was.
    const bool comma
        = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    const auto design = calldesignfile::read(bytes, 6, 4);
    // Restored before the first ASSERT, which leaves the test on failure and would otherwise pass
    // the comma locale on to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma)
        GTEST_LOG_(INFO) << "no comma locale installed; read under the C locale";
    ASSERT_TRUE(design);
    EXPECT_EQ(design->start, QPointF(60, 150.5));
    ASSERT_EQ(design->points.size(), 1u);
    EXPECT_EQ(*design->points[0].pos, QPointF(100.25, 120));
    EXPECT_EQ(design->settings.timeBase, 12.5);
    EXPECT_EQ(design->settings.envelopeIndex, 2);
    EXPECT_EQ(design->settings.timeBaseIndex, 1);
}

TEST(CallDesignFile, CutRemovesTheCallsInsideAndMovesTheLater)
{
    auto call = [](float start) {
        return CallMeasurements(
            {{QStringLiteral("Startsample"), start}}, 1, QString(), 0, 0, std::nullopt);
    };
    std::vector<CallMeasurements> calls {
        call(500), call(1000), call(1500), call(1999), call(2000), call(2500)};
    // The cut covers samples 1000 to 1999: the calls at 1000, 1500 and 1999 go, 500 stays, and
    // 2000 and 2500 move back by 1000 to 1000 and 1500.
    callshift::removeCallsInCut(calls, 1000, 1000);
    std::vector<float> starts;
    for (const auto& c : calls)
        starts.push_back(c.callData.value(QStringLiteral("Startsample")));
    EXPECT_EQ(starts, (std::vector<float> {500, 1000, 1500}));
}
