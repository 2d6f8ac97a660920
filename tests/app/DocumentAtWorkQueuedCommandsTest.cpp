// Keys and menu commands given while the document works are queued, and each reads the document
// (selection, insert mark, clipboard) when its turn comes. The expected result of every case is
// the same commands given one after another to an idle copy of the recording, each waited for,
// with nothing selected again in between.
#include "DocumentAtWorkSupport.h"

#include "app/MainMenu.h"
#include "app/SamplerateWindowController.h"
#include "app/SoundDocument.h"
#include "calls/ClipboardPayload.h"
#include "framework/ProgressController.h"
#include "tools/AmplifyController.h"
#include "tools/CallGeneratorCommand.h"
#include "tools/GenerateSound.h"
#include "tools/QZCallGenerator.h"
#include "tools/QZCallGeneratorView.h"
#include "tools/core/ClipboardCopies.h"
#include "tools/core/QZPastedSound.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

using namespace atwork;

namespace {

// The selection holds the third sweep (at 0.25 s); a selection start sets the insert mark.
constexpr int64_t kSelectionStart = 120000;
constexpr int64_t kSelectionSize = 20000;

// Quiet noise of `samples` on the clipboard, as a copy of ours puts it there.
void putNoiseOnClipboard(int64_t samples, unsigned seed)
{
    QZPastedSound pasted;
    pasted.sizeSamples = samples;
    pasted.soundData = testsupport::noise(samples, 0.002f, seed);
    ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
}

QByteArray soundOnClipboard()
{
    return clipboardpayload::read(QGuiApplication::clipboard(), QZPastedSound::pasteboardType())
        .value_or(QByteArray());
}

// Presses `key` where a user's key goes: the keyboard focus of the document's shown window.
void press(Recording& r, const QKeySequence& key)
{
    QWidget* focus = apptest::keyboardFocus(*r.doc->window());
    ASSERT_NE(focus, nullptr) << "the window took no keys";
    QTest::keySequence(focus, key);
    apptest::processQueued();
}

// Edit ▸ Amplify…, +6 dB on the selection only.
void amplifySelection(Recording& r)
{
    QAction* item = r.registered(QStringLiteral("Amplify"));
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    AmplifyController* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto* s : r.doc->window()->findChildren<AmplifyController*>())
                if (s->isVisible())
                    sheet = s;
            return sheet != nullptr;
        },
        10000));
    sheet->amplifyType()->setCurrentIndex(0);
    sheet->amplifyValueField()->setText(QStringLiteral("6"));
    sheet->filterSelectionOnly()->setChecked(true);
    sheet->amplify();
    apptest::processQueued();
}

// Edit ▸ Generate ▸ Silence over the selection ("Overwrite selection" on, as the sheet opens
// with a selection).
void generateSilenceOverSelection(Recording& r)
{
    QAction* item = r.registered(QStringLiteral("Generate0"));
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    GenerateSound* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto* s : r.doc->window()->findChildren<GenerateSound*>())
                if (s->isVisible())
                    sheet = s;
            return sheet != nullptr;
        },
        10000));
    ASSERT_TRUE(sheet->overwriteBox()->isEnabled() && sheet->overwriteBox()->isChecked());
    sheet->generateAndEndSheet();
    apptest::processQueued();
}

// Edit ▸ Call Generator…, a 30 ms call inserted over the selection ("Overwrite selection" on),
// or put on the clipboard (Generate to Clipboard).
void generateCall(Recording& r, bool toClipboard)
{
    QAction* item = r.registered(QStringLiteral("CallGenerator"));
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    auto* sheet = qobject_cast<QZCallGenerator*>(r.doc->childWindow(toolwindows::CallGenerator));
    ASSERT_NE(sheet, nullptr);
    sheet->callView()->placeEndMarker(QPointF(240, 90));
    sheet->callView()->placeStartMarker(QPointF(60, 150));
    if (toClipboard) {
        sheet->generateClipboardButton()->click();
    } else {
        sheet->overwriteSelection()->setChecked(true);
        sheet->generateInsertButton()->click();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return r.doc->childWindow(toolwindows::CallGenerator) == nullptr; }, 10000));
}

