/*
 * Builds call records with known numbers, turns them into a tab-separated measurement table and
 * reads such tables back, together with the Mac OS Roman coding in which the table file is stored.
 * The row tests look cells up by column name, so a value that slips into a neighbouring column
 * shows up as a wrong cell. Number text is checked against a short list and then against a slower
 * string-based reference over many bit patterns. The file tests write to a temporary folder, then
 * load written tables and hand-made bytes into lists of calls and check which calls received
 * parameters.
 */
#include "calls/MeasurementTable.h"

#include "calls/MacRoman.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QTemporaryDir>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

// Passed explicitly wherever a table or number is made, so the expected texts do not depend on the
// locale of the machine.
const QString kSep = QStringLiteral(".");

using testsupport::readBytes;
using testsupport::writeBytes;

// The scale tells calls apart after a round trip: scale 1 gives NMod 1.5 and Flastms 7.5, scale 3
// gives NMod 3.5 and X148 6. X10 is the same for every scale.
CallMeasurements::Values identValues(float scale)
{
    CallMeasurements::Values ident;
    // The position in this list decides the value, and the loop bound of 7 must match its length.
    const char* keys[] = {"NMod", "FMod", "FRmin", "Rmin", "tRmin", "Rlastms", "Flastms"};
    for (int i = 0; i < 7; ++i)
        ident[QString::fromLatin1(keys[i])] = scale * float(i + 1) + 0.5f;
    // Has more decimals than the table keeps, so it appears as 0.1234568 and reads back as that
    // shorter number.
    ident[QStringLiteral("X10")] = 0.123456789f;
    ident[QStringLiteral("X148")] = 2.0f * scale;
    return ident;
}

// A call with a ten-value curve: SFreq, Freq1 … Freq8, EFreq.
CallMeasurements makeCall(
    int number, std::optional<CallMeasurements::Values> ident, QString species = QString())
{
    CallMeasurements::Values v;
    v[QStringLiteral("Start")] = 12.125f;
    v[QStringLiteral("Size")] = 5.5f;
    v[QStringLiteral("SFreq")] = 80.0f;
    v[QStringLiteral("EFreq")] = 40.25f;
    // Eight inner values plus SFreq and EFreq make ten curve values; the row test relies on that
    // count when position 5 becomes 0.5.
    const float freqs[] = {78, 74, 70, 60, 52, 48, 45, 43};
    for (int i = 1; i <= 8; ++i) {
        v[QStringLiteral("Time%1").arg(i)] = 0.1f * float(i);
        v[QStringLiteral("Freq%1").arg(i)] = freqs[i - 1];
    }
    // An empty ident makes a call without parameters, which gets no row in the table.
    return CallMeasurements(v, number, std::move(species), 0.0f, 0.0f, std::move(ident));
}

// Row cells by column name.
QHash<QString, QString> cells(const QString& header, const QString& row)
{
    // Splitting keeps empty parts, so an empty cell still holds its place and the later cells stay
    // under their own names.
    const QStringList names = header.split(u'\t');
    const QStringList values = row.split(u'\t');
    // A mismatch is reported but does not stop the test; the loop below therefore runs only to the
    // shorter list.
    EXPECT_EQ(values.size(), names.size());
    QHash<QString, QString> map;
    for (qsizetype i = 0; i < std::min(names.size(), values.size()); ++i)
        map.insert(names.at(i), values.at(i));
    return map;
}

// Gives the cell text expected for an optional value: a missing one is an empty cell, not a zero.
QString fmt(std::optional<float> v)
{
    return v ? measurementtable::formatNumber(*v, kSep) : QString();
}

} // namespace

