// A command given while the document works: for every job that can run (an edit in the background,
// a search, a block filter, a save, a revert), held at a gate, every command a user can give from
// every window of the document (its own window, the detail sonagram, the distance plot, the
// detached selection window), as keys or menu items sent to that window's keyboard focus. Once
// everything has run, the sound is every accepted edit applied in order, the calls lie on their
// sound (the finder finds them there again), the edited mark says whether the sound differs from
// its file, the calls file on disk lies on the WAVE beside it, and a command was only left undone
// when its item was disabled as it was given or a message said so.
#include "DocumentAtWorkSupport.h"

#include "app/AppDelegate.h"
#include "app/EditSelectionViewCtrl.h"
#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "calls/CallsFile.h"
#include "calls/CompanionFilePresenter.h"
#include "detail/DetailActions.h"
#include "framework/ProgressController.h"
#include "framework/QZSubWindowController.h"
#include "tools/AmplifyController.h"
#include "tools/FilterSound.h"
#include "tools/GenerateSound.h"
#include "tools/SoundEditCommands.h"
#include "tools/SoundToolSheets.h"
#include "tools/core/QZPastedSound.h"
#include "ChildWindowKinds.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <optional>

using namespace atwork;

namespace {

enum class Job { BackgroundEdit, Search, BlockFilter, Save, Revert };
enum class Cmd { Cut, Paste, Generate, Amplify, Filter, FindCalls, Save, Close, Quit, Revert };
enum class Place { DocumentWindow, DetailSonagram, DistancePlot, DetachedPopover };

const char* name(Job j)
{
    switch (j) {
    case Job::BackgroundEdit: return "BackgroundEdit";
    case Job::Search: return "Search";
    case Job::BlockFilter: return "BlockFilter";
    case Job::Save: return "Save";
    case Job::Revert: return "Revert";
    }
    return "";
}
const char* name(Cmd c)
{
    switch (c) {
    case Cmd::Cut: return "Cut";
    case Cmd::Paste: return "Paste";
    case Cmd::Generate: return "Generate";
    case Cmd::Amplify: return "Amplify";
    case Cmd::Filter: return "Filter";
    case Cmd::FindCalls: return "FindCalls";
    case Cmd::Save: return "Save";
    case Cmd::Close: return "Close";
    case Cmd::Quit: return "Quit";
    case Cmd::Revert: return "Revert";
    }
    return "";
}
const char* name(Place p)
{
    switch (p) {
    case Place::DocumentWindow: return "DocumentWindow";
    case Place::DetailSonagram: return "DetailSonagram";
    case Place::DistancePlot: return "DistancePlot";
    case Place::DetachedPopover: return "DetachedPopover";
    }
    return "";
}

// The selection holds the fourth sweep (at 0.35 s); the insert mark lies between the first two.
constexpr int64_t kSelectionStart = 150000;
constexpr int64_t kSelectionSize = 60000;
constexpr int64_t kInsertMark = 60000;
constexpr int64_t kPastedSamples = 5000;

void putNoiseOnClipboard()
{
    QZPastedSound pasted;
    pasted.sizeSamples = kPastedSamples;
    pasted.soundData = testsupport::noise(kPastedSamples, 0.002f, 31);
    ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
}

void selectAsBefore(SoundDocument& doc)
{
    doc.setSelectedCall(std::nullopt);
    doc.setSelectionStart(kSelectionStart);
    doc.setSelectionSize(kSelectionSize);
    doc.setInsertMark(kInsertMark);
}

// The sheets' fields as the cases fill them in; `finish` presses the sheet's button.
void fillAmplify(AmplifyController& sheet, const char* factor)
{
    sheet.amplifyType()->setCurrentIndex(0);
    sheet.amplifyValueField()->setText(QString::fromLatin1(factor));
    sheet.filterSelectionOnly()->setChecked(false);
}
void fillFilter(FilterSound& sheet)
{
    sheet.filterTabView()->setCurrentIndex(2); // High Pass
    sheet.filterType()->setCurrentIndex(1); // Block biquad
    sheet.hpLower()->setText(QStringLiteral("20000"));
    sheet.hpBandwidth()->setText(QStringLiteral("1"));
    sheet.filterSelectionOnly()->setChecked(false);
}
void fillSilence(GenerateSound& sheet)
{
    sheet.generatorTab()->setCurrentIndex(0);
    sheet.overwriteBox()->setChecked(false);
    sheet.durationWhite()->setText(QStringLiteral("0.01"));
}

bool waitUntil(const std::function<bool()>& done, int ms = 30000)
{
    return QTest::qWaitFor(done, ms);
}

// The edits, given at once through the commands' own functions: the preparation of a case, and
// the reference that shows what the sound must be.
void amplifyNow(SoundDocument& doc, const char* factor)
{
    AmplifyController* sheet = soundtools::amplifySound(doc.models());
    ASSERT_NE(sheet, nullptr);
    fillAmplify(*sheet, factor);
    sheet->amplify();
}
void filterNow(SoundDocument& doc)
{
    FilterSound* sheet = soundtools::showFilterSheet(doc.models());
    ASSERT_NE(sheet, nullptr);
    QPointer<FilterSound> running(sheet);
    fillFilter(*sheet);
    sheet->filter();
    ASSERT_TRUE(waitUntil([&] { return !running || !running->isVisible(); }));
}
void generateNow(SoundDocument& doc)
{
    GenerateSound* sheet = soundtools::showGenerateSheet(doc.models(), 0);
    ASSERT_NE(sheet, nullptr);
    fillSilence(*sheet);
    sheet->generateAndEndSheet();
}

// Runs `step` on a later turn of the event loop, on a timer of its own, so that a step waiting in
// a nested loop does not hold up the next one.
void later(std::function<void()> step)
{
    QTimer::singleShot(0, qApp, std::move(step));
}

// Runs `step` (as later() does) once `ready` holds, polled every 5 ms.
void once(std::function<bool()> ready, std::function<void()> step)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, ready, step] {
        if (!ready())
            return;
        poll->stop();
        poll->deleteLater();
        later(step);
    });
    poll->start(5);
}

