// The call generator sheet: its texts and controls following the design, the time base, design
// files (saved, read back, refused when malformed or unwritable) and the tracing template.
#include "CallGeneratorTestSupport.h"

#include "sound/PlistCodec.h"
#include "tools/core/CallDesignFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using callgentest::OpenGenerator;

namespace {

QColor textColour(const QLineEdit* field)
{
    return field->palette().color(QPalette::Text);
}

// Qt emits activated() for a user's choice but not for setCurrentIndex(), so the helper emits it
// itself. The index is set first, so a slot that reads the pop-up finds the new item.
void chooseTimeBase(OpenGenerator& g, int index)
{
    g.sheet->timeBasePopup()->setCurrentIndex(index);
    emit g.sheet->timeBasePopup()->activated(index);
}

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// with content that is not empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves this helper but not the calling test. The file is closed when the
// function returns, so the bytes can be read back at once.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Wraps the body in a property list without checking it, which lets the tests build malformed
// designs as well.
QByteArray xmlArrays(const QString& body)
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">%1</plist>")
        .arg(body)
        .toUtf8();
}

} // namespace

TEST(CallGeneratorSheetTexts, ControlsWriteTheDesignSettings)
{
    OpenGenerator g;
    g.place({60, 150}, {540, 60});
    // A widget gets the application's focus only in the active window, and the key presses below
    // depend on that focus.
    QApplication::setActiveWindow(g.sheet.get());
    // Checks that the control really took the focus before any key is sent, and returns the widget
    // that will receive the keys.
    auto focusOn = [&](QWidget* control) {
        control->setFocus();
        EXPECT_EQ(QApplication::focusWidget(), control);
        return QApplication::focusWidget();
    };
    QWidget* field = focusOn(g.sheet->amplitudeField());
    // Selects the old text, so the typed digits replace it instead of being added to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("070"));
    EXPECT_EQ(g.model().settings().amplitude, 70.0f);
    EXPECT_EQ(g.sheet->amplitudeField()->text(), QStringLiteral("070")) << "the typed text stays";
    // Removes the last digit of "070", leaving "07", which is read as 7. The model follows the
    // text at each edit, without Return or a change of focus.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(g.model().settings().amplitude, 7.0f);

    // One step down from the first item selects index 1.
    QTest::keyClick(focusOn(g.sheet->amplitudePopup()), Qt::Key_Down);
    EXPECT_EQ(g.model().settings().envelopeIndex, 1);
    QTest::keyClick(focusOn(g.sheet->overwriteSelection()), Qt::Key_Space);
    EXPECT_TRUE(g.model().settings().overwrite);

    // A design set in the model shows in the controls.
    CallDesignSettings s = g.model().settings();
    // The opposite direction: these values differ from what the controls hold, so a control that
    // does not follow the model shows up.
    s.amplitude = 55;
    s.envelopeIndex = 3;
    s.overwrite = false;
    g.model().setSettings(s);
    EXPECT_EQ(g.sheet->amplitudeField()->text(), QStringLiteral("55"));
    EXPECT_EQ(g.sheet->amplitudePopup()->currentIndex(), 3);
    EXPECT_FALSE(g.sheet->overwriteSelection()->isChecked());
}