TEST(MeasurementTable, HeaderLines)
{
    const QString base = QStringLiteral("Datei\tArt\tRuf\tDur\tSfreq\tEfreq\tStime\tNMod\tFMod\tFRm"
                                        "in\tRmin\ttRmin\tRlastms\tFlastms");
    const QString extended = QStringLiteral("\tFknee\tAlphaknee\tRknee\tptknee\tFmk\tAlphamk\tRmk\t"
                                            "ptmk\tFmed\tFmidt\tFmidf\ttmidf\tptmidf"
                                            "\tPFmidt\tRmidt\tRmed\tRges\tDfm\tDqcf\tTyp");
    QString xs;
    // 50 names in steps of one, then 45 names in steps of two, 95 in all.
    for (int k = 10; k <= 59; ++k)
        xs += QStringLiteral("\tX%1").arg(k);
    for (int k = 60; k <= 148; k += 2)
        xs += QStringLiteral("\tX%1").arg(k);

    EXPECT_EQ(measurementtable::headerLine(false), base + xs);
    EXPECT_EQ(measurementtable::headerLine(true), base + extended + xs);
    // 14 base names and 95 X names give 109; the 20 extended names between them give 129.
    EXPECT_EQ(measurementtable::columnNames(false).size(), 109);
    EXPECT_EQ(measurementtable::columnNames(true).size(), 129);
    EXPECT_TRUE(xs.endsWith(
        QStringLiteral("\tX59\tX60\tX62") + xs.mid(xs.indexOf(QStringLiteral("\tX64")))));
}

TEST(MeasurementTable, NumberFormatting)
{
    // At most seven decimals are kept, trailing zeros go, and one decimal always stays. A tie at
    // the eighth decimal goes to the even digit: 0.00390625 keeps its 2, while 0.01171875 turns
    // its 7 into 8. Large values show neither grouping nor an exponent.
    const std::tuple<float, const char*, const char*> cases[] = {
        {45.0f, ".", "45.0"},
        {0.123456789f, ".", "0.1234568"},
        {2.0f, ".", "2.0"},
        {45.5f, ",", "45,5"},
        {45.5f, ".", "45.5"},
        {0.0f, ".", "0.0"},
        {-3.25f, ".", "-3.25"},
        {0.1f, ".", "0.1"},
        {12345678.0f, ".", "12345678.0"},
        {0.00390625f, ".", "0.0039062"}, // a tie goes to the even digit
        {0.01171875f, ".", "0.0117188"},
        {0.01f, ".", "0.01"}, // 0.0099999997… rounds up through every digit
        {0.99999994f, ".", "0.9999999"},
        {1e-9f, ".", "0.0"},
        {std::numeric_limits<float>::quiet_NaN(), ".", "NaN"},
        {std::numeric_limits<float>::infinity(), ".", "+∞"},
    };
    for (const auto& [value, sep, expected] : cases)
        EXPECT_EQ(measurementtable::formatNumber(value, QString::fromUtf8(sep)),
            QString::fromUtf8(expected))
            << value;

    EXPECT_EQ(measurementtable::decimalSeparatorForSetting(1), QStringLiteral(","));
    EXPECT_EQ(measurementtable::decimalSeparatorForSetting(2), QStringLiteral("."));
    // Setting 0 follows the default locale, so the expected text has to be asked for rather than
    // written down.
    EXPECT_EQ(measurementtable::decimalSeparatorForSetting(0), QLocale().decimalPoint());
}

