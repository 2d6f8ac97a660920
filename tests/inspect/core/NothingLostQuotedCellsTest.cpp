// Quoted cells of comma- and semicolon-separated tables stay whole in every reader of such tables:
// the viewer's and the reference library's companion tables. Tab-separated tables, among them the
// measurement tables this program writes, read as they always did.

#include "support/TestSupport.h"

#include "calls/MacRoman.h"
#include "calls/MeasurementTable.h"
#include "inspect/core/Ardilon2Table.h"
#include "inspect/core/ReferenceTables.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// As standard strings, which a failure prints readably.
using Texts = std::vector<std::string>;
Texts texts(const QStringList& list)
{
    Texts out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

// Collects the data rows only. Row 0 is the first row below the header, whose names are compared
// separately through headerNames().
std::vector<Texts> rowsOf(const Ardilon2Table& table)
{
    std::vector<Texts> rows;
    for (int r = 0; r < table.rowCount(); ++r)
        rows.push_back(texts(table.rowFields(r)));
    return rows;
}

} // namespace

TEST(NothingLostQuotedCells, TheViewerKeepsQuotedCellsWhole)
{
    const Texts header {"Datei", "Art", "Ruf", "Dur"};
    struct Case {
        const char* what;
        QString text;
        Texts headers;
        std::vector<Texts> rows;
    };
    // A cell counts as quoted when the quote is its first character. Inside it a doubled quote
    // stands for one, so four quotes in a row are a cell holding a single quote, and text after
    // the closing quote is joined on. In the tab table the line break does end the line: the lone
    // piece "x gives no row, and the fifth field of the first row is dropped because the header
    // has four columns.
    const Case cases[] = {
        {"a comma in quotes", "Datei,Art,Ruf,Dur\n\"Abend, 6.wav\",Pip,1,4.5\nb.wav,Pip,2,5.5",
            header, {{"Abend, 6.wav", "Pip", "1", "4.5"}, {"b.wav", "Pip", "2", "5.5"}}},
        {"a line break in quotes", "Datei,Art,Ruf,Dur\n\"Abend\n6.wav\",Pip,1,4.5\nb.wav,Pip,2,5.5",
            header, {{"Abend\n6.wav", "Pip", "1", "4.5"}, {"b.wav", "Pip", "2", "5.5"}}},
        {"CR LF in quotes and at the line ends",
            "Datei,Art,Ruf,Dur\r\n\"Abend\r\n6.wav\",Pip,1,4.5\r\nb.wav,Pip,2,5.5\r\n", header,
            {{"Abend\r\n6.wav", "Pip", "1", "4.5"}, {"b.wav", "Pip", "2", "5.5"}}},
        {"doubled quotes", "Datei,Art,Ruf,Dur\n\"the \"\"loud\"\" one, again\",\"\"\"\",1,4.5",
            header, {{"the \"loud\" one, again", "\"", "1", "4.5"}}},
        {"an empty quoted cell", "Datei,Art,Ruf,Dur\n\"\",Pip,1,4.5", header,
            {{"", "Pip", "1", "4.5"}}},
        {"quoted names in the header", "\"Datei\",\"Art, Gruppe\",Ruf,\"D\nur\"\na,b,1,2",
            {"Datei", "Art, Gruppe", "Ruf", "D\nur"}, {{"a", "b", "1", "2"}}},
        // A stray quote at the end must not make the rest of the table one cell.
        {"an unterminated quote at the end",
            "Datei,Art,Ruf,Dur\n\"Abend.wav,Pip,1,4.5\nb.wav,Pip,2,5.5", header,
            {{"\"Abend.wav", "Pip", "1", "4.5"}, {"b.wav", "Pip", "2", "5.5"}}},
        {"a quote inside an unquoted cell", "Datei,Art,Ruf,Dur\nAb\"end,Pip,1,4.5", header,
            {{"Ab\"end", "Pip", "1", "4.5"}}},
        {"text after the closing quote", "Datei,Art,Ruf,Dur\n\"Abend, 6\".wav,Pip,1,4.5", header,
            {{"Abend, 6.wav", "Pip", "1", "4.5"}}},
        {"a semicolon table", "Datei;Art;Ruf;Dur\n\"Abend; 6.wav\";Pip;1;4,5", header,
            {{"Abend; 6.wav", "Pip", "1", "4,5"}}},
        // Tab-separated tables have no quoting: every character is its own.
        {"a tab table", "Datei\tArt\tRuf\tDur\n\"Abend\t6\"\tPip\t1\t2\n\"x\ny\"\tPip\t2\t3",
            header, {{"\"Abend", "6\"", "Pip", "1"}, {"y\"", "Pip", "2", "3"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ardilon2Table table = ardilon2table::parse(c.text, QStringLiteral("."));
        EXPECT_EQ(texts(table.headerNames()), c.headers);
        EXPECT_EQ(rowsOf(table), c.rows);
    }
}

TEST(NothingLostQuotedCells, QuotedNumbersAreNumbersAndTheAverageCountsEachRowOnce)
{
    // Three lines of text follow the header but make two rows, since the first cell holds both a
    // comma and a line break. The number in quotes must lose its quotes before it can count as a
    // number.
    const Ardilon2Table table = ardilon2table::parse(
        "Datei,Art,Ruf,Dur\n\"a,\nb\",Pip,1,\"4.5\"\nc,Pip,2,5.5", QStringLiteral("."));
    const ardilon2table::NumberFormat format(table.decimalSeparator);
    // An assertion that stops the test, because the lines below read cells of row 0.
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(ardilon2table::cellText(table, format, 0, 3), QStringLiteral("4.5"));
    // (4.5 + 5.5) / 2 = 5, shown without decimals. A row counted twice, or the quoted 4.5 left
    // out, would change the result.
    EXPECT_EQ(ardilon2table::averageText(table, format, 3, QStringLiteral("Average")),
        QStringLiteral("5"));
}

TEST(NothingLostQuotedCells, ReferenceTablesKeepQuotedCellsWhole)
{
    // The Dur values are enough to show a cell cut in the wrong place, because Dur is the last
    // column. If "Abend, 6.wav" were split at its comma, the cells would move one to the right and
    // Dur would read 1 instead of 4.5.
    struct Case {
        const char* what;
        const char* text;
        std::vector<double> durs;
    };
    // In the semicolon table the comma is a decimal sign, so 4,5 is read as 4.5. In the tab table
    // the quoted tab does split the cell, which moves the call number into the Dur column: the
    // expected value there is 1.
    const Case cases[] = {
        {"a comma in quotes", "Datei,Art,Ruf,Dur\n\"Abend, 6.wav\",Pip,1,4.5\nb.wav,Pip,2,5.5",
            {4.5, 5.5}},
        {"a line break in quotes",
            "Datei,Art,Ruf,Dur\r\n\"Abend\r\n6.wav\",Pip,1,4.5\r\nb,Pip,2,5.5\r\n", {4.5, 5.5}},
        {"doubled quotes and a comma", "Datei,Art,Ruf,Dur\n\"x \"\"y\"\", z\",Pip,1,4.5", {4.5}},
        {"quoted header names", "\"Datei\",\"Art\",\"Ruf\",\"Dur\"\nx,Pip,1,\"4.5\"", {4.5}},
        {"an unterminated quote at the end", "Datei,Art,Ruf,Dur\n\"a,Pip,1,4.5\nb,Pip,2,5.5",
            {4.5, 5.5}},
        {"a semicolon table", "Datei;Art;Ruf;Dur\n\"Abend; 6\";Pip;1;4,5", {4.5}},
        // Quotes are characters in a tab table: the line still splits at its tabs.
        {"a tab table", "Datei\tArt\tRuf\tDur\n\"a\tb\"\tPip\t1\t4,5", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto rows = referencetables::parseReferenceCSV(QString::fromLatin1(c.text));
        ASSERT_TRUE(rows.has_value());
        std::vector<double> durs;
        // A row without a Dur value adds -1, which no case expects, so a missing column fails the
        // comparison instead of passing as a plausible number.
        for (const auto& row : *rows)
            durs.push_back(row.value(QStringLiteral("Dur"), -1));
        EXPECT_EQ(durs, c.durs);
    }
}

TEST(NothingLostQuotedCells, ATableThisProgramWroteReadsBackAsWritten)
{
    // Species texts with quotes and the separators of other tables: the measurement table is
    // tab-separated and keeps them as they are.
    std::vector<CallMeasurements> calls;
    // Each text would come back changed if quotes had a meaning here: the first would lose its
    // outer quotes, the second would have its doubled quotes folded into single ones, and the
    // third opens a quote that is not closed.
    const QString species[] = {QStringLiteral("\"Pip, pip\""), QStringLiteral("Myo \"\"x\"; y"),
        QStringLiteral("\"unclosed")};
    for (int n = 0; n < 3; ++n) {
        CallMeasurements::Values values {{QStringLiteral("Start"), 10.0f * float(n)},
            {QStringLiteral("Size"), 4.5f}, {QStringLiteral("SFreq"), 80.0f},
            {QStringLiteral("EFreq"), 40.0f}};
        // NMod differs from call to call (1.5, 3 and 4.5), so values handed to the wrong call are
        // noticed.
        CallMeasurements::Values ident {
            {QStringLiteral("NMod"), 1.5f * float(n + 1)}, {QStringLiteral("X10"), 0.25f}};
        calls.emplace_back(values, n + 1, species[n], 0.0f, 0.0f, ident);
    }
    QTemporaryDir dir;
    // The same calls are written under both extensions, and both files must read back alike. The
    // file names contain a comma and quotes as well.
    for (const char* extension :
        {measurementtable::kCsvExtension, measurementtable::kArdilon2Extension}) {
        SCOPED_TRACE(extension);
        const QString path
            = dir.filePath(QStringLiteral("Abend, \"6\".") + QLatin1String(extension));
        ASSERT_TRUE(measurementtable::writeMeasurementTable(calls, false, path,
            dir.filePath(QStringLiteral("Abend, \"6\".wav")), QStringLiteral(",")));

        // The viewer: every line split at its tabs, as written.
        const QString written = *macroman::decode(testsupport::readBytes(path));
        // A plain split of the written text is the yardstick, independent of the reader under
        // test. It works because the species texts hold no tabs or line breaks.
        const QStringList lines = written.split(u'\n');
        QString error;
        const auto table = ardilon2table::readFile(path, QStringLiteral("."), &error);
        ASSERT_TRUE(table) << error.toStdString();
        EXPECT_EQ(table->columnSeparator, QStringLiteral("\t"));
        EXPECT_EQ(table->headerNames(), lines.front().split(u'\t'));
        // The first line is the header, so there is one row fewer than lines. The test stops here
        // on a mismatch, because the loop below looks up line r + 1 for each row r.
        ASSERT_EQ(table->rowCount(), lines.size() - 1);
        for (int r = 0; r < table->rowCount(); ++r)
            EXPECT_EQ(table->rowFields(r), lines.at(r + 1).split(u'\t')) << r;
        // Column 1 holds the species text. Row 1 belongs to the second call, the one with doubled
        // quotes and a semicolon.
        EXPECT_EQ(table->rowFields(1).at(1), species[1]);

        // The reader beside the calls: every call gets its values back.
        std::vector<CallMeasurements> readBack = calls;
        // The copies start with the values that were written. Clearing them first makes sure that
        // whatever is found afterwards came out of the file.
        for (auto& call : readBack)
            call.identData.reset();
        // The result is 3, one for each call. The calls keep their other values, which leaves the
        // reader something to match the rows against.
        EXPECT_EQ(measurementtable::readMeasurementTable(path, readBack), 3);
        for (size_t i = 0; i < calls.size(); ++i) {
            ASSERT_TRUE(readBack[i].identData);
            EXPECT_FLOAT_EQ(
                readBack[i].identData->value(QStringLiteral("NMod")), 1.5f * float(i + 1));
            EXPECT_FLOAT_EQ(readBack[i].identData->value(QStringLiteral("X10")), 0.25f);
        }
    }
}
