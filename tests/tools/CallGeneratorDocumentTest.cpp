// Edit ▸ Call Generator… on a sound document: the generated call goes to the clipboard only, or is
// inserted at the insert mark, replacing the selection with "Overwrite selection"; the calls after
// it move with their samples, and a generated call marks the document edited.
#include "AddCallTestSupport.h"
#include "CallGeneratorTestSupport.h"
#include "ToolsTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "tools/CallGeneratorCommand.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "tools/ToolActions.h"
#include "tools/core/QZPastedSound.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {


// Both time units must agree: at 500 kHz one millisecond is 500 samples, so a start of 100000
// gives a Start of 200 ms, and 2500 samples give a Size of 5 ms.
CallMeasurements callAt(int number, float start)
{
    CallMeasurements::Values v {{"Startsample", start}, {"Sizesample", 2500},
        {"Start", start / 500}, {"Size", 5}, {"SFreq", 70}, {"EFreq", 40}};
    return CallMeasurements(v, number, QString(), 0, 0, std::nullopt);
}

float startSample(const CallMeasurements& call)
{
    return call.callData.value(QStringLiteral("Startsample"));
}

// A mono recording of 1 s at 500 kHz, open as a document with calls at 100000 and 300000 and the
// selection [10000, 20000).
struct Recording {
    // Declared before the controller, so it is destroyed after it and the folder outlives the open
    // document.
    QTemporaryDir dir;
    SoundDocController controller;
    // Stays null when the file does not open; the tests assert on it before they touch anything
    // else.
    SoundDocument* doc = nullptr;
    // Channel 0 as the document loaded it, not as the tone was made, so later comparisons do not
    // depend on how the file stores samples.
    std::vector<float> original;

    Recording()
    {
        soundtools::registerToolActions();
        const QString path = dir.filePath(QStringLiteral("night3.wav"));
        SoundContainer sound = addcalltest::toneSound(500000, 500000);
        QString error;
        EXPECT_TRUE(sound.write(path, FileTypes::windows_wave, std::nullopt, &error))
            << error.toStdString();
        doc = controller.openDocument(path, &error);
        // A constructor cannot use ASSERT, so it leaves early and the null doc tells the test to
        // stop.
        if (!doc)
            return;
        EXPECT_TRUE(QTest::qWaitFor([this] { return doc->isObserving(); }, 10000)) << "the window did not load";
        original = std::vector<float>(
            doc->mySoundContainer()->channel(0).begin(), doc->mySoundContainer()->channel(0).end());
        doc->setCallMeasures(std::vector<CallMeasurements> {callAt(1, 100000), callAt(2, 300000)});
        doc->setSelectionStart(10000);
        doc->setSelectionSize(10000);
        // Comes last, after the calls and the selection are set, so that a later isEdited() can be
        // put down to the sheet.
        doc->setEdited(false);
    }
    // Opens the sheet by way of the menu item, and returns null when the item is missing or
    // disabled or when the child window is not a call generator.
    QZCallGenerator* openSheet()
    {
        MainMenu* menu = doc->windowController()->mainMenu();
        // Runs before isEnabled() is read, so that the item's state matches the document as it is
        // now.
        menu->validate();
        QAction* item = menu->registeredAction(QStringLiteral("CallGenerator"));
        if (!item || !item->isEnabled())
            return nullptr;
        item->trigger();
        return qobject_cast<QZCallGenerator*>(doc->childWindow(toolwindows::CallGenerator));
    }
    std::vector<float> samples() const
    {
        const auto ch = doc->mySoundContainer()->channel(0);
        return std::vector<float>(ch.begin(), ch.end());
    }
};

// A 30 ms design (15000 samples): start at 10 ms, end at 40 ms.
void drawDesign(QZCallGenerator& sheet)
{
    // At 6 points per ms the markers are (240 - 60) / 6 = 30 ms apart, which at 500 kHz makes 30 *
    // 500 = 15000 samples.
    sheet.callView()->placeEndMarker(QPointF(240, 90));
    sheet.callView()->placeStartMarker(QPointF(60, 150));
}

} // namespace