namespace {

// The rounding of the number text spelled out on whole strings, as the table writer once did it:
// the reference the in-place writer must match.
QString referenceNumberText(float value, const QString& separator)
{
    // Enough for both ends of the float range in fixed notation: 39 integer digits for the largest
    // value, several dozen decimals for the smallest.
    char buffer[512];
    const auto r
        = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed);
    std::string text(buffer, r.ptr);
    // The sign comes off before rounding, because the carry below works on digits alone.
    const bool negative = text.front() == '-';
    if (negative)
        text.erase(0, 1);
    // Fixed notation of a whole number has no point: 45 arrives as "45", leaving an empty fraction
    // that is filled with "0" further down.
    const size_t point = text.find('.');
    std::string integer = point == std::string::npos ? text : text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    if (fraction.size() > 7) {
        const char next = fraction[7];
        // Any non-zero digit after the eighth puts the value above the tie, so a 5 in eighth place
        // then rounds up whatever the seventh digit is.
        const bool beyondHalf = fraction.find_first_not_of('0', 8) != std::string::npos;
        const bool odd = (fraction[6] - '0') % 2 == 1;
        const bool up = next > '5' || (next == '5' && (beyondHalf || odd));
        fraction.resize(7);
        if (up) {
            // Integer and fraction are joined so that a carry can cross the point. For 0.01f the
            // digits are "0" and "0099999" with a 9 to follow: the five nines become zeros, the
            // zero before them becomes 1, and "00100000" splits into "0" and "0100000", which is
            // trimmed to 0.01.
            std::string digits = integer + fraction;
            size_t i = digits.size();
            while (i > 0 && digits[i - 1] == '9')
                digits[--i] = '0';
            // Reaching the front means every digit was a nine, so the number grows by a leading 1.
            if (i == 0)
                digits.insert(digits.begin(), '1');
            else
                ++digits[i - 1];
            // The cut is counted from the end, since the integer part may have become one digit
            // longer.
            integer = digits.substr(0, digits.size() - 7);
            fraction = digits.substr(digits.size() - 7);
        }
    }
    while (fraction.size() > 1 && fraction.back() == '0')
        fraction.pop_back();
    if (fraction.empty())
        fraction = "0";
    // The minus returns even when the digits are all zero, so -0.0f reads "-0.0".
    return QString::fromStdString((negative ? "-" : "") + integer) + separator
        + QString::fromStdString(fraction);
}

} // namespace

TEST(MeasurementTable, NumberTextMatchesTheStringRounding)
{
    // Carries through every digit, ties at the eighth digit, the ends of the float range, then
    // seeded random bit patterns.
    std::vector<float> values {9.99999995f, 99.9999999f, 0.99999997f, -9.9999999f, 0.00000005f,
        0.00000015f, -0.0f, 1e-45f, 3.4028235e38f, -3.4028235e38f, 1.17549435e-38f, 0.5f,
        16777216.0f};
    // A fixed seed gives the same values on every run, so a failing value can be met again.
    std::mt19937 random(1215);
    while (values.size() < 200000) {
        // Random bits rather than random numbers spread the values over all exponents, from tiny
        // fractions to huge integers.
        const float v = std::bit_cast<float>(uint32_t(random()));
        // The reference handles digits only, so infinities and NaN are left out here;
        // NumberFormatting covers them.
        if (std::isfinite(v))
            values.push_back(v);
    }
    // Both separators are tried for each value. The assertion ends the test at the first mismatch,
    // which keeps one rounding error from printing thousands of failures.
    for (const float v : values)
        for (const QString& sep : {QStringLiteral("."), QStringLiteral(",")})
            ASSERT_EQ(measurementtable::formatNumber(v, sep), referenceNumberText(v, sep)) << v;
}

TEST(MeasurementTable, ParsingAcceptsEitherSeparator)
{
    // Surrounding blanks and an exponent are accepted. A second separator makes the text no
    // number, so "1,2,3" gives nothing instead of 1.2.
    const std::pair<const char*, std::optional<float>> cases[] = {
        {"45,5", 45.5f},
        {"45.5", 45.5f},
        {"-0,25", -0.25f},
        {" 7 ", 7.0f},
        {"1e3", 1000.0f},
        {"0.1234568", 0.1234568f},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1,2,3", std::nullopt},
    };
    // Remembers the default locale, which is shared by the whole process, so that it can be put
    // back after the loop.
    const QLocale old;
    // German uses the comma for decimals and the period for grouping, the reverse of the C locale;
    // a parser that followed the default locale would fail one of the two spellings.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (const auto& [text, expected] : cases)
            EXPECT_EQ(measurementtable::parseNumber(QString::fromUtf8(text)), expected)
                << text << " in " << locale.name().toStdString();
    }
    QLocale::setDefault(old);
    // NaN is unequal to itself, so it needs its own check outside the table of cases.
    EXPECT_TRUE(std::isnan(*measurementtable::parseNumber(QStringLiteral("NaN"))));
    EXPECT_EQ(*measurementtable::parseNumber(QStringLiteral("-∞")),
        -std::numeric_limits<float>::infinity());
}