TEST(CallGeneratorSheetTexts, StartEndDurationAndTimeBase)
{
    OpenGenerator g;
    // Without a design there is nothing to insert.
    EXPECT_FALSE(g.sheet->generateInsertButton()->isEnabled());
    g.click(Qt::LeftButton, {60, 150});
    // The view has 6 points per ms at time base 100 and 3 points per kHz: 60 / 6 = 10 ms and 150 /
    // 3 = 50 kHz.
    EXPECT_EQ(g.sheet->startFrequencyField()->text(), QStringLiteral("10.0ms - 50.0kHz"));
    // A duration needs both ends, so a start alone leaves the field empty and the point pop-up
    // disabled.
    EXPECT_TRUE(g.sheet->durationField()->text().isEmpty());
    EXPECT_FALSE(g.sheet->addPointPopup()->isEnabled());
    g.click(Qt::RightButton, {300, 90});
    EXPECT_EQ(g.sheet->endFrequencyField()->text(), QStringLiteral("50.0ms - 30.0kHz"));
    // The end lies at 300 / 6 = 50 ms, and 50 - 10 = 40 ms.
    EXPECT_EQ(g.sheet->durationField()->text(), QStringLiteral("40.0"));
    for (QWidget* w : {static_cast<QWidget*>(g.sheet->addPointPopup()),
             static_cast<QWidget*>(g.sheet->saveCallsButton()),
             static_cast<QWidget*>(g.sheet->generateClipboardButton()),
             static_cast<QWidget*>(g.sheet->generateInsertButton())})
        EXPECT_TRUE(w->isEnabled());

    // Time base 50: the duration changes at once, the start text keeps its old time.
    chooseTimeBase(g, 1);
    EXPECT_EQ(g.model().timeBase(), 50);
    // The markers stay where they are while a millisecond becomes 12 points wide, so the 240
    // points between them now stand for 20 ms.
    EXPECT_EQ(g.sheet->durationField()->text(), QStringLiteral("20.0"));
    EXPECT_EQ(g.sheet->startFrequencyField()->text(), QStringLiteral("10.0ms - 50.0kHz"));

    // Titles that are not a plain number above 0 leave the time base.
    for (const char* title : {"100 ms", " 100", "0", "-20", "fast"}) {
        // Rewrites the title of the last item and chooses it again. Even a leading space makes the
        // title unusable, and the 50 set before must survive all of these.
        g.sheet->timeBasePopup()->setItemText(3, QString::fromLatin1(title));
        chooseTimeBase(g, 3);
        EXPECT_EQ(g.model().timeBase(), 50) << title;
    }
    g.sheet->timeBasePopup()->setItemText(3, QStringLiteral("100"));
    chooseTimeBase(g, 3);
    // The same item works once its title is a plain number, so the refusals above came from the
    // titles and not from the item.
    EXPECT_EQ(g.model().timeBase(), 100);

    // Clearing empties the texts and disables the design controls.
    g.sheet->clearCall();
    EXPECT_TRUE(g.sheet->startFrequencyField()->text().isEmpty());
    EXPECT_TRUE(g.sheet->durationField()->text().isEmpty());
    EXPECT_FALSE(g.sheet->generateInsertButton()->isEnabled());
    EXPECT_TRUE(g.view().startMarker()->isHidden());
}

TEST(CallGeneratorSheetTexts, DurationColourFollowsTheShownValue)
{
    struct Case {
        // The intended distance between the markers; the colour must follow the rounded text, not
        // this value. Thus 3.96 shows as 4.0 and is not red, while 3.94 shows as 3.9 and is red.
        double ms;
        const char* text;
        bool red;
    };
    const Case cases[]
        = {{3.96, "4.0", false}, {3.94, "3.9", true}, {4.0, "4.0", false}, {0, "0.0", true}};
    for (const Case& c : cases) {
        OpenGenerator g;
        // Placed directly because the mouse helpers round to whole points: ends at 33.76 and 33.64
        // would both become 34, that is 4.0 ms, and the two cases could not be told apart.
        g.view().placeEndMarker(QPointF(10 + c.ms * 6, 100)); // 6 points per ms at time base 100
        g.view().placeStartMarker(QPointF(10, 100));
        EXPECT_EQ(g.sheet->durationField()->text(), QString::fromLatin1(c.text)) << c.ms;
        EXPECT_EQ(textColour(g.sheet->durationField()) == QColor(Qt::red), c.red) << c.ms;
    }
}

