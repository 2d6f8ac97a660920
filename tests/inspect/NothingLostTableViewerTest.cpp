// Wide and long measurement tables open in a window that shows at once behind a progress sheet
// while the table is read; then every value is where it belongs, the last column of a wide table as
// readable as the first. A cell or a column name of megabytes shows its start, and the views are
// handed no more of it. A large file that turns out to be no table is named and its window goes.
#include "support/TestSupport.h"

#include "framework/ProgressController.h"
#include "inspect/Ardilon2TableModel.h"
#include "inspect/InspectActions.h"
#include "inspect/ardilon2Document.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

ardilon2Document* shownTable(const QString& path)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* table = qobject_cast<ardilon2Document*>(top); table && table->isVisible() && table->filePath() == path)
            return table;
    return nullptr;
}

QString shown(const ardilon2Document& doc, int row, int column)
{
    return doc.tableModel()->index(row, column).data().toString();
}

// Opens `path` as the open command does and checks that its window shows behind the sheet, then
// waits until the table is read.
ardilon2Document* openBehindASheet(const QString& path)
{
    QString error;
    EXPECT_TRUE(inspectactions::openMeasurementTable(path, &error)) << error.toStdString();
    ardilon2Document* doc = shownTable(path);
    if (!doc)
        return nullptr;
    EXPECT_TRUE(doc->progressSheet() && doc->progressSheet()->isVisible()) << "no sheet while reading";
    EXPECT_TRUE(QTest::qWaitFor([doc] { return !doc->isReading(); }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([doc] { return !doc->progressSheet(); }, 10000)) << "the sheet stays";
    return doc;
}

void closeAndWait(ardilon2Document* doc)
{
    QPointer<QWidget> closing(doc);
    doc->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, 10000));
}

} // namespace

TEST(NothingLostTableViewer, AWideTableShowsItsFirstAndLastColumns)
{
    constexpr int kColumns = 300000;
    QTemporaryDir dir;
    QByteArray text;
    text.reserve(kColumns * 16);
    for (int c = 0; c < kColumns; ++c)
        text += (c ? "\tc" : "c") + QByteArray::number(c);
    for (int r = 1; r <= 2; ++r) {
        text += '\n';
        for (int c = 0; c < kColumns; ++c)
            text += (c ? "\t" : "") + QByteArray::number(r * 10 + c % 7);
    }
    const QString path = testsupport::writeBytes(dir, QStringLiteral("wide.csv"), text);
    ardilon2Document* doc = openBehindASheet(path);
    ASSERT_NE(doc, nullptr);
    Ardilon2TableModel* model = doc->tableModel();
    ASSERT_EQ(model->columnCount(), kColumns);
    ASSERT_EQ(model->rowCount(), 3);
    const int last = kColumns - 1;
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("c0"));
    EXPECT_EQ(model->headerData(last, Qt::Horizontal).toString(), QStringLiteral("c299999"));
    EXPECT_EQ(shown(*doc, 0, 0), QStringLiteral("10"));
    EXPECT_EQ(shown(*doc, 0, last), QStringLiteral("10")); // 299 999 % 7 = 0
    EXPECT_EQ(shown(*doc, 1, last - 1), QStringLiteral("26"));
    EXPECT_EQ(shown(*doc, 2, last), QStringLiteral("15")) << "the Average row";

    // Scrolled to the end, the last column is on screen and as wide as its name needs.
    QTableView* view = doc->dataTable();
    QHeaderView* header = view->horizontalHeader();
    view->scrollTo(model->index(0, last));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->visualRect(model->index(0, last)).intersects(view->viewport()->rect()); }, 10000));
    EXPECT_GE(view->columnWidth(last), header->sectionSizeHint(last));
    EXPECT_GE(view->columnWidth(0), header->sectionSizeHint(0));
    EXPECT_EQ(doc->xAxisPopup()->count(), kColumns - 3);
    EXPECT_EQ(doc->yAxisPopup()->currentText(), QStringLiteral("c5"));
    closeAndWait(doc);
}

