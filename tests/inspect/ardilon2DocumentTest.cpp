// The measurement-table viewer: separators, headers, rows, cells and the Average row, sorting, the
// graph's columns, tables our writer makes, and files that are no table.

#include "InspectTestSupport.h"
#include "support/TestSupport.h"

#include "calls/MeasurementTable.h"
#include "inspect/Ardilon2TableModel.h"
#include "inspect/VRXGraphViewController.h"
#include "inspect/ardilon2Document.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace ardilon2table;

namespace {

// Checks the path from raw text to screen: text is split into a table, a document wraps the table,
// and its model and graph source both read from it. Most tests start from a string and skip the
// file system; those on opening go through real files, where a refusal gives a null document and a
// filled error text. The comma passed here is the locale's decimal separator, used only when the
// text itself does not settle the matter. Sorting replaces the table later, from the event loop,
// so a test has to wait for the model's signal before it reads cells.
Ardilon2Table parseText(const QString& text) { return parse(text, QStringLiteral(",")); }

// Reads through the model with the default display role, so it returns the text a user sees,
// including the -1 put in for unreadable numbers. The Average row is reached with the index just
// past the last table row.
QString shown(const ardilon2Document& doc, int row, int column)
{
    return doc.tableModel()->index(row, column).data().toString();
}

TEST(ardilon2DocumentTest, ColumnSeparatorIsTheMostFrequentInOrderOfPrecedence)
{
    struct Case {
        QString text, expected;
    };
    // Counts decide first: 3 tabs lose to 5 semicolons. On equal counts tab beats semicolon and
    // semicolon beats comma, as with four of each, or one each in "a;b,c". Text with none of them
    // falls back to tab.
    for (const Case& c : {Case{"a\tb\tc\td;e;f;g;h;i", ";"}, Case{"\t\t\t\t;;;;", "\t"}, Case{"abc", "\t"},
             Case{"a,b,c;d", ","}, Case{"a;b,c", ";"}, Case{"", "\t"}})
        EXPECT_EQ(detectColumnSeparator(c.text), c.expected) << c.text.toStdString();
}

TEST(ardilon2DocumentTest, DecimalSeparator)
{
    // The 20 tabs outnumber the 12 commas and so become the column separator. That leaves the
    // commas free to be decimal marks, where 12 beat 10 points.
    const QString tenPointsTwelveCommas = QString("\t").repeated(20) + "\n" + QString(".").repeated(10) + QString(",").repeated(12);
    EXPECT_EQ(parseText(tenPointsTwelveCommas).decimalSeparator, ",");
    EXPECT_EQ(parse("a\tb\n1\t2", ".").decimalSeparator, ".") << "neither: the locale's";
    EXPECT_EQ(parse("a\tb\n1\t2", ",").decimalSeparator, ",");
    // Commas that separate the columns are no decimal point: the numbers read with ".".
    const Ardilon2Table csv = parseText("Datei,Art,Ruf,Dur\nx.wav,Pip,1,4.5\nx.wav,Pip,2,5.5");
    // Commas separate the columns here, so the comma handed in as the locale's choice is passed
    // over too.
    EXPECT_EQ(csv.columnSeparator, ",");
    EXPECT_EQ(csv.decimalSeparator, ".");
    EXPECT_EQ(cellText(csv, NumberFormat(csv.decimalSeparator), 0, 3), "4.5");
}

TEST(ardilon2DocumentTest, HeadersAndRows)
{
    // Empty headers are numbered by how many came before, not by column: the one in the fourth
    // column is Unnamed-2. A trailing tab still opens a last, empty column.
    EXPECT_EQ(parseText("a\t\tb\t").headerNames(), QStringList({"a", "Unnamed-1", "b", "Unnamed-2"}));
    struct Case {
        QString text;
        size_t rows;
    };
    // A final line break adds no row, and both kinds of line ending work. With two or more columns
    // a line of a single field is skipped, but in a one-column table each line counts, even the
    // blank one, hence 3 for "single".
    for (const Case& c : {Case{"h1\th2\nv1\tv2\n", 1}, Case{"h1\th2", 0}, Case{"h1\th2\r\nv1\tv2\r\nw1\tw2\r\n", 2},
             Case{"h1\th2\nalone\nv1\tv2", 1}, Case{"single\nv1\n\nv2", 3}, Case{"", 0}})
        EXPECT_EQ(size_t(parseText(c.text).rowCount()), c.rows) << c.text.toStdString();
    const Ardilon2Table wide = parseText("a\tb\n1\t2\t3\t4");
    EXPECT_EQ(wide.rowFields(0), QStringList({"1", "2"})) << "surplus fields dropped";

    ardilon2Document headerOnly(parseText("h1\th2"));
    // A table without rows gets no Average row either, so there is never an average over nothing.
    EXPECT_EQ(headerOnly.tableModel()->rowCount(), 0);
    ardilon2Document oneRow(parseText("h1\th2\nv1\tv2\n"));
    EXPECT_EQ(oneRow.tableModel()->rowCount(), 2) << "the row and the Average row";
}

TEST(ardilon2DocumentTest, CellsAndAverage)
{
    ardilon2Document doc(parseText("Datei\tArt\tRuf\tDur\tSfreq\n"
                                   "a.wav\tPip\t1\t1.5\t12.500\n"
                                   "a.wav\tPip\t2\t2.5\n"  // short row: Sfreq missing
                                   "a.wav\tPip\t3\tx\t7\n"));
    // The unreadable "x" is shown as -1 but enters the average as 0: (1.5 + 2.5 + 0) / 3 = 1.333.
    // Averaging the shown values would give 1 instead.
    const QStringList dur = {shown(doc, 0, 3), shown(doc, 1, 3), shown(doc, 2, 3), shown(doc, 3, 3)};
    EXPECT_EQ(dur, QStringList({"1.5", "2.5", "-1", "1.333"}));
    // Cells are read as numbers and written anew, so the file's "12.500" loses its trailing zeros.
    EXPECT_EQ(shown(doc, 0, 4), "12.5");
    EXPECT_EQ(shown(doc, 1, 4), "-1") << "a missing cell";
    EXPECT_EQ(shown(doc, 3, 4), "6.5") << "missing counts as 0: (12.5 + 0 + 7) / 3";
    EXPECT_EQ(shown(doc, 3, 0), "Average");
    // A text column has nothing to average and stays blank; only the first column carries the
    // row's title.
    EXPECT_EQ(shown(doc, 3, 1), "");
    EXPECT_EQ(shown(doc, 0, 1), "Pip");
    // Missing and unreadable cells plot at 0.
    EXPECT_EQ(doc.graphSource().pointValue(doc.xyGraph(), 2, 0), 0.0);
    // A coordinate other than 0 or 1 must also give 0.
    EXPECT_EQ(doc.graphSource().pointValue(doc.xyGraph(), 2, 7), 0.0);
}

TEST(ardilon2DocumentTest, NumberFormat)
{
    const NumberFormat point(".");
    const NumberFormat comma(",");
    // The format is held by reference, so both formats have to be declared before the cases and
    // outlive them.
    struct Case {
        const NumberFormat& format;
        QString cell;
        std::optional<double> value;
    };
    // The whole cell must be a plain number in the format's own separator. Surrounding blanks are
    // allowed, but an exponent, a lone minus sign or the other separator gives no value rather
    // than a partly read one.
    for (const Case& c : {Case{point, "1.5", 1.5}, Case{point, "-2", -2.0}, Case{point, "1,5", std::nullopt},
             Case{comma, "1,5", 1.5}, Case{comma, "1.5", std::nullopt}, Case{point, "", std::nullopt},
             Case{point, "1e5", std::nullopt}, Case{point, "-", std::nullopt}, Case{point, " 3 ", 3.0}})
        EXPECT_EQ(c.format.read(c.cell), c.value) << c.cell.toStdString();
    EXPECT_EQ(point.write(12.5), "12.5");
    EXPECT_EQ(point.write(1.0 / 3), "0.333");
    EXPECT_EQ(comma.write(45), "45");
    // Rounding to three decimals leaves zero, which must not keep its minus sign.
    EXPECT_EQ(comma.write(-0.0001), "0");
    EXPECT_EQ(point.write(std::numeric_limits<double>::infinity()), "");
}

TEST(ardilon2DocumentTest, NaturalOrder)
{
    // Runs of digits compare as numbers, 2 before 10, where plain text order would put "call10"
    // first. Leading zeros do not count: 007 is 7 and comes before 8.
    EXPECT_LT(naturalCompare("call2", "call10"), 0);
    EXPECT_LT(naturalCompare("Call2", "call3"), 0);
    EXPECT_EQ(naturalCompare("ABC", "abc"), 0);
    EXPECT_LT(naturalCompare("a", "ab"), 0);
    EXPECT_LT(naturalCompare("x007", "x8"), 0);
    EXPECT_LT(naturalCompare("", "a"), 0) << "missing cells sort as empty";
}

TEST(ardilon2DocumentTest, SortingKeepsTheAverageLastAndFollowsTheGraph)
{
    ardilon2Document doc(parseText("Datei\tArt\tRuf\tDur\n"
                                   "call10\tb\t1\t3\n"
                                   "call2\ta\t2\t1\n"
                                   "call1\n"));  // a line of one field is skipped
    // QSignalSpy::wait() succeeds only for a signal that arrives while it waits, so these checks
    // rely on sort() returning before the sorted table is in place.
    QSignalSpy replaced(doc.tableModel(), &Ardilon2TableModel::tableReplaced);
    doc.tableModel()->sort(0, Qt::AscendingOrder);
    ASSERT_TRUE(replaced.wait(20000));
    EXPECT_EQ(shown(doc, 0, 0), "call2");
    EXPECT_EQ(shown(doc, 1, 0), "call10");
    EXPECT_EQ(shown(doc, 2, 0), "Average");
    // x reads Dur, and the row of call2, now first, holds 1 there; before sorting, index 0 was
    // call10 with 3.
    EXPECT_EQ(doc.graphSource().pointValue(doc.xyGraph(), 0, 0), 1.0) << "the graph reads the sorted rows";
    doc.tableModel()->sort(0, Qt::DescendingOrder);
    ASSERT_TRUE(replaced.wait(20000));
    EXPECT_EQ(shown(doc, 0, 0), "call10");
}

TEST(ardilon2DocumentTest, PopupsStartOnDurAndEfreqAndSwitchTheGraph)
{
    QTemporaryDir dir;
    std::vector<CallMeasurements> calls;
    // Call n has a size of 4 + n and an end frequency of 40 + n, so point index 1, which is call
    // 2, must plot at 6 and 42. The size is what the table lists under Dur.
    for (int n = 1; n <= 3; ++n)
        calls.emplace_back(CallMeasurements::Values{{"Start", 10.0f * n}, {"Size", 4.0f + n},
                               {"SFreq", 60.0f}, {"EFreq", 40.0f + n}},
            n, QStringLiteral("Pipistrellus é"), 0.9f, 45.0f, CallMeasurements::Values{{"FMod", 42.0f}});
    const QString path = dir.filePath("Aufnahme-é.ardilon2");
    // Written with a decimal comma, which the reader has to find again from the text alone. The
    // accented letters in name and species check the encoding on the way out and back.
    ASSERT_TRUE(measurementtable::writeMeasurementTable(calls, false, path, "/x/Aufnahme-é.wav", ","));
    QString error;
    auto doc = ardilon2Document::open(path, &error);
    ASSERT_TRUE(doc) << error.toStdString();
    EXPECT_EQ(doc->table()->decimalSeparator, ",");
    EXPECT_EQ(shown(*doc, 0, 0), "Aufnahme-é.wav");
    EXPECT_EQ(shown(*doc, 0, 1), "Pipistrellus é");
    EXPECT_EQ(doc->xAxisPopup()->currentText(), "Dur");
    EXPECT_EQ(doc->yAxisPopup()->currentText(), "Efreq");
    EXPECT_EQ(doc->graphSource().pointValue(doc->xyGraph(), 1, 0), 6.0);
    EXPECT_EQ(doc->graphSource().pointValue(doc->xyGraph(), 1, 1), 42.0);
    // Choosing an entry is enough to switch the graph's column; the next read already gives the
    // start frequency, 60 for all calls.
    doc->yAxisPopup()->setCurrentIndex(1);  // Sfreq
    EXPECT_EQ(doc->graphSource().pointValue(doc->xyGraph(), 1, 1), 60.0);

    // The button names the page a click leads to, not the one on show.
    EXPECT_EQ(doc->displayButton()->text(), "Graphs");
    QTest::mouseClick(doc->displayButton(), Qt::LeftButton);
    EXPECT_EQ(doc->tabDisplay()->currentIndex(), 1);
    EXPECT_EQ(doc->displayButton()->text(), "Table");
    QTest::mouseClick(doc->displayButton(), Qt::LeftButton);
    EXPECT_EQ(doc->tabDisplay()->currentIndex(), 0);
    EXPECT_EQ(testsupport::readBytes(path).size(), QFileInfo(path).size()) << "the file is left as it was";
}

TEST(ardilon2DocumentTest, EveryColumnFitsItsHeaderWithinItsLimits)
{
    // Short and long headers; the first column has limits of its own (100 … 300, others 50 … 200).
    const QString longName(60, QLatin1Char('W'));
    ardilon2Document doc(parseText(QStringLiteral("File,Stime,Species,Fmean,%1\na.wav,1,P,2,3\n").arg(longName)),
        QStringLiteral("t.csv"));
    doc.show();
    QHeaderView* header = doc.dataTable()->horizontalHeader();
    // The widths are set with room for the sort mark that shows after the first click.
    header->setSortIndicatorShown(true);
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        const int width = doc.dataTable()->columnWidth(c);
        EXPECT_GE(width, c == 0 ? 100 : 50);
        // The last column is left out because its 60 letters need more than the 200 allowed, so
        // its header is cut.
        if (c < 4)
            EXPECT_GE(width, header->sectionSizeHint(c)) << "the header is cut off";
    }
    EXPECT_EQ(doc.dataTable()->columnWidth(4), 200) << "a long header stops at the largest width";
}