TEST(MeasurementTable, RowsOfCallsWithParameters)
{
    // The number 7 differs from the call's place in the list, and the species holds a tab, so both
    // rules about the row can be seen in its cells.
    CallMeasurements withKnee = makeCall(7, identValues(1.0f), QStringLiteral("Pipistrellus\tpip"));
    withKnee.kneeFreq = std::nullopt;
    withKnee.myoFreq = 45.0f;
    withKnee.myoAlpha = -12.5f;
    withKnee.myoR = -0.5f;
    withKnee.myoPos = 5.0f;
    withKnee.medianFreq = 50.0f;
    withKnee.middleFreq = 48.0f;
    withKnee.dqcf = 1.2f;
    // With dfm missing, the stored call type 0 is written as it is, although dqcf is 1.2;
    // CallTypeColumn shows the same dqcf giving 2.0 once dfm is present.
    withKnee.dfm = std::nullopt;
    withKnee.callType = 0;
    const std::vector<CallMeasurements> calls {makeCall(1, std::nullopt), withKnee};

    const QString text = measurementtable::measurementTableText(
        calls, true, QStringLiteral("/data/x/rec 01.wav"), kSep);
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 2); // the call without parameters has no row; no line break at the end
    EXPECT_FALSE(text.endsWith(u'\n'));
    // The map is const, so looking up an absent name gives an empty text and adds nothing. An
    // empty cell alone therefore does not prove that its column exists; HeaderLines pins the
    // names.
    const auto c = cells(lines[0], lines[1]);
    EXPECT_EQ(c[QStringLiteral("Datei")], QStringLiteral("rec 01.wav"));
    EXPECT_EQ(
        c[QStringLiteral("Art")], QStringLiteral("Pipistrellus pip")); // a tab would shift columns
    EXPECT_EQ(c[QStringLiteral("Ruf")], QStringLiteral("2")); // its place in the list, not its number 7
    // Dur, Sfreq, Efreq and Stime are taken from the call's own Size, SFreq, EFreq and Start, not
    // from its parameters.
    EXPECT_EQ(c[QStringLiteral("Dur")], QStringLiteral("5.5"));
    EXPECT_EQ(c[QStringLiteral("Sfreq")], QStringLiteral("80.0"));
    EXPECT_EQ(c[QStringLiteral("Efreq")], QStringLiteral("40.25"));
    EXPECT_EQ(c[QStringLiteral("Stime")], QStringLiteral("12.125"));
    EXPECT_EQ(c[QStringLiteral("NMod")], QStringLiteral("1.5"));
    EXPECT_EQ(c[QStringLiteral("Flastms")], QStringLiteral("7.5"));
    EXPECT_EQ(c[QStringLiteral("X10")], QStringLiteral("0.1234568"));
    // The parameters hold no X11. A missing value is a bare "0", whereas a value that is present
    // keeps a decimal, as in "2.0".
    EXPECT_EQ(c[QStringLiteral("X11")], QStringLiteral("0"));
    EXPECT_EQ(c[QStringLiteral("X148")], QStringLiteral("2.0"));
    // No knee: four empty cells, and the myotis values still land in their own columns.
    for (const char* k : {"Fknee", "Alphaknee", "Rknee", "ptknee"})
        EXPECT_EQ(c[QString::fromLatin1(k)], QString()) << k;
    EXPECT_EQ(c[QStringLiteral("Fmk")], QStringLiteral("45.0"));
    EXPECT_EQ(c[QStringLiteral("Alphamk")], QStringLiteral("-12.5"));
    EXPECT_EQ(c[QStringLiteral("Rmk")], QStringLiteral("-0.5"));
    EXPECT_EQ(c[QStringLiteral("ptmk")], QStringLiteral("0.5")); // 5 of 10 curve values
    EXPECT_EQ(c[QStringLiteral("Fmed")], QStringLiteral("50.0"));
    EXPECT_EQ(c[QStringLiteral("Fmidt")], QStringLiteral("48.0"));
    EXPECT_EQ(
        c[QStringLiteral("PFmidt")], QStringLiteral("0.1949686")); // (48 − 40.25) / (80 − 40.25)
    EXPECT_EQ(c[QStringLiteral("Dfm")], QString());
    EXPECT_EQ(c[QStringLiteral("Dqcf")], QStringLiteral("1.2"));
    EXPECT_EQ(c[QStringLiteral("Typ")], QStringLiteral("0.0"));
    // Values the record derives from its curve sit in their columns.
    CallMeasurements copy = withKnee;
    EXPECT_EQ(c[QStringLiteral("Fmidf")], fmt(copy.Fmidf()));
    EXPECT_EQ(c[QStringLiteral("tmidf")], fmt(copy.tmidf()));
    EXPECT_EQ(c[QStringLiteral("Rmidt")], fmt(copy.middleSlope()));
    EXPECT_EQ(c[QStringLiteral("Rmed")], fmt(copy.medSteig()));
    EXPECT_EQ(c[QStringLiteral("Rges")], fmt(copy.avgSteig()));

    // The csv kind: 109 cells, a comma as decimal separator when asked.
    const QString csv = measurementtable::measurementTableText(
        calls, false, QStringLiteral("rec.wav"), QStringLiteral(","));
    const QStringList csvLines = csv.split(u'\n');
    const auto cc = cells(csvLines[0], csvLines[1]);
    // Repeated names would overwrite each other in the map, so this count also shows that the 109
    // names are distinct.
    EXPECT_EQ(cc.size(), 109);
    EXPECT_EQ(cc[QStringLiteral("Dur")], QStringLiteral("5,5"));
    EXPECT_FALSE(cc.contains(QStringLiteral("Fknee")));

    // No call with parameters: the header alone.
    EXPECT_EQ(
        measurementtable::measurementTableText({makeCall(1, std::nullopt)}, true, QString(), kSep),
        measurementtable::headerLine(true));
}

