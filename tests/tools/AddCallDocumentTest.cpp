// Adding a call to a sound document: Analysis ▸ Add Call… refuses without a selection or over a
// call, and a call added between two others takes its place and number among them, carries the
// derived parameters, is not an edit of the sound, and is written by Save Calls.
#include "AddCallTestSupport.h"
#include "support/TestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "tools/AddCallCommand.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "tools/ToolActions.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {


CallMeasurements foundCall(int number, float start, float size)
{
    CallMeasurements::Values v {{"Startsample", start}, {"Sizesample", size},
        {"Start", start / 500}, {"Size", size / 500}, {"SFreq", 70}, {"EFreq", 40}, {"Freq1", 60},
        {"Time1", 0.1f}, {"Freq2", 50}, {"Time2", 0.2f}};
    return CallMeasurements(v, number, QString(), 0, 0, std::nullopt);
}

// A recording of 1 s at 500 kHz on disk, open as a document with two calls.
struct Recording {
    QTemporaryDir dir;
    QString path;
    SoundDocController controller;
    SoundDocument* doc = nullptr;

    Recording()
    {
        soundtools::registerToolActions();
        path = dir.filePath(QStringLiteral("night2.wav"));
        QString error;
        EXPECT_TRUE(addcalltest::toneSound(500000, 500000)
                        .write(path, FileTypes::windows_wave, std::nullopt, &error))
            << error.toStdString();
        open();
        doc->setCallMeasures(
            std::vector<CallMeasurements> {foundCall(1, 100000, 2500), foundCall(2, 300000, 2500)});
        doc->rebuildCallMarkers();
    }
    void open()
    {
        QString error;
        doc = controller.openDocument(path, &error);
        ASSERT_NE(doc, nullptr) << error.toStdString();
        // The calls file beside it is read a moment after the window opens.
        EXPECT_TRUE(QTest::qWaitFor([this] { return doc->isObserving(); }, 10000)) << "the window did not load";
    }
    void select(std::optional<int64_t> start, std::optional<int64_t> size)
    {
        doc->setSelectionStart(start);
        doc->setSelectionSize(size);
    }
    QAction* addCallItem() const
    {
        MainMenu* menu = doc->windowController()->mainMenu();
        menu->validate();
        return menu->registeredAction(QStringLiteral("AddCall"));
    }
    QMessageBox* alert() const
    {
        for (QMessageBox* box : doc->window()->findChildren<QMessageBox*>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
    QZAddCall* sheet() const { return qobject_cast<QZAddCall*>(doc->childWindow(toolwindows::AddCall)); }
};

} // namespace

TEST(AddCallDocument, RefusedWithoutSelectionOrOverACall)
{
    Recording r;
    struct Case {
        const char* name;
        std::optional<int64_t> start, size;
        std::optional<int64_t> selectedCall;
        bool enabled;
        bool alert;
    };
    const Case cases[] = {
        {"no selection", {}, {}, {}, false, false},
        {"a selection of no length", 200000, 0, {}, false, false},
        {"a selected call", 300000, 2500, 1, true, true},
        {"over the first call", 101000, 3000, {}, true, true},
        {"reaching into the second call", 298000, 2001, {}, true, true},
    };
    for (const Case& c : cases) {
        r.doc->setSelectedCall(std::nullopt);
        r.select(c.start, c.size);
        r.doc->setSelectedCall(c.selectedCall);
        QAction* item = r.addCallItem();
        ASSERT_NE(item, nullptr);
        // Without a selection the item is disabled, so a trigger does nothing (and never beeps).
        EXPECT_EQ(item->isEnabled(), c.enabled) << c.name;
        item->trigger();
        EXPECT_EQ(r.sheet(), nullptr) << c.name;
        QMessageBox* box = r.alert();
        ASSERT_EQ(box != nullptr, c.alert) << c.name;
        if (box) {
            EXPECT_EQ(box->text(), QStringLiteral("Call within selection")) << c.name;
            EXPECT_EQ(box->informativeText(),
                QStringLiteral("You have selected a call. You cannot add another call on top. "
                               "Either change your selection or delete the selected call first."));
            box->close();
            testsupport::processQueued();
        }
        EXPECT_EQ(r.doc->callMeasures()->size(), 2u) << c.name;
    }
}

TEST(AddCallDocument, AddedBetweenTwoCallsSavedAndReopened)
{
    Recording r;
    r.select(200000, 2500);
    r.addCallItem()->trigger();
    QZAddCall* sheet = r.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->callView()->sonaLayer()->contents().isNull(); }, 20000));
    ASSERT_FALSE(sheet->callView()->sonaLayer()->contents().isNull());
    EXPECT_EQ(sheet->startInSamples(), 200000 - 1024);

    QTest::mouseClick(sheet->callView(), Qt::LeftButton, {}, QPoint(210, 100));
    QTest::mouseClick(sheet->callView(), Qt::RightButton, {}, QPoint(480, 200));
    sheet->interpolationPopup()->setCurrentIndex(1);
    emit sheet->interpolationPopup()->activated(1);
    const int64_t callStart = sheet->callStart();
    const int64_t callSize = sheet->callSize();
    QTest::mouseClick(sheet->addCallButton(), Qt::LeftButton);

    const auto& calls = *r.doc->callMeasures();
    ASSERT_EQ(calls.size(), 3u);
    std::vector<int> numbers;
    for (const auto& c : calls)
        numbers.push_back(c.callNumber);
    EXPECT_EQ(numbers, (std::vector<int> {1, 2, 3}));
    const CallMeasurements added = calls[1];
    EXPECT_EQ(added.value(CallValue::Startsample), float(callStart));
    EXPECT_EQ(added.value(CallValue::Sizesample), float(callSize));
    EXPECT_TRUE(added.callData.contains("Freq1"));
    ASSERT_TRUE(added.identData);
    EXPECT_TRUE(added.identData->contains("FMod"));
    EXPECT_EQ(calls[2].value(CallValue::Startsample), 300000.0f);
    EXPECT_FALSE(r.doc->isEdited()); // calls are saved by Save Calls
    EXPECT_TRUE(r.doc->callMarks());

    // The ended sheet goes half a second later and is not shown again meanwhile.
    EXPECT_FALSE(r.doc->showChildWindow(toolwindows::AddCall));
    EXPECT_FALSE(sheet->isVisible());
    // Half a second on a quiet machine; a loaded one may run the timer late.
    EXPECT_TRUE(QTest::qWaitFor([&r] { return r.doc->childWindow(toolwindows::AddCall) == nullptr; }, 10000));

    ASSERT_TRUE(r.doc->saveqzCalls());
    QPointer<SoundDocument> closing(r.doc);
    r.doc->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 10000)) << "the document did not close";
    r.open();
    // The calls file is read a moment after the window opens; a loaded machine takes longer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.doc->callMeasures().has_value(); }, 10000));
    ASSERT_TRUE(r.doc->callMeasures());
    ASSERT_EQ(r.doc->callMeasures()->size(), 3u);
    const CallMeasurements& read = (*r.doc->callMeasures())[1];
    EXPECT_EQ(read.callNumber, 2);
    EXPECT_EQ(read.value(CallValue::Startsample), float(callStart));
    EXPECT_EQ(read.freq(1), added.freq(1));
}

