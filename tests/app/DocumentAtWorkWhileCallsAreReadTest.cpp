// The read of a large calls file as the sound opens is work like any other: Paste, Cut, Save,
// Save As, Close and Quit given while it is held wait their turn behind it. The calls file keeps
// its calls, and once the read has ended the document holds them, moved by the edits made
// meanwhile. The expected result of every case is the same commands given, one after another,
// to an idle copy whose read has ended.
#include "DocumentAtWorkSupport.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "framework/ProgressController.h"
#include "support/WindowWaits.h"
#include "tools/core/QZPastedSound.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>

#include <functional>
#include <optional>
#include <sstream>

using namespace atwork;

namespace {

// One call on each sweep, as the calls file beside the recording holds them.
std::vector<CallMeasurements> callsOfSweeps()
{
    std::vector<CallMeasurements> calls;
    for (int k = 0; k < kSweeps; ++k)
        calls.push_back(apptest::makeCall(k + 1, float(std::llround(onset(k) * kRate))));
    return calls;
}

std::vector<float> startsOf(const std::vector<CallMeasurements>& calls)
{
    std::vector<float> starts;
    for (const CallMeasurements& call : calls)
        starts.push_back(call.value(CallValue::Startsample));
    return starts;
}

bool sheetShows(const SoundDocument& doc, const QString& message)
{
    for (auto* sheet : doc.window()->findChildren<ProgressController*>())
        if (sheet->isVisible() && sheet->message() == message)
            return true;
    return false;
}

// The recording with its calls file, opened in the program with every calls file counting as
// large; with `held` its read waits at a gate on the calls file's thread.
struct Opened {
    QTemporaryDir dir;
    QString path;
    QString callsPath;
    QString savedAsPath;
    std::optional<AppDelegate> delegate;
    QPointer<SoundDocument> doc;
    Gate gate;
    apptest::ScopedSoundOperations restored;

    explicit Opened(bool held)
    {
        soundtools::registerToolActions();
        soundediting::registerEditActions();
        path = dir.filePath(QStringLiteral("night.wav"));
        callsPath
            = CompanionFilePresenter::companionPath(path, QLatin1String(callsfile::kExtension));
        savedAsPath = dir.filePath(QStringLiteral("renamed.wav"));
        apptest::writeWave(path, kRate, 1, sweeps());
        EXPECT_TRUE(callsfile::write(callsPath, callsOfSweeps()));
        delegate.emplace(SettingsStore::standard());
        delegate->applicationDidFinishLaunching({});
        QString error;
        doc = delegate->docController()->openDocument(path, &error);
        EXPECT_TRUE(doc) << error.toStdString();
        if (!doc)
            return;
        // Before the window's first turn of the event loop, which reads the calls file 0.1 s on.
        doc->companionFiles().setBackgroundReadMinimumBytes(1);
        if (held) {
            doc->companionFiles().callsFilePool().start([state = gate.state()] {
                ++state->waiting;
                state->opened.wait();
            });
            EXPECT_TRUE(QTest::qWaitFor(
                [this] {
                    return doc->isReadingCallsFile()
                        && sheetShows(*doc, QStringLiteral("Opening sound ..."));
                },
                10000));
        } else {
            gate.open();
            apptest::waitForLoad(*doc);
            waitUntilIdle();
            EXPECT_TRUE(doc->callMeasures());
        }
    }
    ~Opened()
    {
        gate.open();
        // A Quit has told the program's loops to end: the program's own loop runs and ends once,
        // so that the loops of the tests after this one run again.
        if (delegate && delegate->isQuitting()) {
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            QApplication::exec();
        }
        if (doc) {
            doc->setEdited(false);
            apptest::Answers discard({QMessageBox::Discard, QMessageBox::Discard});
            apptest::closeAndWait(doc);
        }
        delegate.reset();
    }
    // Nothing runs or waits, over several turns of the event loop: what follows the end of the
    // work (a Quit that waited for it) has run too.
    void waitUntilIdle()
    {
        int calm = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [this, &calm] {
                const bool idle = !doc
                    || (!doc->isWorking() && doc->jobs().runningCount() == 0
                        && !sheetShows(*doc, QStringLiteral("Opening sound ...")));
                calm = idle ? calm + 1 : 0;
                return calm >= 5;
            },
            60000));
        apptest::processQueued();
    }
    void press(const QKeySequence& key)
    {
        QWidget* focus = apptest::keyboardFocus(*doc->window());
        ASSERT_NE(focus, nullptr) << "the window took no keys";
        QTest::keySequence(focus, key);
        apptest::processQueued();
    }
    // Whether a command waits behind the read, as its sheet says.
    bool commandWaits() const
    {
        for (auto* sheet : doc->window()->findChildren<ProgressController*>())
            if (sheet->isVisible() && !sheet->waitingText().isEmpty())
                return true;
        return false;
    }
};