TEST(CallGeneratorSheetTexts, SelectedPointLetter)
{
    struct Case {
        // The pop-up's item number is also the kind of point: 1 linear, 2 quadratic, 3 cubic.
        int item;
        const char* text;
    };
    const Case cases[]
        = {{1, "L 40.0ms - 35.0kHz"}, {2, "Q 40.0ms - 35.0kHz"}, {3, "C 40.0ms - 35.0kHz"}};
    for (const Case& c : cases) {
        OpenGenerator g;
        // The new point goes halfway between the ends, at (240, 105), which reads as 240 / 6 = 40
        // ms and 105 / 3 = 35 kHz.
        g.place({0, 150}, {480, 60});
        emit g.sheet->addPointPopup()->activated(c.item);
        EXPECT_EQ(g.sheet->selectedMarkerField()->text(), QString::fromLatin1(c.text));
        EXPECT_TRUE(g.sheet->removePointButton()->isEnabled());
        // The pop-up goes back to its title item after adding a point.
        EXPECT_EQ(g.sheet->addPointPopup()->currentIndex(), 0);
    }
    OpenGenerator g;
    g.place({0, 150}, {480, 60});
    emit g.sheet->addPointPopup()->activated(0); // the title item adds nothing
    // With no points added the model has no list at all, rather than an empty one.
    EXPECT_FALSE(g.model().controlPoints());
}

TEST(CallGeneratorSheetFiles, SavedDesignReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("batcall.calldesign"));
    {
        // The saving sheet is destroyed at the end of this block, so what the second sheet shows
        // can come from the file alone.
        OpenGenerator g;
        g.place({60, 150}, {540, 60});
        // The quadratic point lands midway between the ends; the cubic one added next lands midway
        // between that point and the end.
        g.model().addControlPoint(2);
        g.model().addControlPoint(3);
        g.sheet->amplitudeField()->setText(QStringLiteral("70"));
        g.sheet->amplitudePopup()->setCurrentIndex(4);
        chooseTimeBase(g, 3);
        ASSERT_TRUE(g.sheet->saveCallDesignTo(path));
        const auto arrays = calldesignfile::decodeArrays(readAll(path));
        ASSERT_TRUE(arrays);
        // Five entries: the start, the two points, the end and the settings.
        ASSERT_EQ(arrays->size(), 5u);
        // A quadratic point takes five numbers: its kind, its position and one control point. A
        // cubic point has a second control point and so takes seven.
        EXPECT_EQ(arrays->at(1).size(), 5u);
        EXPECT_EQ(arrays->at(2).size(), 7u);
        // The settings come last, in the order amplitude, envelope item, time base and time base
        // item.
        EXPECT_EQ(arrays->back(), (std::vector<float> {70, 4, 200, 3}));
        EXPECT_TRUE(readAll(path).contains("<real>"));
    }
    OpenGenerator g;
    ASSERT_TRUE(g.sheet->loadCallDesignFrom(path));
    EXPECT_EQ(g.beepCount(), 0);
    // Positions are stored as view points, so they come back unchanged although the time base is
    // 200.
    EXPECT_EQ(g.model().callStart(), QPointF(60, 150));
    EXPECT_EQ(g.model().callEnd(), QPointF(540, 60));
    ASSERT_EQ(g.model().controlPoints()->size(), 2u);
    const callMarker& q = g.model().controlPoints()->at(0);
    const callMarker& c = g.model().controlPoints()->at(1);
    EXPECT_EQ(q.type, MarkerType::quadratic);
    // The midpoint of start and end: (60 + 540) / 2 = 300 and (150 + 60) / 2 = 105.
    EXPECT_EQ(*q.pos, QPointF(300, 105));
    // The control point sits 10 points left of and below its own point.
    EXPECT_EQ(q.controlPoints, (std::vector<QPointF> {{290, 95}}));
    EXPECT_EQ(c.type, MarkerType::cubic);
    // Midway from (300, 105) to (540, 60). Its two control points lie 10 points to either side in
    // both directions.
    EXPECT_EQ(*c.pos, QPointF(420, 82.5));
    EXPECT_EQ(c.controlPoints, (std::vector<QPointF> {{410, 72.5}, {430, 92.5}}));
    // The last point is the selected one after loading.
    EXPECT_EQ(g.model().indexOfSelectedControlPoint(), 1);
    EXPECT_EQ(g.sheet->amplitudeField()->text(), QStringLiteral("70"));
    EXPECT_EQ(g.model().settings().amplitude, 70.0f);
    EXPECT_EQ(g.model().settings().envelopeIndex, 4);
    EXPECT_EQ(g.model().timeBase(), 200);
    EXPECT_EQ(g.model().settings().timeBaseIndex, 3);
    EXPECT_EQ(g.view().markerLayerContainer().size(), 2u);
    // At time base 200 a millisecond is 3 points wide, so 420 / 3 = 140 ms; the frequency scale is
    // unaffected, so 82.5 / 3 = 27.5 kHz.
    EXPECT_EQ(g.sheet->selectedMarkerField()->text(), QStringLiteral("C 140.0ms - 27.5kHz"));
}

