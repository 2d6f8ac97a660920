#pragma once
// Calls, calls files and measurement tables made to measure for the tests of what a calls file or
// a table beside it keeps: calls whose table values differ from call to call, the table values
// read back, and calls files spelled entry by entry as another program may have written them.
// Header-only; for test programs that link the calls core.

#include "calls/CallMeasurements.h"
#include "calls/CallsFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace callsfixtures {

// The sample rate the calls' places in ms are counted in: 250 samples a millisecond.
inline constexpr int kRate = 250000;

// Calls `spacingSamples` apart from sample 2000 on, 1250 samples long, whose curves stay longest on
// 40, 50, 60, … kHz: each gets its own derived FMod and Flastms. `numbers` are their "Call" values.
inline std::vector<CallMeasurements> distinctCalls(
    const std::vector<int>& numbers, float spacingSamples = 2500.0f)
{
    std::vector<CallMeasurements> calls;
    for (size_t i = 0; i < numbers.size(); ++i) {
        const float f = 40.0f + 10.0f * float(i);
        const float start = 2000.0f + spacingSamples * float(i);
        CallMeasurements::Values v {{QStringLiteral("Startsample"), start},
            {QStringLiteral("Sizesample"), 1250.0f},
            {QStringLiteral("Start"), start / float(kRate / 1000)}, {QStringLiteral("Size"), 5.0f},
            {QStringLiteral("SFreq"), f + 30}, {QStringLiteral("EFreq"), f - 3}};
        const float curve[] = {f + 20, f + 10, f + 4, f, f, f, f, f, f - 1, f - 2};
        for (int k = 0; k < 10; ++k) {
            v.insert(CallMeasurements::timeKey(k + 1), 0.1f * float(k + 1));
            v.insert(CallMeasurements::freqKey(k + 1), curve[k]);
        }
        calls.emplace_back(v, numbers[i], QString(), 0.0f, 0.0f, std::nullopt);
    }
    return calls;
}

// 1, 2, … `count`.
inline std::vector<int> numbersUpTo(int count)
{
    std::vector<int> numbers;
    for (int n = 1; n <= count; ++n)
        numbers.push_back(n);
    return numbers;
}

// A bare call numbered `number` at sample 1000 × `number`, 500 samples long.
inline CallMeasurements numberedCall(int number)
{
    return CallMeasurements({{QStringLiteral("Startsample"), 1000.0f * float(number)},
                                {QStringLiteral("Sizesample"), 500.0f}},
        number, QString(), 0.0f, 0.0f, std::nullopt);
}

using TableValues = std::vector<std::pair<float, float>>; // FMod, Flastms per call, in list order

// The values each call carries from its table; -1 where it has none.
inline TableValues tableValues(const std::vector<CallMeasurements>& calls)
{
    TableValues values;
    for (const CallMeasurements& c : calls) {
        const auto ident = c.identData.value_or(CallMeasurements::Values {});
        values.emplace_back(
            ident.value(QStringLiteral("FMod"), -1), ident.value(QStringLiteral("Flastms"), -1));
    }
    return values;
}

inline void expectSameValues(const TableValues& values, const TableValues& expected)
{
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_NEAR(values[i].first, expected[i].first, 1e-3) << "call " << i;
        EXPECT_NEAR(values[i].second, expected[i].second, 1e-3) << "call " << i;
    }
}

// The calls file of `calls`, as the program writes it.
inline QByteArray callsFileOf(const std::vector<CallMeasurements>& calls)
{
    return callsfile::encode(calls);
}

// One call's dictionary as a calls file spells it: "Call" `number`, then the property-list values
// `startXml` and `sizeXml` under "Startsample" and "Sizesample" ("<real>1e30</real>", "<string>…").
inline QString entryXml(int number, const QString& startXml,
    const QString& sizeXml = QStringLiteral("<real>500</real>"))
{
    return QStringLiteral("<dict><key>Call</key><real>%1</real><key>Startsample</key>%2"
                          "<key>Sizesample</key>%3<key>SFreq</key><real>80</real></dict>")
        .arg(number)
        .arg(startXml, sizeXml);
}

// "<real>…</real>" of `number` as written.
inline QString realXml(const char* number)
{
    return QStringLiteral("<real>%1</real>").arg(QLatin1String(number));
}

// A calls file whose root array holds `entries` (see entryXml) in order.
inline QByteArray callsFileXml(const QStringList& entries)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                          "<array>%1</array></plist>\n")
        .arg(entries.join(QString()))
        .toUtf8();
}

// A measurement table of one row per entry of `rufs`, each row "Ruf" and NMod = 10 × its "Ruf".
inline QByteArray measurementTableOf(const std::vector<int>& rufs)
{
    QByteArray table = "Ruf\tNMod";
    for (int ruf : rufs)
        table += "\n" + QByteArray::number(ruf) + "\t" + QByteArray::number(ruf * 10);
    return table;
}

// What the user is told when `count` calls of "night.qzCalls" were left out, and what Save Calls
// then asks.
inline QString leftOutText(int count)
{
    return count == 1
        ? QStringLiteral(
            "1 call of the calls file “night.qzCalls” could not be read and was left out.")
        : QStringLiteral(
            "%1 calls of the calls file “night.qzCalls” could not be read and were left out.")
              .arg(count);
}

inline QString replaceQuestion(int count)
{
    return count == 1
        ? QStringLiteral("The calls file “night.qzCalls” holds 1 call that could not be read. Do "
                         "you want to replace it with the calls of this document?")
        : QStringLiteral("The calls file “night.qzCalls” holds %1 calls that could not be read. "
                         "Do you want to replace it with the calls of this document?")
              .arg(count);
}

} // namespace callsfixtures