using Param = std::tuple<Job, Cmd, Place>;

class DocumentAtWorkTable : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        childtest::registerAllCommands();
        SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
        path = dir.filePath(QStringLiteral("night.wav"));
        apptest::writeWave(path, kRate, 1, sweeps());
        callsPath = CompanionFilePresenter::companionPath(path, QLatin1String(callsfile::kExtension));
        delegate.emplace(SettingsStore::standard());
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching({path});
        ASSERT_EQ(delegate->docController()->documents().size(), 1);
        doc = delegate->docController()->documents().first();
        apptest::waitForLoad(*doc);
        apptest::waitForStrips(*doc);
        doc->setBackgroundEditMinimum(0);
        // The sweeps found and their calls saved: the starting point of every case.
        QSignalSpy found(doc.data(), &SoundDocument::findCallsFinished);
        doc->findCalls();
        ASSERT_TRUE(found.wait(60000));
        ASSERT_TRUE(doc->callMeasures());
        ASSERT_EQ(doc->callMeasures()->size(), 8u) << "the fixture's sweeps";
        ASSERT_TRUE(doc->saveqzCalls());
        ASSERT_FALSE(doc->hasUnsavedCalls());
        putNoiseOnClipboard();
        selectAsBefore(*doc);
    }
    void TearDown() override
    {
        gate.reset();
        if (doc) {
            doc->setEdited(false);
            apptest::Answers discard({QMessageBox::Discard});
            apptest::closeAndWait(doc);
        }
        delegate.reset();
    }

    MainMenu* menu() const { return doc->windowController()->mainMenu(); }
    QAction* item(Cmd c) const
    {
        MainMenu* m = menu();
        switch (c) {
        case Cmd::Cut: return m->registeredAction(QStringLiteral("Cut"));
        case Cmd::Paste: return m->registeredAction(QStringLiteral("Paste"));
        case Cmd::Generate: return m->registeredAction(QStringLiteral("Generate0"));
        case Cmd::Amplify: return m->registeredAction(QStringLiteral("Amplify"));
        case Cmd::Filter: return m->registeredAction(QStringLiteral("Filter"));
        case Cmd::FindCalls: return m->action(MainMenu::Command::FindCalls);
        case Cmd::Save: return m->action(MainMenu::Command::Save);
        case Cmd::Close: return m->action(MainMenu::Command::Close);
        case Cmd::Quit: return m->action(MainMenu::Command::Quit);
        case Cmd::Revert: return m->action(MainMenu::Command::Revert);
        }
        return nullptr;
    }

    // The window the command comes from, shown before the job starts.
    QWidget* openPlace(Place p)
    {
        switch (p) {
        case Place::DocumentWindow: return doc->window();
        case Place::DetailSonagram:
            if (!doc->showChildWindow(childwindows::Sonagram))
                return nullptr;
            return doc->childWindow(childwindows::Sonagram);
        case Place::DistancePlot:
            if (!doc->showChildWindow(detailwindows::DistancePlot))
                return nullptr;
            return doc->childWindow(detailwindows::DistancePlot);
        case Place::DetachedPopover: {
            doc->editSelection();
            EditSelectionViewCtrl* popover = EditSelectionViewCtrl::of(*doc);
            if (!popover)
                return nullptr;
            QTest::mouseClick(popover->detachButton(), Qt::LeftButton);
            return popover->isDetached() ? popover : nullptr;
        }
        }
        return nullptr;
    }

    // The key of a command, or none for a menu item without one.
    static std::optional<QKeySequence> keyOf(Cmd c)
    {
        switch (c) {
        case Cmd::Cut: return QKeySequence(QKeySequence::Cut);
        case Cmd::Paste: return QKeySequence(QKeySequence::Paste);
        case Cmd::FindCalls: return QKeySequence(QStringLiteral("Ctrl+F"));
        case Cmd::Save: return QKeySequence(QKeySequence::Save);
        case Cmd::Close: return QKeySequence(QStringLiteral("Ctrl+W"));
        case Cmd::Quit: return QKeySequence(QStringLiteral("Ctrl+Q"));
        default: return std::nullopt;
        }
    }

    // Whether the document's item for `c` is what `window` runs on the command's key or menu:
    // the document's window has its menus; another window the keys it was given (a key it uses
    // for a command of its own, and a menu item without a key, do not reach the document there).
    bool reaches(QWidget* window, Cmd c) const
    {
        QAction* a = item(c);
        if (!a)
            return false;
        if (window == doc->window())
            return true;
        if (!keyOf(c))
            return false;
        if (auto* child = qobject_cast<QZSubWindowController*>(window))
            return child->actions().contains(a) && !child->hasOwnKey(a->shortcuts());
        // A tool window of the document's window: the window's keys reach it.
        return window->parentWidget() && window->parentWidget()->window() == doc->window();
    }

    // Starts the case's job (may wait in a loop of its own, as a save does).
    void startJob(Job j)
    {
        // Set first: a save waits in a loop of its own until it has written.
        jobStarted = true;
        switch (j) {
        case Job::BackgroundEdit: amplifyNow(*doc, "2"); break;
        case Job::Search: doc->findCalls(); break;
        case Job::BlockFilter: {
            FilterSound* sheet = soundtools::showFilterSheet(doc->models());
            ASSERT_NE(sheet, nullptr);
            filterSheet = sheet;
            fillFilter(*sheet);
            sheet->filter();
            break;
        }
        case Job::Save: menu()->validate(); menu()->action(MainMenu::Command::Save)->trigger(); break;
        case Job::Revert: menu()->validate(); menu()->action(MainMenu::Command::Revert)->trigger(); break;
        }
    }
    bool jobHeld(Job j) const
    {
        if (!doc)
            return true;
        switch (j) {
        case Job::BackgroundEdit: return doc->isEditingSound();
        case Job::Search: return doc->isFindingCalls();
        case Job::BlockFilter:
            // Its sheet runs it, or it waits in the document's work.
            return (filterSheet && filterSheet->isRunning()) || doc->isEditingSound();
        case Job::Save: {
            // Its sheet is up, or it has written already.
            if (!jobStarted)
                return false;
            for (auto* sheet : doc->window()->findChildren<ProgressController*>())
                if (sheet->isVisible())
                    return true;
            return !doc->isEdited();
        }
        case Job::Revert: return jobStarted;
        }
        return false;
    }

    // Gives the command from `window` as a user does; `releaseSoon` runs just before the last key
    // or click (from then on the command's own jobs may run; the held job stays held).
    void giveCommand(Cmd c, QWidget* window, const std::function<void()>& releaseSoon)
    {
        if (doc)
            menu()->validate(); // as the menu shows it
        QAction* a = doc ? item(c) : nullptr;
        enabledWhenGiven = a && a->isEnabled();
        if (a)
            QObject::connect(a, &QAction::triggered, &context, [this] { ++triggered; });
        reachable = window && reaches(window, c);
        if (!reachable) {
            releaseSoon();
            return;
        }
        QWidget* focus = apptest::keyboardFocus(*window);
        if (!focus) {
            // A window under a sheet takes no keys: the command cannot be given there.
            reachable = false;
            releaseSoon();
            return;
        }
        if (const auto key = keyOf(c)) {
            releaseSoon();
            QTest::keySequence(focus, *key);
            return;
        }
        // A menu item of the document's window: a disabled one cannot be chosen.
        if (!enabledWhenGiven) {
            releaseSoon();
            return;
        }
        switch (c) {
        case Cmd::Generate:
            sheetWatch<GenerateSound>(releaseSoon, [](GenerateSound& s) {
                fillSilence(s);
                s.generateAndEndSheet();
            });
            break;
        case Cmd::Amplify:
            sheetWatch<AmplifyController>(releaseSoon, [](AmplifyController& s) {
                fillAmplify(s, "0.5");
                s.amplify();
            });
            break;
        case Cmd::Filter:
            sheetWatch<FilterSound>(releaseSoon, [](FilterSound& s) {
                fillFilter(s);
                s.filter();
            });
            break;
        default: releaseSoon(); break;
        }
        a->trigger();
    }
    template <class Sheet>
    void sheetWatch(std::function<void()> releaseSoon, std::function<void(Sheet&)> act)
    {
        // Sheets are looked for among every widget: a window-modal sheet is a window of its own.
        auto* poll = new QTimer(qApp);
        auto deadline = std::make_shared<QDeadlineTimer>(10000);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, releaseSoon, act, deadline] {
            Sheet* sheet = nullptr;
            for (QWidget* w : QApplication::allWidgets())
                if (auto* s = qobject_cast<Sheet*>(w); s && s->isVisible() && static_cast<QWidget*>(s) != filterSheet.data())
                    sheet = s;
            if (!sheet && !deadline->hasExpired())
                return;
            poll->stop();
            poll->deleteLater();
            if (!sheet) {
                sheetMissing = true;
                releaseSoon();
                return;
            }
            QPointer<Sheet> held(sheet);
            later([held, act, releaseSoon] {
                releaseSoon();
                if (held)
                    act(*held);
            });
        });
        poll->start(5);
    }

    // Nothing runs or waits any more: no edit, search, sheet or job of the pool.
    bool settled() const
    {
        if (!gate || !gate->isOpen())
            return false;
        if (QThreadPool::globalInstance()->activeThreadCount() > 0
            || DocumentJobs::sharedPool().activeThreadCount() > 0)
            return false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && (qobject_cast<QDialog*>(w) || qobject_cast<ProgressController*>(w)))
                return false;
        if (!doc)
            return true;
        for (auto* sheet : doc->window()->findChildren<ProgressController*>())
            if (sheet->isVisible())
                return false;
        return !doc->isWorking() && !doc->isEditingSound() && !doc->isFindingCalls();
    }

    // The sound the document must hold at the end: the original, the preparation, the job's edit
    // and, when `withCommand`, the command's; given at once to a document of the same recording.
    std::optional<SoundContainer> reference(Job j, Cmd c, bool withCommand)
    {
        if (withCommand && c == Cmd::Revert)
            return apptest::reopened(path); // what the revert read: the saved sound
        QTemporaryDir refDir;
        const QString refPath = refDir.filePath(QStringLiteral("night.wav"));
        apptest::writeWave(refPath, kRate, 1, sweeps());
        SoundDocController controller;
        QString error;
        SoundDocument* ref = apptest::openAndWait(controller, refPath, &error);
        EXPECT_NE(ref, nullptr) << error.toStdString();
        if (!ref)
            return std::nullopt;
        ref->setBackgroundEditMinimum(std::numeric_limits<int64_t>::max());
        selectAsBefore(*ref);
        if (j == Job::Save || j == Job::Revert)
            prepare(*ref);
        if (j == Job::Revert)
            ref->revertToSaved();
        if (j == Job::BackgroundEdit)
            amplifyNow(*ref, "2");
        if (j == Job::BlockFilter)
            filterNow(*ref);
        if (withCommand) {
            switch (c) {
            case Cmd::Cut: soundediting::cutSound(*ref); break;
            case Cmd::Paste: soundediting::paste(*ref); break;
            case Cmd::Generate: generateNow(*ref); break;
            case Cmd::Amplify: amplifyNow(*ref, "0.5"); break;
            case Cmd::Filter: filterNow(*ref); break;
            default: break;
            }
        }
        std::optional<SoundContainer> sound = *ref->mySoundContainer();
        ref->setEdited(false);
        apptest::closeAndWait(ref);
        return sound;
    }

    // The edit before a save or a revert: noise pasted at the insert mark moves the calls after
    // it; the selection is made again afterwards.
    static void prepare(SoundDocument& d)
    {
        soundediting::paste(d);
        EXPECT_TRUE(waitUntil([&] { return !d.isEditingSound(); }));
        selectAsBefore(d);
    }

    QTemporaryDir dir;
    QString path;
    QString callsPath;
    std::optional<AppDelegate> delegate;
    QPointer<SoundDocument> doc;
    std::optional<JobGate> gate;
    QPointer<FilterSound> filterSheet;
    bool jobStarted = false;
    bool enabledWhenGiven = false;
    bool reachable = false;
    bool sheetMissing = false;
    int triggered = 0; // how often the command's item ran
    bool commandArrived = false;
    size_t heldBeforeCommand = 0;
    QObject context; // ends the connections of the case
};