// The sample-rate sheet answered with 250 000 Hz and "Resample" on: the samples are converted,
// and the selection, and with its start the insert mark, move to the same times.
void convertTo250kHz(Recording& r)
{
    r.doc->changeSamplerateSettings(250000);
    SamplerateWindowController* sheet = nullptr;
    for (auto* s : r.doc->window()->findChildren<SamplerateWindowController*>())
        if (s->isVisible())
            sheet = s;
    ASSERT_NE(sheet, nullptr);
    QWidget* focus = apptest::keyboardFocus(*sheet);
    ASSERT_NE(focus, nullptr);
    if (!sheet->resampleButton()->isChecked())
        QTest::mouseClick(sheet->resampleButton(), Qt::LeftButton);
    ASSERT_TRUE(sheet->resampleButton()->isChecked());
    QTest::keyClick(focus, Qt::Key_Return);
    apptest::processQueued();
}

// The recording with its calls found and the selection made, every edit in the background.
void prepare(Recording& r)
{
    ASSERT_TRUE(r.doc);
    r.doc->setBackgroundEditMinimum(0);
    r.findCalls();
    r.select(kSelectionStart, kSelectionSize);
}

// The commands of a case, given by the user; `settle` runs after each (nothing while the
// document is held, a wait until it is idle on the reference).
using Commands = std::function<void(Recording&, const std::function<void()>& settle)>;

struct Outcome {
    SoundContainer sound;
    std::vector<Range> calls;
    QByteArray clipboard;
};

Outcome outcomeOf(const Recording& r)
{
    return {*r.doc->mySoundContainer(),
        rangesOf(r.doc->callMeasures().value_or(std::vector<CallMeasurements>())),
        soundOnClipboard()};
}

// The commands given one after another to an idle copy, each waited for.
Outcome oneAfterAnother(const Commands& commands)
{
    Recording r;
    prepare(r);
    commands(r, [&r] { r.waitUntilIdle(); });
    r.waitUntilIdle();
    return outcomeOf(r);
}

// `hold` given and held in its work, `commands` given meanwhile, then everything run.
Outcome duringWork(const Commands& hold, const Commands& commands)
{
    Recording r;
    prepare(r);
    JobGate gate;
    hold(r, [] {});
    EXPECT_TRUE(r.doc->isWorking()) << "the document is held";
    const uint64_t version = r.doc->soundVersion();
    commands(r, [] {});
    EXPECT_EQ(r.doc->soundVersion(), version) << "a command ran before its turn";
    gate.release();
    r.waitUntilIdle();
    return outcomeOf(r);
}

const Commands pasteKey = [](Recording& r, const std::function<void()>& settle) {
    press(r, QKeySequence::Paste);
    settle();
};
const Commands cutKey = [](Recording& r, const std::function<void()>& settle) {
    press(r, QKeySequence::Cut);
    settle();
};

Commands both(Commands first, Commands second)
{
    return [first, second](Recording& r, const std::function<void()>& settle) {
        first(r, settle);
        second(r, settle);
    };
}

} // namespace