TEST(MeasurementTable, CallTypeColumn)
{
    struct Case {
        std::optional<float> dqcf, dfm;
        std::optional<int> callType;
        const char* typ;
    };
    // A stored type 0 is refined when both dqcf and dfm are present: 1.2 and 1.0 give 2, 1.0 and
    // 0.5 give 1, 0.3 and 1.5 give 3, and two small values leave 0. The stored types 1 and 2 here
    // go through unchanged, and a missing type leaves the cell empty.
    const Case cases[] = {
        {1.2f, 1.0f, 0, "2.0"},
        {1.0f, 0.5f, 0, "1.0"},
        {0.3f, 1.5f, 0, "3.0"},
        {0.3f, 0.3f, 0, "0.0"},
        {0.3f, 0.3f, 2, "2.0"},
        {std::nullopt, 1.5f, 1, "1.0"},
        {0.3f, 0.3f, std::nullopt, ""},
    };
    for (const Case& k : cases) {
        CallMeasurements call = makeCall(1, identValues(1.0f));
        call.dqcf = k.dqcf;
        call.dfm = k.dfm;
        call.callType = k.callType;
        const QStringList lines
            = measurementtable::measurementTableText({call}, true, QString(), kSep).split(u'\n');
        EXPECT_EQ(cells(lines[0], lines[1])[QStringLiteral("Typ")], QString::fromLatin1(k.typ));
        EXPECT_EQ(call.callType, k.callType); // the record is not changed
    }
}