TEST(AddCallDocument, CancelAddsNothing)
{
    Recording r;
    r.select(200000, 2500);
    ASSERT_TRUE(r.doc->showChildWindow(toolwindows::AddCall));
    QZAddCall* sheet = r.sheet();
    ASSERT_NE(sheet, nullptr);
    sheet->cancelSheet();
    EXPECT_EQ(r.doc->callMeasures()->size(), 2u);
    // Half a second on a quiet machine; a loaded one may run the timer late.
    EXPECT_TRUE(QTest::qWaitFor([&r] { return r.doc->childWindow(toolwindows::AddCall) == nullptr; }, 10000));
}

TEST(NothingLostAddCall, TheCallKeepsTheDrawnEndsAndGetsItsRowInEitherClickOrder)
{
    // A 60 ms selection: the strip shows 34096 samples across 800 points. Marks at x = 250 and
    // x = 426 make a call of 7501 samples (15 ms) from sample 209631.
    const int64_t stripStart = 200000 - 1024, stripLength = 30000 + 4096;
    const int64_t start = stripStart + stripLength * 250 / 800;
    const int64_t end = stripStart + stripLength * 426 / 800;
    struct Case {
        const char* name;
        bool endFirst;
    };
    for (const Case& c : {Case {"end first", true}, Case {"start first", false}}) {
        Recording r;
        r.select(200000, 30000);
        r.addCallItem()->trigger();
        QZAddCall* sheet = r.sheet();
        ASSERT_NE(sheet, nullptr) << c.name;
        const auto mark = [sheet](Qt::MouseButton button, QPoint at) {
            QTest::mouseClick(sheet->callView(), button, {}, at);
        };
        if (c.endFirst) {
            mark(Qt::RightButton, QPoint(426, 200));
            mark(Qt::LeftButton, QPoint(250, 100));
        } else {
            mark(Qt::LeftButton, QPoint(250, 100));
            mark(Qt::RightButton, QPoint(426, 200));
        }
        ASSERT_TRUE(sheet->addCallButton()->isEnabled()) << c.name;
        QTest::mouseClick(sheet->addCallButton(), Qt::LeftButton);

        const auto& calls = *r.doc->callMeasures();
        ASSERT_EQ(calls.size(), 3u) << c.name;
        const CallMeasurements& added = calls[1];
        EXPECT_EQ(added.value(CallValue::Startsample), float(start)) << c.name;
        EXPECT_EQ(added.value(CallValue::Sizesample), float(end - start)) << c.name;
        EXPECT_NEAR(added.value(CallValue::Size), 15.0, 0.01) << c.name;
        EXPECT_NEAR(added.value(CallValue::Start), 419.262, 0.001) << c.name;

        // Save Measurements writes the added call's row beside the found ones.
        ASSERT_TRUE(r.doc->saveardilon()) << c.name;
        QFile table(r.dir.filePath(QStringLiteral("night2.csv")));
        ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << c.name;
        const QList<QByteArray> lines = table.readAll().split('\n');
        ASSERT_EQ(lines.size(), 4) << c.name;
        const QList<QByteArray> row = lines[2].split('\t');
        ASSERT_GT(row.size(), 3) << c.name;
        EXPECT_EQ(row[2], "2") << c.name;
        EXPECT_NEAR(QByteArray(row[3]).replace(',', '.').toDouble(), 15.002, 1e-4) << c.name;
    }
}