TEST(CallGeneratorSheetFiles, MalformedFilesChangeNothing)
{
    // A valid settings entry. With the valid start and end below it lets a case be wrong in a
    // single place, so that the refusal can be traced to it.
    const QString s = QStringLiteral(
        "<array><real>100</real><real>0</real><real>100</real><real>2</real></array>");
    const QString start = QStringLiteral("<array><real>10</real><real>20</real></array>");
    const QString end = QStringLiteral("<array><real>200</real><real>30</real></array>");
    // Puts the middle entry between start and end, the order a saved design has. Without settings
    // of its own a case gets the valid ones, and an empty middle stands for a design without
    // points.
    auto design = [&](const QString& middle, const QString& settings = QString()) {
        return xmlArrays(QStringLiteral("<array>%1%2%3%4</array>")
                             .arg(start, middle, end, settings.isEmpty() ? s : settings));
    };
    // Takes texts rather than numbers, so that "nan" and "1.5" can be written just as they would
    // stand in a file.
    auto settings = [](const char* a, const char* b, const char* c, const char* d) {
        return QStringLiteral(
            "<array><real>%1</real><real>%2</real><real>%3</real><real>%4</real></array>")
            .arg(QLatin1String(a), QLatin1String(b), QLatin1String(c), QLatin1String(d));
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"no property list", QByteArray("not a design at all")},
        {"empty file", QByteArray()},
        {"root is a dictionary",
            xmlArrays(QStringLiteral("<dict><key>a</key><real>1</real></dict>"))},
        {"one entry", xmlArrays(QStringLiteral("<array>%1</array>").arg(s))},
        {"an entry is no array", design(QStringLiteral("<real>1</real>"))},
        {"a string among the numbers",
            design(
                QStringLiteral("<array><real>1</real><string>5</string><real>5</real></array>"))},
        {"a Boolean among the numbers",
            design(QStringLiteral("<array><real>1</real><true/><real>5</real></array>"))},
        {"short start",
            xmlArrays(
                QStringLiteral("<array><array><real>10</real></array>%1%2</array>").arg(end, s))},
        {"short end",
            xmlArrays(
                QStringLiteral("<array>%1<array><real>10</real></array>%2</array>").arg(start, s))},
        {"short linear", design(QStringLiteral("<array><real>1</real><real>50</real></array>"))},
        {"short quadratic",
            design(QStringLiteral(
                "<array><real>2</real><real>50</real><real>50</real><real>40</real></array>"))},
        {"short cubic",
            design(QStringLiteral("<array><real>3</real><real>50</real><real>50</real><real>40</"
                                  "real><real>40</real><real>60</real></array>"))},
        {"point without kind", design(QStringLiteral("<array/>"))},
        {"short settings",
            design(QString(),
                QStringLiteral("<array><real>100</real><real>0</real><real>100</real></array>"))},
        {"time base 0", design(QString(), settings("100", "0", "0", "2"))},
        {"negative time base", design(QString(), settings("100", "0", "-5", "2"))},
        {"not finite", design(QString(), settings("100", "0", "nan", "2"))},
        {"infinite position",
            design(QStringLiteral("<array><real>1</real><real>inf</real><real>5</real></array>"))},
        {"envelope outside its pop-up", design(QString(), settings("100", "6", "100", "2"))},
        {"envelope not whole", design(QString(), settings("100", "1.5", "100", "2"))},
        {"time base item outside its pop-up", design(QString(), settings("100", "0", "100", "4"))},
        {"negative time base item", design(QString(), settings("100", "0", "100", "-1"))},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        OpenGenerator g;
        // The sheet holds a full design with a point and a time base other than the default, so
        // that a file taken over in part would show.
        g.place({100, 150}, {500, 60});
        g.model().addControlPoint(3);
        chooseTimeBase(g, 1);
        // The same file is overwritten for each case.
        const QString path = dir.filePath(QStringLiteral("bad.calldesign"));
        writeFile(path, c.bytes);
        EXPECT_FALSE(g.sheet->loadCallDesignFrom(path)) << c.name;
        // One refusal gives one beep, however many faults the file has.
        EXPECT_EQ(g.beepCount(), 1) << c.name;
        ASSERT_TRUE(g.sheet->messageBox()) << c.name;
        EXPECT_TRUE(g.sheet->messageBox()->isVisible()) << c.name;
        EXPECT_EQ(g.model().callStart(), QPointF(100, 150)) << c.name;
        EXPECT_EQ(g.model().callEnd(), QPointF(500, 60)) << c.name;
        // The 50 chosen before loading, not the 100 that the settings entry holds in many of the
        // cases.
        EXPECT_EQ(g.model().timeBase(), 50) << c.name;
        EXPECT_EQ(g.model().controlPoints()->size(), 1u) << c.name;
        // The view is checked as well as the model: its marker layer must neither vanish nor be
        // doubled.
        EXPECT_EQ(g.view().markerLayerContainer().size(), 1u) << c.name;
        EXPECT_EQ(g.model().indexOfSelectedControlPoint(), 0) << c.name;
    }
    // A file that is not there is refused the same way.
    OpenGenerator g;
    EXPECT_FALSE(g.sheet->loadCallDesignFrom(dir.filePath(QStringLiteral("missing.calldesign"))));
    EXPECT_EQ(g.beepCount(), 1);
}