TEST(MacRoman, EveryByteBothWays)
{
    // The characters of 0x80 … 0xFF as the character set defines them; 0xC6 is U+2206 INCREMENT
    // (not U+0394 GREEK DELTA) and 0xF0 is U+F8FF.
    const QString high = QString::fromUtf16(
        u"\u00C4\u00C5\u00C7\u00C9\u00D1\u00D6\u00DC\u00E1\u00E0\u00E2\u00E4\u00E3\u00E5\u00E7\u00E9\u00E8" // 0x80 … 0x8F
        u"\u00EA\u00EB\u00ED\u00EC\u00EE\u00EF\u00F1\u00F3\u00F2\u00F4\u00F6\u00F5\u00FA\u00F9\u00FB\u00FC" // 0x90 … 0x9F
        u"\u2020\u00B0\u00A2\u00A3\u00A7\u2022\u00B6\u00DF\u00AE\u00A9\u2122\u00B4\u00A8\u2260\u00C6\u00D8" // 0xA0 … 0xAF
        u"\u221E\u00B1\u2264\u2265\u00A5\u00B5\u2202\u2211\u220F\u03C0\u222B\u00AA\u00BA\u03A9\u00E6\u00F8" // 0xB0 … 0xBF
        u"\u00BF\u00A1\u00AC\u221A\u0192\u2248\u2206\u00AB\u00BB\u2026\u00A0\u00C0\u00C3\u00D5\u0152\u0153" // 0xC0 … 0xCF
        u"\u2013\u2014\u201C\u201D\u2018\u2019\u00F7\u25CA\u00FF\u0178\u2044\u20AC\u2039\u203A\uFB01\uFB02" // 0xD0 … 0xDF
        u"\u2021\u00B7\u201A\u201E\u2030\u00C2\u00CA\u00C1\u00CB\u00C8\u00CD\u00CE\u00CF\u00CC\u00D3\u00D4" // 0xE0 … 0xEF
        u"\uF8FF\u00D2\u00DA\u00DB\u00D9\u0131\u02C6\u02DC\u00AF\u02D8\u02D9\u02DA\u00B8\u02DD\u02DB\u02C7" // 0xF0 … 0xFF
    );
    // The loop over single bytes indexes this text with b - 0x80, so a wrong length has to end the
    // test here.
    ASSERT_EQ(high.size(), 128);
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Bytes below 0x80 stand for the character of the same number, control characters included;
    // only the upper half needs the list.
    QString expected;
    for (int b = 0; b < 128; ++b)
        expected.append(QChar(char16_t(b)));
    expected += high;

    EXPECT_EQ(macroman::decode(all), expected);
    EXPECT_EQ(macroman::encode(expected), all);
    // The same mapping again byte by byte, so that a failure prints the byte concerned.
    for (int b = 0x80; b < 0x100; ++b) {
        const QByteArray one(1, char(b));
        EXPECT_EQ(macroman::decode(one), QString(high.at(b - 0x80))) << std::hex << b;
        EXPECT_EQ(macroman::encode(high.mid(b - 0x80, 1)), one) << std::hex << b;
    }
    EXPECT_EQ(macroman::decode(QByteArray("\xC6\xF0", 2)), QStringLiteral("\u2206\uF8FF"));

    // Characters outside the set fail and are named; a lookalike does not stand in.
    struct Refused {
        QString text;
        QString named;
    };
    // The character beyond U+FFFF takes two UTF-16 units; the message must name the whole
    // character, not one half of the pair.
    const Refused refused[] = {
        {QStringLiteral("a\u0394b"), QStringLiteral("\u0394")}, // GREEK DELTA, not INCREMENT
        {QStringLiteral("\u00A4"), QStringLiteral("\u00A4")},   // the currency sign the euro replaced
        {QStringLiteral("x\U0001F987"), QStringLiteral("\U0001F987")},
        {QStringLiteral("\u0100"), QStringLiteral("\u0100")},
    };
    for (const Refused& r : refused) {
        QString error;
        EXPECT_FALSE(macroman::encode(r.text, &error)) << r.text.toStdString();
        // The curly quotes are part of the check, so a letter that merely occurs in the wording of
        // the message does not satisfy it.
        EXPECT_TRUE(error.contains(QStringLiteral("“") + r.named + QStringLiteral("”"))) << error.toStdString();
    }
    EXPECT_EQ(macroman::encode(QString()), QByteArray());
}