TEST(NothingLostTableViewer, ALongTableShowsEveryRowAndTheAverage)
{
    constexpr int kRows = 200000;
    QTemporaryDir dir;
    QByteArray text = "Datei\tArt\tRuf\tDur";
    for (int r = 1; r <= kRows; ++r)
        text += "\nn.wav\tPip\t" + QByteArray::number(r) + "\t" + QByteArray::number(r % 2 ? 1 : 3);
    const QString path = testsupport::writeBytes(dir, QStringLiteral("long.ardilon2"), text);
    ardilon2Document* doc = openBehindASheet(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->tableModel()->rowCount(), kRows + 1);
    EXPECT_EQ(shown(*doc, 0, 2), QStringLiteral("1"));
    EXPECT_EQ(shown(*doc, kRows - 1, 2), QStringLiteral("200000"));
    EXPECT_EQ(shown(*doc, kRows - 1, 3), QStringLiteral("3"));
    EXPECT_EQ(shown(*doc, kRows, 3), QStringLiteral("2")) << "the Average row";
    EXPECT_EQ(doc->graphSource().numberOfPoints(nullptr), kRows);
    closeAndWait(doc);
}

TEST(NothingLostTableViewer, AHugeCellShowsItsStartAndTheViewsGetNoMoreOfIt)
{
    // A few megabytes in the first cell, a text column the view shows as it is, and in the name
    // of a number column, which the axis pop-ups list too.
    constexpr int kCellChars = 4 << 20;
    constexpr int kNameChars = 1 << 20;
    QByteArray text = "Datei,Art,Ruf,Dur,";
    text += "Name " + QByteArray(kNameChars - 5, 'n');
    text += "\n\"Abend, " + QByteArray(kCellChars - 7, 'x') + "\",Pip,1,4.5,1\nb.wav,Pip,2,5.5,2";
    QTemporaryDir dir;
    const QString path = testsupport::writeBytes(dir, QStringLiteral("huge cell.csv"), text);
    ardilon2Document* doc = openBehindASheet(path);
    ASSERT_NE(doc, nullptr);
    Ardilon2TableModel* model = doc->tableModel();
    ASSERT_EQ(model->rowCount(), 3);
    ASSERT_EQ(model->columnCount(), 5);
    EXPECT_EQ(model->table()->field(0, 0).size(), kCellChars) << "the table keeps the whole cell";

    const QString cell = shown(*doc, 0, 0);
    EXPECT_TRUE(cell.startsWith(QStringLiteral("Abend, xxxx"))) << cell.left(20).toStdString();
    EXPECT_TRUE(cell.endsWith(QStringLiteral("…")));
    EXPECT_LE(cell.size(), ardilon2table::kShownCharacters + 1);
    const QString name = model->headerData(4, Qt::Horizontal).toString();
    EXPECT_TRUE(name.startsWith(QStringLiteral("Name nnn")));
    EXPECT_LE(name.size(), ardilon2table::kShownCharacters + 1);
    ASSERT_EQ(doc->xAxisPopup()->count(), 2);
    EXPECT_LE(doc->xAxisPopup()->itemText(1).size(), ardilon2table::kShownCharacters + 1);
    EXPECT_EQ(shown(*doc, 1, 0), QStringLiteral("b.wav"));
    EXPECT_EQ(shown(*doc, 0, 3), QStringLiteral("4.5"));
    EXPECT_EQ(shown(*doc, 2, 3), QStringLiteral("5")) << "the Average row";

    // The window draws the cells it shows; each column stays within its width limits.
    QTableView* view = doc->dataTable();
    EXPECT_FALSE(view->viewport()->grab().isNull());
    EXPECT_LE(view->columnWidth(0), 300);
    EXPECT_LE(view->columnWidth(4), 200);
    closeAndWait(doc);
}

TEST(NothingLostTableViewer, ALargeFileThatIsNoTableIsNamedAndItsWindowGoes)
{
    QTemporaryDir dir;
    QByteArray bytes(int(ardilon2Document::kBackgroundBytes) + 10, 'a');
    bytes[100] = '\0';
    const QString path = testsupport::writeBytes(dir, QStringLiteral("Abend 6.csv"), bytes);
    QString error;
    ASSERT_TRUE(inspectactions::openMeasurementTable(path, &error));
    QPointer<ardilon2Document> doc = shownTable(path);
    ASSERT_TRUE(doc);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        box = doc ? doc->findChild<QMessageBox*>() : nullptr;
        return box && box->isVisible();
    }, 60000));
    EXPECT_EQ(box->text(),
        QStringLiteral("The measurement table “Abend 6.csv” could not be opened. The file is not a text table."));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !doc || !doc->isVisible(); }, 10000));
}