TEST(CallGeneratorSheetFiles, FailedSaveIsReportedAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("batcall.calldesign"));
    // Known content for the old file, to be compared byte for byte after the failed save.
    const QByteArray old = xmlArrays(QStringLiteral("<array/>"));
    writeFile(path, old);
    OpenGenerator g;
    g.place({100, 150}, {500, 60});
    // Four cubic points of seven numbers each make the design much longer than the limit set
    // below.
    for (int i = 0; i < 4; ++i)
        g.model().addControlPoint(3);

    // A file-size limit far below the design's size: the write fails part way.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Copied from the current limits so that only the soft limit changes; with the hard limit
    // untouched, the old value can be set again without special rights.
    rlimit small = saved;
    small.rlim_cur = 64;
    // SIGXFSZ is ignored by now, so a write past the limit fails with an error instead of ending
    // the process.
    setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = g.sheet->saveCallDesignTo(path);
    // Restored before any check runs, because the limit holds for the whole process and could also
    // cut off the test's own output. The signal handler comes back after it, when the small limit
    // no longer applies.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(ok);
    ASSERT_TRUE(g.sheet->messageBox());
    EXPECT_TRUE(g.sheet->messageBox()->isVisible());
    EXPECT_EQ(g.sheet->messageBox()->text(), QStringLiteral("The call design could not be saved."));
    EXPECT_FALSE(g.sheet->messageBox()->informativeText().isEmpty());
    // The failed write must not have touched the old design, so saving cannot simply truncate the
    // file and write into it.
    EXPECT_EQ(readAll(path), old);
    // The old design is the one file listed in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(CallGeneratorSheetTemplate, PastedPieceIsScaledAndPlaced)
{
    QImage piece(40, 20, QImage::Format_RGB32);
    piece.fill(Qt::darkGreen);
    const QByteArray tiff = callgentest::tiffBytes(piece);
    // Stops here when no TIFF could be written, for instance because the image plugin is absent.
    ASSERT_FALSE(tiff.isEmpty());
    using Item = NamedPasteboard::Item;
    auto& store = callgentest::overlayStore();
    // The store is shared between tests, so it is emptied before this test's items go in.
    store.clearContents();
    store.writeItems({Item::text(QStringLiteral("origin: 0")),
        Item::text(QStringLiteral("res: 0.05 0.5")), Item::tiff(tiff)});

    // Keeps the store's contents; the default would clear them before the sheet opens.
    OpenGenerator g(true);
    ASSERT_TRUE(g.view().availabilityNotice());
    EXPECT_EQ(g.view().availabilityNotice()->text(), QStringLiteral("Sonagram available"));
    g.sheet->paste();
    // The first "res" number is ms per pixel: 0.05 * 6 points per ms = 0.3 points per pixel. The
    // second is kHz per pixel: 0.5 * 3 = 1.5.
    EXPECT_DOUBLE_EQ(g.sheet->imageXRes(), 0.3);
    EXPECT_DOUBLE_EQ(g.sheet->imageYRes(), 1.5);
    // The value from the text is kept beside the scaled one, and does not depend on the time base.
    EXPECT_DOUBLE_EQ(g.sheet->xRes(), 0.05);
    // 40 pixels * 0.3 = 12 points wide and 20 * 1.5 = 30 points high.
    EXPECT_EQ(g.view().callBackgroundLayer()->frame(), QRectF(0, 0, 12, 30));

    // A new time base stretches the picture at once, its lower-left corner kept.
    chooseTimeBase(g, 1);
    // At time base 50 a millisecond has 12 points, so 0.05 * 12 = 0.6 and the width doubles to 24.
    // The height belongs to the frequency scale and stays at 30.
    EXPECT_DOUBLE_EQ(g.sheet->imageXRes(), 0.6);
    EXPECT_EQ(g.view().callBackgroundLayer()->frame(), QRectF(0, 0, 24, 30));

    // Texts only: the scale goes back to 1 and nothing new is placed.
    store.clearContents();
    store.writeItems(
        {Item::text(QStringLiteral("origin: 0")), Item::text(QStringLiteral("res: 0.1 0.5"))});
    g.sheet->paste();
    // One point per pixel again, although the texts name a resolution: without an image it is not
    // applied. The earlier picture stays, and this is no error, so there is no beep.
    EXPECT_EQ(g.view().callBackgroundLayer()->frame(), QRectF(0, 0, 40, 20));
    EXPECT_EQ(g.beepCount(), 0);

    // Image bytes that make no image: the beep, nothing placed.
    store.clearContents();
    // The length is given because the bytes contain a zero, at which a plain C string would end.
    store.writeItems({Item::tiff(QByteArray("II*\0garbage", 11))});
    g.sheet->paste();
    EXPECT_EQ(g.beepCount(), 1);
    EXPECT_EQ(g.view().callBackgroundLayer()->frame(), QRectF(0, 0, 40, 20));

    // The notice goes after 3 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !g.view().availabilityNotice(); }, 20000));
}