// The commands of a case, as a user gives them; `settle` runs after each (nothing while the read
// is held, a wait until the document is idle on the copy). `release` lets the held read go on.
using Commands = std::function<void(
    Opened&, const std::function<void()>& settle, const std::function<void()>& release)>;

const Commands pasteKey
    = [](Opened& o, const std::function<void()>& settle, const std::function<void()>&) {
          QZPastedSound pasted;
          pasted.sizeSamples = 30000;
          pasted.soundData = testsupport::noise(pasted.sizeSamples, 0.002f, 7);
          ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
          // The insert mark lies between the second and the third sweep.
          o.doc->setSelectedCall(std::nullopt);
          o.doc->setSelectionStart(100000);
          o.doc->setSelectionSize(0);
          o.press(QKeySequence::Paste);
          settle();
      };
// The third sweep (at 0.25 s) and its call go.
const Commands cutKey
    = [](Opened& o, const std::function<void()>& settle, const std::function<void()>&) {
          o.doc->setSelectedCall(std::nullopt);
          o.doc->setSelectionStart(110000);
          o.doc->setSelectionSize(30000);
          o.press(QKeySequence::Cut);
          settle();
      };
const Commands saveKey
    = [](Opened& o, const std::function<void()>& settle, const std::function<void()>&) {
          o.press(QKeySequence::Save);
          settle();
      };
const Commands closeKey
    = [](Opened& o, const std::function<void()>& settle, const std::function<void()>&) {
          o.press(QKeySequence(QStringLiteral("Ctrl+W")));
          settle();
      };
const Commands quitKey
    = [](Opened& o, const std::function<void()>& settle, const std::function<void()>&) {
          o.press(QKeySequence(QStringLiteral("Ctrl+Q")));
          settle();
      };
// File ▸ Save As…, answered in its panel. The save waits for the read in a loop of its own: the
// read goes on once the save waits behind it.
const Commands saveAs
    = [](Opened& o, const std::function<void()>& settle, const std::function<void()>& release) {
          MainMenu* menu = o.doc->windowController()->mainMenu();
          menu->validate();
          QAction* item = menu->action(MainMenu::Command::SaveAs);
          ASSERT_TRUE(item && item->isEnabled());
          QTimer poll;
          QObject::connect(&poll, &QTimer::timeout, &poll, [&o, &poll, release] {
              if (o.doc && o.commandWaits()) {
                  poll.stop();
                  release();
              }
          });
          poll.start(5);
          EXPECT_TRUE(testsupport::actOnWindowDuring<QFileDialog>(
              QStringLiteral("The save panel"), [item] { item->trigger(); },
              [&o](QFileDialog& panel) {
                  EXPECT_TRUE(testsupport::typeIntoFileDialog(panel, o.savedAsPath));
              }));
          settle();
      };

Commands inTurn(std::vector<Commands> list)
{
    return [list](Opened& o, const std::function<void()>& settle,
               const std::function<void()>& release) {
        for (const Commands& commands : list) {
            if (!o.doc)
                return;
            commands(o, settle, release);
        }
    };
}