TEST_P(DocumentAtWorkTable, TheCommandWaitsOrIsRefusedAndNothingIsLost)
{
    const Job job = std::get<0>(GetParam());
    const Cmd cmd = std::get<1>(GetParam());
    const Place place = std::get<2>(GetParam());
    if (job == Job::Save || job == Job::Revert)
        prepare(*doc);
    if (HasFatalFailure())
        return;
    QWidget* window = openPlace(place);
    ASSERT_NE(window, nullptr) << "the window the command comes from";
    QPointer<QWidget> from(window);
    QSignalSpy searches(doc.data(), &SoundDocument::findCallsFinished);
    apptest::Answers answers({QMessageBox::Save});

    // The job starts and is held; the command comes while it is; then everything runs.
    gate.emplace();
    bool given = false;
    later([this, job] { startJob(job); });
    once([this, job] { return jobHeld(job); },
        [this, cmd, from, &given] {
            giveCommand(cmd, from.data(), [this] {
                heldBeforeCommand = gate->heldCount();
                commandArrived = true;
            });
            given = true;
        });
    int calm = 0;
    auto* done = new QTimer(qApp);
    QObject::connect(done, &QTimer::timeout, done, [&] {
        calm = given && settled() ? calm + 1 : 0;
        if (calm >= 3)
            QCoreApplication::exit(0);
    });
    done->start(5);
    // Once the command has arrived, the jobs it starts run while the job it came during is still
    // held (as if that job took long); when nothing more comes, the held job runs too.
    int quiet = 0;
    auto* overtake = new QTimer(qApp);
    QObject::connect(overtake, &QTimer::timeout, overtake, [&] {
        if (!commandArrived || gate->isOpen())
            return;
        if (gate->heldCount() > heldBeforeCommand) {
            gate->startFrom(heldBeforeCommand);
            quiet = 0;
            return;
        }
        quiet = QThreadPool::globalInstance()->activeThreadCount() == 0
                && DocumentJobs::sharedPool().activeThreadCount() == 0
            ? quiet + 1
            : 0;
        if (quiet >= 5)
            gate->release();
    });
    overtake->start(5);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    watchdog.start(60000);
    const int status = QApplication::exec();
    delete done;
    delete overtake;
    gate->release();
    ASSERT_EQ(status, 0) << "the document never came to rest";
    ASSERT_TRUE(given);
    EXPECT_FALSE(sheetMissing) << "the command's sheet never came up";
    const bool refused = !reachable || !enabledWhenGiven;
    RecordProperty("command", !reachable ? "not offered in this window"
            : enabledWhenGiven             ? "given"
                                           : "item disabled");
    SCOPED_TRACE(std::string(reachable ? "" : "not reachable from this window; ")
        + (enabledWhenGiven ? "item enabled" : "item disabled") + "; item ran "
        + std::to_string(triggered) + " times; messages: "
        + answers.asked.join(QStringLiteral(" | ")).toStdString());

    // What the file holds now, and whether its calls file lies on it.
    const SoundContainer onDisk = apptest::reopened(path);
    ASSERT_EQ(onDisk.sampleCount() > 0, true);
    if (const auto stored = callsfile::read(callsPath)) {
        std::vector<CallMeasurements> calls;
        for (const auto& c : stored->calls)
            calls.push_back(c);
        EXPECT_EQ(callsOffTheirSound(calls, onDisk), "") << "the calls file and the WAVE disagree";
    }

    const std::optional<SoundContainer> without = reference(job, cmd, false);
    const std::optional<SoundContainer> with = reference(job, cmd, true);
    ASSERT_TRUE(without && with);
    if ((cmd == Cmd::Close || cmd == Cmd::Quit) && !refused)
        EXPECT_FALSE(doc) << "the document did not close";
    if (!doc) {
        // Closed: whatever was asked was answered Save, so the file holds every edit.
        EXPECT_TRUE(cmd == Cmd::Close || cmd == Cmd::Quit) << "the document went";
        EXPECT_TRUE(sameSound(onDisk, *with)) << "the saved sound lacks an edit";
        return;
    }
    const SoundContainer& now = *doc->mySoundContainer();
    const bool applied = sameSound(now, *with);
    const bool notApplied = sameSound(now, *without);
    EXPECT_TRUE(applied || notApplied) << "the sound is not the edits applied in order";
    if (!applied && notApplied)
        EXPECT_TRUE(refused || !answers.asked.isEmpty()) << "the command was dropped without a word";
    if (cmd == Cmd::FindCalls && !refused)
        EXPECT_GE(searches.count(), 1) << "the search asked for did not run";
    if (cmd == Cmd::Save && !refused)
        EXPECT_TRUE(sameSound(onDisk, now)) << "the save did not write the sound";
    EXPECT_EQ(doc->isEdited(), !sameSound(now, onDisk)) << "the edited mark";
    ASSERT_TRUE(doc->callMeasures()) << "the document's calls are gone";
    EXPECT_EQ(callsOffTheirSound(*doc->callMeasures(), now), "") << "the document's calls";
}

std::string caseName(const ::testing::TestParamInfo<Param>& info)
{
    const auto [job, cmd, place] = info.param;
    return std::string(name(job)) + "_" + name(cmd) + "_from" + name(place);
}

INSTANTIATE_TEST_SUITE_P(DocumentAtWork, DocumentAtWorkTable,
    ::testing::Combine(
        ::testing::Values(Job::BackgroundEdit, Job::Search, Job::BlockFilter, Job::Save, Job::Revert),
        ::testing::Values(Cmd::Cut, Cmd::Paste, Cmd::Generate, Cmd::Amplify, Cmd::Filter,
            Cmd::FindCalls, Cmd::Save, Cmd::Close, Cmd::Quit, Cmd::Revert),
        ::testing::Values(Place::DocumentWindow, Place::DetailSonagram, Place::DistancePlot,
            Place::DetachedPopover)),
    caseName);

} // namespace