TEST(ardilon2DocumentTest, FilesThatAreNoTable)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool opens;
        int rows;
    };
    // Builds 5001 columns, "a" and c0 to c4999, and one row with just as many fields.
    QByteArray manyColumns = "a";
    for (int i = 0; i < 5000; ++i)
        manyColumns += "\tc" + QByteArray::number(i);
    manyColumns += "\n" + QByteArray("1\t").repeated(5000) + "1";
    // Row counts include the Average row: "a\nb\nc" is a header and two rows, so 3. The binary
    // bytes need their length given, since a C string would end at the leading zero byte.
    for (const Case& c : {Case{"empty", "", true, 0}, Case{"binary", QByteArray("\x00\x01\x02RIFF", 7), false, 0},
             Case{"header only", "Datei\tArt", true, 0}, Case{"one field per line", "a\nb\nc", true, 3},
             Case{"many columns", manyColumns, true, 2}, Case{"mac roman", "a\tb\n\x8e\t1", true, 2}}) {
        const QString path = testsupport::writeBytes(dir, QString::fromLatin1(c.name), c.bytes);
        QString error;
        auto doc = ardilon2Document::open(path, &error);
        EXPECT_EQ(bool(doc), c.opens) << c.name;
        // Error text and document exclude each other: a refusal must explain itself, and a success
        // must leave the text empty.
        EXPECT_EQ(error.isEmpty(), c.opens) << c.name;
        if (doc) {
            EXPECT_EQ(doc->tableModel()->rowCount(), c.rows) << c.name;
        }
    }
    // A lone 0x8E cannot start a UTF-8 character, so the text is decoded a second way instead of
    // being refused.
    EXPECT_EQ(decodeText("\x8e"), QString::fromUtf8("é")) << "not UTF-8: Mac OS Roman";

    // A file over 64 MB is refused before it is read.
    const QString big = dir.filePath("big.csv");
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte past the limit is the smallest size refused. Resizing sets the length without the
    // test having to build 64 MB of content.
    ASSERT_TRUE(file.resize(kMaxFileBytes + 1));
    file.close();
    QString error;
    EXPECT_FALSE(ardilon2Document::open(big, &error));
    EXPECT_TRUE(error.contains("64 MB"));
    EXPECT_FALSE(ardilon2Document::open(dir.filePath("missing.csv"), &error));
}