TEST(CallGeneratorSheetDocument, GeneratedCallGoesWhereChosen)
{
    struct Case {
        const char* name;
        bool insert;
        bool overwrite;
        // The sound grows by 15000 minus this number, so an insert that replaces nothing has 0
        // here.
        int64_t removed; // samples of the selection replaced
    };
    const Case cases[] = {
        {"to the clipboard", false, false, 0},
        {"inserted at the insert mark", true, false, 0},
        {"replacing the selection", true, true, 10000},
    };
    for (const Case& c : cases) {
        Recording r;
        ASSERT_TRUE(r.doc) << c.name;
        QZCallGenerator* sheet = r.openSheet();
        ASSERT_TRUE(sheet) << c.name;
        EXPECT_TRUE(sheet->isVisible()) << c.name;
        drawDesign(*sheet);
        // Taken before the button is pressed, because the sheet and its model are gone afterwards.
        const std::vector<float> call = sheet->model().synthesizedSamples();
        ASSERT_EQ(call.size(), 15000u) << c.name;
        sheet->overwriteSelection()->setChecked(c.overwrite);
        // Turns null when the sheet is destroyed, which the raw pointer cannot show; the raw
        // pointer is not used after the click.
        QPointer<QZCallGenerator> alive(sheet);
        (c.insert ? sheet->generateInsertButton() : sheet->generateClipboardButton())->click();

        // Read in all three cases: an insert puts the call on the clipboard as well.
        const auto pasted = QZPastedSound::readFromClipboard(QGuiApplication::clipboard());
        ASSERT_TRUE(pasted && pasted->soundData) << c.name;
        EXPECT_EQ(pasted->startSample, 0) << c.name;
        EXPECT_EQ(*pasted->soundData, call) << c.name;
        // Holds for the clipboard case too, although its samples stay as they were.
        EXPECT_TRUE(r.doc->isEdited()) << c.name;
        // The sheet may be destroyed some time after the click, so the test waits up to 10 s for
        // it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !alive; }, 10000)) << c.name;
        EXPECT_FALSE(r.doc->childWindow(toolwindows::CallGenerator)) << c.name;

        const std::vector<float> now = r.samples();
        if (!c.insert) {
            EXPECT_EQ(now, r.original) << c.name;
            EXPECT_EQ(startSample(r.doc->callMeasures()->at(1)), 300000) << c.name;
            continue;
        }
        // An insert adds 15000 samples, giving 515000; replacing the 10000 selected ones adds
        // 5000, giving 505000.
        const int64_t grow = 15000 - c.removed;
        // Must stop the test on a wrong size, since the std::equal calls below do not check where
        // the new sound ends.
        ASSERT_EQ(int64_t(now.size()), 500000 + grow) << c.name;
        EXPECT_TRUE(std::equal(r.original.begin(), r.original.begin() + 10000, now.begin()))
            << c.name;
        EXPECT_TRUE(std::equal(call.begin(), call.end(), now.begin() + 10000)) << c.name;
        // The rest of the original follows the call at 10000 + 15000 = 25000. It resumes at 10000
        // after a plain insert and at 20000 when the selection was replaced.
        EXPECT_TRUE(std::equal(
            r.original.begin() + 10000 + c.removed, r.original.end(), now.begin() + 25000))
            << c.name;
        ASSERT_EQ(r.doc->callMeasures()->size(), 2u) << c.name;
        // Both calls lie behind the insert mark and move by the same amount: 100000 becomes 115000
        // after an insert and 105000 after a replacement.
        EXPECT_EQ(startSample(r.doc->callMeasures()->at(0)), 100000 + grow) << c.name;
        EXPECT_EQ(startSample(r.doc->callMeasures()->at(1)), 300000 + grow) << c.name;
        EXPECT_FALSE(r.doc->selectionStart()) << c.name;
    }
}