TEST(CallGeneratorSheetTemplate, TextsWithBadPiecesAreIgnored)
{
    QImage piece(10, 10, QImage::Format_RGB32);
    piece.fill(Qt::blue);
    const QByteArray tiff = callgentest::tiffBytes(piece);
    using Item = NamedPasteboard::Item;
    struct Case {
        const char* name;
        std::vector<Item> texts;
        // The bottom edge is the origin row times the row height: row 2 at 1.5 points gives 3, and
        // a missing origin counts as row -1, giving -1.5. The size is 10 * 0.3 = 3 by 10 * 1.5 =
        // 15 with a good "res", and the plain 10 by 10 with a bad one.
        QRectF frame;
    };
    const Case cases[] = {
        // Without "origin" the bottom lies one row below 0 kHz.
        {"no texts", {}, QRectF(0, -3, 10, 10)},
        {"origin without a number", {Item::text("origin:"), Item::text("res: 0.05 0.5")},
            QRectF(0, -1.5, 3, 15)},
        {"origin not a number", {Item::text("origin: low"), Item::text("res: 0.05 0.5")},
            QRectF(0, -1.5, 3, 15)},
        {"res with one number", {Item::text("origin: 0"), Item::text("res: 0.05")},
            QRectF(0, 0, 10, 10)},
        {"res not numbers", {Item::text("origin: 0"), Item::text("res: a b")},
            QRectF(0, 0, 10, 10)},
        {"exponent form", {Item::text("origin: 2"), Item::text("res: 5e-2 0.5")},
            QRectF(0, 3, 3, 15)},
    };
    for (const Case& c : cases) {
        auto& store = callgentest::overlayStore();
        store.clearContents();
        std::vector<Item> items = c.texts;
        // The image follows the texts, as in the test above.
        items.push_back(Item::tiff(tiff));
        store.writeItems(items);
        OpenGenerator g(true);
        g.sheet->paste();
        EXPECT_EQ(g.view().callBackgroundLayer()->frame(), c.frame) << c.name;
        // A bad text falls back to its default in silence; the picture is still placed.
        EXPECT_EQ(g.beepCount(), 0) << c.name;
    }
    // An item offering text and an image counts as text: no picture.
    auto& store = callgentest::overlayStore();
    store.clearContents();
    Item both = Item::tiff(tiff);
    // Gives the one item both types, so the sheet has to choose between them.
    both.data.insert(QString::fromLatin1(NamedPasteboard::textType), QByteArray("origin: 0"));
    store.writeItems({both});
    OpenGenerator g(true);
    // Such an item does not count as a template when the sheet opens either, so no notice appears.
    EXPECT_FALSE(g.view().availabilityNotice());
    g.sheet->paste();
    EXPECT_FALSE(g.view().hasTemplateContents());
}

TEST(CallGeneratorSheetKeys, PasteAndEscapeFromTheFocusedWidget)
{
    QImage piece(10, 10, QImage::Format_RGB32);
    piece.fill(Qt::blue);
    callgentest::overlayStore().clearContents();
    callgentest::overlayStore().writeItems(
        {NamedPasteboard::Item::tiff(callgentest::tiffBytes(piece))});
    OpenGenerator g(true);
    g.sheet->activateWindow();
    // The focus is put on the view, not on the sheet itself, so the keys have to find their way
    // from an inner widget to the sheet.
    g.view().setFocus();
    QWidget* focus = QApplication::focusWidget();
    // Sending a key to a null widget would end the test run, so the test stops here instead.
    ASSERT_TRUE(focus);
    QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(g.view().hasTemplateContents());
    // Attached before the key press, since a spy records only the signals sent after it was made.
    QSignalSpy ended(g.sheet.get(), &QZCallGenerator::sheetEnded);
    // The focus is looked up again, in case the paste has moved it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EQ(ended.count(), 1);
    // Escape ends the sheet with the code 1, the signal's first argument.
    EXPECT_EQ(ended.at(0).at(0).toInt(), 1);
    EXPECT_FALSE(g.sheet->isVisible());
}