TEST(ardilon2DocumentTest, GraphPicture)
{
    QString text = "Datei\tArt\tRuf\tDur\tSfreq\tEfreq\n";
    // The cycles of 50 and 17 steps meet again only after 850 rows, so all 200 dots have different
    // places. Durations run from 2 to 9.35 and stay inside the x range of 0 to 10 set below.
    for (int i = 0; i < 200; ++i)
        text += QString("a.wav\tPip\t%1\t%2\t%3\t%4\n").arg(i + 1).arg(2 + (i % 50) * 0.15).arg(70 - i % 30).arg(40 + (i % 17) * 0.7);
    ardilon2Document doc(parseText(text), "Table");
    doc.graphViewController()->setXRange({0, 10});
    doc.resize(720, 480);
    doc.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&doc, 10000));
    inspecttest::saveScreenshot(doc.grab().toImage(), "table-viewer-table.png");
    // Turns to the graph page; queued work must run before the grab, or the picture could lack
    // drawing still waiting.
    doc.toggleDisplay();
    testsupport::processQueued();
    const QImage image = doc.grab().toImage();
    inspecttest::saveScreenshot(image, "table-viewer.png");
    // Grey dots inside the plot.
    const QImage plot = doc.graphViewController()->renderImage();
    // Only pixels of exactly this grey count, so dot edges blended with the background are left
    // out, and the threshold stays far below 200 whole dots.
    int grey = 0;
    for (int y = 0; y < plot.height(); ++y)
        for (int x = 0; x < plot.width(); ++x)
            if (plot.pixelColor(x, y) == QColor(142, 142, 147))
                ++grey;
    EXPECT_GT(grey, 50);
}

} // namespace

TEST(FailureMessages, TableViewerRefusalsNameTheFile)
{
    QTemporaryDir dir;
    const QString binary = testsupport::writeBytes(dir, "Abend 3.ardilon2", QByteArray("\x00\x01RIFF", 6));
    const QString big = dir.filePath("Abend 4.csv");
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(kMaxFileBytes + 1));
    file.close();
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {binary, "The measurement table “Abend 3.ardilon2” could not be opened. The file is not a text table."},
        {big, "The measurement table “Abend 4.csv” could not be opened. The table is too large to open (over 64 MB)."},
        {dir.filePath("Abend 5.csv"), "The measurement table “Abend 5.csv” could not be opened. The file could not be read: "},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(ardilon2Document::open(c.path, &error));
        // Compared by its beginning because the last message goes on after the colon with a reason
        // that this test leaves open. Each message must name the file without its folder.
        EXPECT_TRUE(error.startsWith(c.message)) << error.toStdString();
    }
}