// What the user finds afterwards: on disk and in the document, if it is still open.
struct Outcome {
    std::optional<std::vector<float>> callsFile;
    int64_t soundFileSamples = 0;
    int64_t savedAsSamples = 0;
    std::optional<std::vector<float>> documentCalls;
    int64_t documentSamples = 0;
    bool edited = false;
    bool open = false;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out)
{
    const auto list = [out](const std::optional<std::vector<float>>& starts) {
        if (!starts) {
            *out << "none";
            return;
        }
        *out << "[";
        for (float s : *starts)
            *out << " " << s;
        *out << " ]";
    };
    *out << "calls file ";
    list(o.callsFile);
    *out << ", sound file " << o.soundFileSamples << ", saved as " << o.savedAsSamples
         << (o.open ? ", open with calls " : ", closed");
    if (o.open) {
        list(o.documentCalls);
        *out << " on " << o.documentSamples << (o.edited ? " samples, edited" : " samples");
    }
}

Outcome outcomeOf(const Opened& o)
{
    Outcome out;
    if (const auto stored = callsfile::read(o.callsPath))
        out.callsFile = startsOf(stored->calls);
    out.soundFileSamples = apptest::reopened(o.path).sampleCount();
    if (QFileInfo::exists(o.savedAsPath))
        out.savedAsSamples = apptest::reopened(o.savedAsPath).sampleCount();
    out.open = !o.doc.isNull();
    if (o.doc) {
        if (o.doc->callMeasures())
            out.documentCalls = startsOf(*o.doc->callMeasures());
        out.documentSamples = o.doc->mySoundContainer()->sampleCount();
        out.edited = o.doc->isEdited();
    }
    return out;
}

struct Case {
    const char* name;
    Commands commands;
    QMessageBox::StandardButton answer; // to every question a close or quit asks
};

} // namespace

TEST(DocumentAtWorkWhileCallsAreRead, CommandsWaitForTheReadAndTheCallsFileKeepsItsCalls)
{
    const Case cases[] = {
        {"Paste, Save", inTurn({pasteKey, saveKey}), QMessageBox::Save},
        {"Cut, Save", inTurn({cutKey, saveKey}), QMessageBox::Save},
        {"Save of an unchanged sound", saveKey, QMessageBox::Save},
        {"Paste, Save As", inTurn({pasteKey, saveAs}), QMessageBox::Save},
        {"Paste, Close answered Save", inTurn({pasteKey, closeKey}), QMessageBox::Save},
        {"Cut, Close answered Don't Save", inTurn({cutKey, closeKey}), QMessageBox::Discard},
        {"Paste, Quit answered Save", inTurn({pasteKey, quitKey}), QMessageBox::Save},
        {"Close of an unchanged sound", closeKey, QMessageBox::Save},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome expected;
        {
            Opened idle(false);
            ASSERT_TRUE(idle.doc);
            apptest::Answers answers({c.answer, c.answer, c.answer});
            c.commands(
                idle, [&idle] { idle.waitUntilIdle(); }, [] {});
            idle.waitUntilIdle();
            expected = outcomeOf(idle);
        }
        // The reference keeps calls in the calls file: the case can tell them from none.
        ASSERT_TRUE(expected.callsFile);
        EXPECT_FALSE(expected.callsFile->empty());

        Opened held(true);
        ASSERT_TRUE(held.doc);
        const QByteArray callsFileBefore = apptest::readBytes(held.callsPath);
        const QByteArray soundFileBefore = apptest::readBytes(held.path);
        apptest::Answers answers({c.answer, c.answer, c.answer});
        bool heldWhileAsked = true;
        c.commands(
            held, [] {},
            [&held, &heldWhileAsked] {
                heldWhileAsked = held.doc && held.doc->isReadingCallsFile();
                held.gate.open();
            });
        // Every command waits behind the read: nothing was written, no calls were taken.
        EXPECT_TRUE(heldWhileAsked);
        if (!held.gate.state()->isOpen.load()) {
            ASSERT_TRUE(held.doc) << "the document went before its calls were read";
            EXPECT_TRUE(held.doc->isReadingCallsFile());
            EXPECT_FALSE(held.doc->callMeasures());
            EXPECT_TRUE(apptest::readBytes(held.callsPath) == callsFileBefore)
                << "the calls file was written before its calls were read";
            EXPECT_TRUE(apptest::readBytes(held.path) == soundFileBefore)
                << "the sound was saved before the calls were read";
            held.gate.open();
        }
        held.waitUntilIdle();
        EXPECT_EQ(outcomeOf(held), expected);
    }
}