TEST(CallGeneratorSheetDocument, CancelChangesNothingAndEachOpeningStartsEmpty)
{
    // The design is drawn before cancelling, so there is something that could wrongly reach the
    // sound or the next opening.
    Recording r;
    ASSERT_TRUE(r.doc);
    QZCallGenerator* sheet = r.openSheet();
    ASSERT_TRUE(sheet);
    drawDesign(*sheet);
    sheet->cancelSheet();
    QTest::qWait(50); // a cancelled sheet changes nothing later: a wait for what must not happen
    EXPECT_FALSE(r.doc->isEdited());
    EXPECT_EQ(r.samples(), r.original);
    QZCallGenerator* again = r.openSheet();
    ASSERT_TRUE(again);
    // No start marker and a disabled insert button show that the cancelled design was not carried
    // over.
    EXPECT_FALSE(again->model().callStart());
    EXPECT_FALSE(again->generateInsertButton()->isEnabled());
    again->cancelSheet();
}

TEST(NothingLostCallGenerator, AnInsertTheSoundCannotTakeChangesNothing)
{
    struct Case {
        const char* name;
        int channels;
        bool overwrite;
        // An end at 240 gives 30 ms, a usable length, so those cases fail on the channels alone;
        // 63 gives 3 / 6 = 0.5 ms.
        double endX; // the design runs from x = 60; 6 points are 1 ms
        const char* reason; // a piece of the message
    };
    const Case cases[] = {
        {"two channels, replacing the selection", 2, true, 240, "one channel"},
        {"two channels, at the insert mark", 2, false, 240, "one channel"},
        {"a call of no whole millisecond", 1, true, 63, "shorter than 1 ms"},
    };
    for (const Case& c : cases) {
        Recording r;
        ASSERT_TRUE(r.doc) << c.name;
        if (c.channels == 2) {
            // Planar order puts one whole channel after the other, so the second channel is a copy
            // appended to the first.
            std::vector<float> planar = r.original;
            planar.insert(planar.end(), r.original.begin(), r.original.end());
            r.doc->replaceSound(toolstest::planarSound(planar, 500000, 2));
        }
        // Set again after the sound may have been replaced, so that all cases start with the same
        // calls, selection and edited flag.
        r.doc->setCallMeasures(std::vector<CallMeasurements> {callAt(1, 100000), callAt(2, 300000)});
        r.doc->setSelectionStart(10000);
        r.doc->setSelectionSize(10000);
        r.doc->setEdited(false);
        // Takes the whole buffer, because samples() reads channel 0 and would miss a change in the
        // second channel.
        const std::vector<float> before = *r.doc->mySoundContainer()->soundData();

        QZCallGenerator* sheet = r.openSheet();
        ASSERT_TRUE(sheet) << c.name;
        sheet->callView()->placeEndMarker(QPointF(c.endX, 90));
        sheet->callView()->placeStartMarker(QPointF(60, 150));
        sheet->overwriteSelection()->setChecked(c.overwrite);
        // The click returns while the message is still open, which lets the checks below read it.
        QTest::mouseClick(sheet->generateInsertButton(), Qt::LeftButton);

        EXPECT_EQ(*r.doc->mySoundContainer()->soundData(), before) << c.name;
        ASSERT_EQ(r.doc->callMeasures()->size(), 2u) << c.name;
        EXPECT_EQ(startSample(r.doc->callMeasures()->at(0)), 100000) << c.name;
        // A successful insert clears the selection, so finding it intact shows that the refusal
        // came before that step.
        EXPECT_EQ(r.doc->selectionStart(), std::optional<int64_t>(10000)) << c.name;
        EXPECT_EQ(r.doc->selectionSize(), std::optional<int64_t>(10000)) << c.name;
        EXPECT_FALSE(r.doc->isEdited()) << c.name;
        // The sheet stays open and says why.
        EXPECT_TRUE(sheet->isVisible()) << c.name;
        EXPECT_FALSE(sheet->returnCode()) << c.name;
        ASSERT_TRUE(sheet->messageBox()) << c.name;
        EXPECT_TRUE(sheet->messageBox()->informativeText().contains(QLatin1String(c.reason)))
            << c.name << ": " << sheet->messageBox()->informativeText().toStdString();
        // The message is closed before the sheet it belongs to is cancelled.
        sheet->messageBox()->close();
        sheet->cancelSheet();
        QTest::qWait(20); // a wait for what must not happen
        EXPECT_FALSE(r.doc->isEdited()) << c.name;
    }
}