TEST(DocumentAtWorkQueuedCommands, KeysPressedDuringWorkDoWhatTheyDoOneAfterAnother)
{
    const Commands copyKey = [](Recording& r, const std::function<void()>& settle) {
        press(r, QKeySequence::Copy);
        settle();
    };
    const Commands amplify = [](Recording& r, const std::function<void()>& settle) {
        amplifySelection(r);
        settle();
    };
    const Commands callGenerator = [](Recording& r, const std::function<void()>& settle) {
        generateCall(r, false);
        settle();
    };
    const Commands silence = [](Recording& r, const std::function<void()>& settle) {
        generateSilenceOverSelection(r);
        settle();
    };
    const Commands callToClipboard = [](Recording& r, const std::function<void()>& settle) {
        generateCall(r, true);
        settle();
    };
    const Commands rateChange = [](Recording& r, const std::function<void()>& settle) {
        convertTo250kHz(r);
        settle();
    };
    const struct {
        const char* name;
        Commands hold; // the first command, held in its work
        Commands during;
        // What an idle copy is given instead of hold and during, where a sheet's choice made
        // with the selection cannot be made there without it.
        Commands reference = {};
    } cases[] = {
        // The second cut finds the selection gone with the first.
        {"Ctrl+X twice during an Amplify", amplify, both(cutKey, cutKey)},
        // The copy finds no selection: the clipboard keeps what it held.
        {"Ctrl+X then Ctrl+C", cutKey, copyKey},
        // Each paste at the insert mark, before the pastes already there.
        {"three Ctrl+V during a paste", pasteKey, both(pasteKey, both(pasteKey, pasteKey))},
        // Without a selection left by the cut, "selection only" amplifies the whole sound.
        {"Amplify of the selection behind a cut", cutKey, amplify},
        // The generator's call is not what the paste before it pastes, and its cut finds the
        // selection gone with that paste.
        {"the call generator over the selection behind a paste", pasteKey, callGenerator},
        // Overwriting without a selection is refused with the beep: only the cut is done.
        {"Generate over the selection behind a cut", cutKey, silence, cutKey},
        // The paste goes in at the insert mark the conversion moved with the selection.
        {"Ctrl+V behind a conversion of the sample rate", rateChange, pasteKey},
        // The paste finds what the clipboard held before the call, which then stays there.
        {"Ctrl+V and the call generator to the clipboard behind a cut", cutKey,
            both(pasteKey, callToClipboard)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putNoiseOnClipboard(2500, 41);
        const Outcome expected
            = oneAfterAnother(c.reference ? c.reference : both(c.hold, c.during));
        putNoiseOnClipboard(2500, 41);
        const Outcome got = duringWork(c.hold, c.during);
        EXPECT_EQ(got.sound.sampleCount(), expected.sound.sampleCount());
        EXPECT_TRUE(sameSound(got.sound, expected.sound)) << "the sound differs";
        EXPECT_TRUE(got.calls == expected.calls) << "the calls differ";
        EXPECT_TRUE(got.clipboard == expected.clipboard) << "the clipboard differs";
    }
}

TEST(DocumentAtWorkQueuedCommands, APasteInAnotherDocumentWaitsForTheCopyAskedBeforeIt)
{
    const struct {
        const char* name;
        bool cutFirst; // Ctrl+X before Ctrl+C: the copy finds no selection
        bool saysWhy; // the paste tells why nothing was pasted
    } cases[] = {
        {"the copy is pasted", false, false},
        {"the copy copied nothing", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copyInA = [&c](Recording& a, const std::function<void()>& settle) {
            if (c.cutFirst) {
                press(a, QKeySequence::Cut);
                settle();
            }
            press(a, QKeySequence::Copy);
            settle();
        };
        const auto pasteInB = [](Recording& b) {
            b.doc->setSelectedCall(std::nullopt);
            b.doc->setSelectionStart(std::nullopt);
            b.doc->setSelectionSize(std::nullopt);
            b.doc->setInsertMark(60000);
        };

        // One after another: the copy done, then the paste in the other document.
        QGuiApplication::clipboard()->clear();
        SoundContainer expected;
        {
            Recording a;
            Recording b;
            prepare(a);
            pasteInB(b);
            copyInA(a, [&a] { a.waitUntilIdle(); });
            press(b, QKeySequence::Paste);
            b.waitUntilIdle();
            expected = *b.doc->mySoundContainer();
        }

        // The paste asked while the copy is held in the first document's work.
        QGuiApplication::clipboard()->clear();
        Recording a;
        Recording b;
        prepare(a);
        pasteInB(b);
        apptest::Answers answers({QMessageBox::Ok});
        {
            JobGate gate;
            copyInA(a, [] {});
            ASSERT_TRUE(a.doc->isWorking()) << "the copy is held";
            press(b, QKeySequence::Paste);
            EXPECT_TRUE(b.doc->isWorking()) << "the paste waits for the copy";
            apptest::processQueued();
            EXPECT_EQ(b.doc->mySoundContainer()->sampleCount(), kSamples);
            gate.release();
            a.waitUntilIdle();
            b.waitUntilIdle();
        }
        EXPECT_TRUE(sameSound(*b.doc->mySoundContainer(), expected)) << "the pasted sound";
        if (c.saysWhy) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.asked.isEmpty(); }, 10000));
            EXPECT_EQ(answers.asked.first(), QStringLiteral("The sound was not pasted."));
        } else {
            EXPECT_TRUE(answers.asked.isEmpty())
                << answers.asked.join(QStringLiteral(" | ")).toStdString();
        }
        EXPECT_EQ(clipboardcopies::pendingCount(), 0) << "a copy is still waited for";
    }
}