TEST(MeasurementTable, WritesMacRomanAndFailsCleanly)
{
    // One byte here, but C3 A9 in UTF-8, which makes this letter a good probe for the coding used
    // in the file.
    EXPECT_EQ(macroman::encode(QStringLiteral("é")), QByteArray("\x8E"));
    EXPECT_EQ(macroman::decode(QByteArray("\x8E")), QStringLiteral("é"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.ardilon2"));
    ASSERT_TRUE(measurementtable::writeMeasurementTable(
        {makeCall(1, identValues(1.0f), QStringLiteral("é"))}, true, path,
        QStringLiteral("rec.wav"), kSep));
    // Kept for the comparison after the refused write below.
    const QByteArray before = readBytes(path);
    EXPECT_TRUE(
        before.startsWith(measurementtable::headerLine(true).toLatin1() + "\nrec.wav\t\x8E\t1\t"));
    // 0xC3 would be the first byte of the letter in UTF-8.
    EXPECT_FALSE(before.contains("\xC3"));

    // A character outside Mac OS Roman fails the write with a message; the old table stays.
    QString error;
    // Scale 2 gives other numbers than the table on disk, so even a partly replaced file would
    // differ from the bytes kept above.
    EXPECT_FALSE(measurementtable::writeMeasurementTable(
        {makeCall(1, identValues(2.0f), QStringLiteral("Myotis ćwierć"))}, true, path,
        QStringLiteral("rec.wav"), kSep, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("ć"))) << error.toStdString();
    EXPECT_EQ(readBytes(path), before);

    // An unwritable place (the folder is a file): the same.
    EXPECT_FALSE(measurementtable::writeMeasurementTable({makeCall(1, identValues(1.0f))}, true,
        path + QStringLiteral("/x.ardilon2"), QString(), kSep, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(MeasurementTable, WriteThenReadRoundTrip)
{
    QTemporaryDir dir;
    // The middle call has no parameters, so the second row belongs to the third call.
    const std::vector<CallMeasurements> written {
        makeCall(1, identValues(1.0f)), makeCall(2, std::nullopt), makeCall(3, identValues(3.0f))};
    // Both passes use one path, so the second also replaces an existing table. The reader is not
    // told the separator and has to cope with either.
    for (const char* sep : {".", ","}) {
        const QString path = dir.filePath(QStringLiteral("t.ardilon2"));
        ASSERT_TRUE(measurementtable::writeMeasurementTable(
            written, true, path, QStringLiteral("t.wav"), QString::fromLatin1(sep)));
        // Fresh calls without parameters: whatever they hold afterwards came from the file.
        std::vector<CallMeasurements> calls {
            makeCall(1, std::nullopt), makeCall(2, std::nullopt), makeCall(3, std::nullopt)};
        EXPECT_EQ(measurementtable::readMeasurementTable(path, calls), 2) << sep;
        // Must stop the test on failure, because the parameters are dereferenced below.
        ASSERT_TRUE(calls[0].identData && calls[2].identData) << sep;
        EXPECT_FALSE(calls[1].identData.has_value()) << sep;
        // Written with scale 3: NMod is 3 · 1 + 0.5 = 3.5 and X148 is 2 · 3 = 6. Ruf is 3 because
        // the skipped second call still counts in the numbering.
        const auto& ident = *calls[2].identData;
        EXPECT_EQ(ident.size(), 129);
        EXPECT_EQ(ident.value(QStringLiteral("Ruf")), 3.0f);
        EXPECT_EQ(ident.value(QStringLiteral("NMod")), 3.5f);
        EXPECT_EQ(ident.value(QStringLiteral("X10")), 0.1234568f);
        EXPECT_EQ(ident.value(QStringLiteral("X148")), 6.0f);
        EXPECT_EQ(ident.value(QStringLiteral("Dur")), 5.5f);
        EXPECT_EQ(ident.value(QStringLiteral("Datei")), 0.0f); // text cells read as 0
        EXPECT_EQ(ident.value(QStringLiteral("Efreq")), 40.25f);
    }
}

TEST(MeasurementTable, ReaderRowsAndLines)
{
    QTemporaryDir dir;
    const auto fresh = [](int count) {
        std::vector<CallMeasurements> calls;
        for (int i = 1; i <= count; ++i)
            calls.push_back(makeCall(i, std::nullopt));
        return calls;
    };
    // Two different negative values tell a call without the NMod column (-1) from a call without
    // any parameters (-2).
    const auto nmod = [](const CallMeasurements& c) {
        return c.identData ? c.identData->value(QStringLiteral("NMod"), -1.0f) : -2.0f;
    };

    // CR LF line ends and blank lines: every row still reaches its call.
    auto calls = fresh(3);
    // If the carriage return stayed on the header line, the last column would be called "NMod\r"
    // and the lookups below would give -1.
    const QString crlf = writeBytes(
        dir, QStringLiteral("crlf.ardilon2"), "Ruf\tNMod\r\n1\t10\r\n\r\n2\t20\r\n3\t30\r\n\r\n");
    EXPECT_EQ(measurementtable::readMeasurementTable(crlf, calls), 3);
    EXPECT_EQ(nmod(calls[0]), 10.0f);
    EXPECT_EQ(nmod(calls[1]), 20.0f);
    EXPECT_EQ(nmod(calls[2]), 30.0f);

    // Rows that do not all name a call by "Ruf" (no such column, a number twice) are not matched
    // by their order: the table is left out and the calls keep what they had.
    const QString positional
        = writeBytes(dir, QStringLiteral("pos.ardilon2"), "NMod\tFMod\n1\t2\n");
    // Both rows name call 1, so neither can be preferred.
    const QString dup = writeBytes(dir, QStringLiteral("dup.ardilon2"), "Ruf\tNMod\n1\t5\n1\t6");
    for (const QString& path : {positional, dup}) {
        calls = fresh(2);
        // A marker on the second call shows whether a refused table wipes parameters that were
        // already there.
        calls[1].identData = CallMeasurements::Values {{QStringLiteral("old"), 1.0f}};
        QString unmatched;
        EXPECT_EQ(measurementtable::readMeasurementTable(path, calls, &unmatched), 0);
        EXPECT_FALSE(calls[0].identData.has_value());
        EXPECT_TRUE(calls[1].identData->contains(QStringLiteral("old")));
        EXPECT_TRUE(unmatched.contains(QFileInfo(path).fileName())) << unmatched.toStdString();
    }

    // 14 header names and a row of 20 fields: 14 entries. A short row (missing columns) gives only
    // the cells it has; text and garbage cells read as 0.
    calls = fresh(2);
    // From the fourth cell on, each number in the first row equals its column position, so a shift
    // is easy to see. Cells 15 to 20 have no name above them and are dropped.
    const QString wide = writeBytes(dir, QStringLiteral("wide.ardilon2"),
        "Datei\tArt\tRuf\tDur\tSfreq\tEfreq\tStime\tNMod\tFMod\tFRmin\tRmin\ttRmin\tRlastms\tFlastm"
        "s\n"
        "r.wav\tMyotis\t1\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\t17\t18\t19\t20\n"
        "r.wav\tMyotis\t2\tx");
    EXPECT_EQ(measurementtable::readMeasurementTable(wide, calls), 2);
    EXPECT_EQ(calls[0].identData->size(), 14);
    EXPECT_EQ(calls[0].identData->value(QStringLiteral("Flastms")), 14.0f);
    EXPECT_EQ(calls[0].identData->value(QStringLiteral("Art")), 0.0f);
    EXPECT_EQ(calls[1].identData->size(), 4);
    // The default of -1 separates a stored 0, read from "x", from a key that is absent.
    EXPECT_EQ(calls[1].identData->value(QStringLiteral("Dur"), -1.0f), 0.0f);

    // Nothing to read: missing file, header only, empty file, bytes that are no table.
    const QString headerOnly = writeBytes(dir, QStringLiteral("h.ardilon2"), "Ruf\tNMod\r\n\r\n");
    const QString empty = writeBytes(dir, QStringLiteral("e.ardilon2"), "");
    // The explicit length is needed: as a C string, the three zero bytes would count as empty.
    const QString binary = writeBytes(dir, QStringLiteral("b.ardilon2"), QByteArray("\0\0\0", 3));
    for (const QString& path :
        {dir.filePath(QStringLiteral("none.ardilon2")), headerOnly, empty, binary}) {
        calls = fresh(1);
        // A missing or unusable file counts as no rows read, and the calls stay without
        // parameters.
        EXPECT_EQ(measurementtable::readMeasurementTable(path, calls), 0) << path.toStdString();
        EXPECT_FALSE(calls[0].identData.has_value());
    }
}
