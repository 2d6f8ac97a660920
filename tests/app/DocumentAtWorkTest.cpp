// A command given while the document works: for every job that can run (an edit in the background,
// a search, a block filter, a save, a revert), held at a gate, every command a user can give from
// every window of the document (its own window, the detail sonagram, the distance plot, the
// detached selection window), as keys or menu items sent to that window's keyboard focus. Once
// everything has run, the sound is every edit applied in the order asked for, each finding the
// selection the edits before it left, as on an idle document (the job's and the command's edits
// are chosen so that the other order gives another sound), a close or quit was
// answered as the case says, the calls lie on their sound (the finder finds them there again), the
// edited mark says whether the sound differs from its file, and the calls file on disk lies on the
// WAVE beside it. Every command waits its turn: none is refused, none dropped.
#include "DocumentAtWorkSupport.h"

#include "ChildWindowKinds.h"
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

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

using namespace atwork;

namespace {

enum class Job { BackgroundEdit, Search, BlockFilter, Save, Revert };
enum class Cmd { Cut, Paste, Generate, Amplify, Filter, FindCalls, Save, Close, Quit, Revert };
enum class Place { DocumentWindow, DetailSonagram, DistancePlot, DetachedPopover };
// How the questions a close or quit asks are answered (every one of them the same way).
enum class Answer { None, Save, DontSave, Cancel };

const char* name(Job j)
{
    switch (j) {
    case Job::BackgroundEdit:
        return "BackgroundEdit";
    case Job::Search:
        return "Search";
    case Job::BlockFilter:
        return "BlockFilter";
    case Job::Save:
        return "Save";
    case Job::Revert:
        return "Revert";
    }
    return "";
}
const char* name(Cmd c)
{
    switch (c) {
    case Cmd::Cut:
        return "Cut";
    case Cmd::Paste:
        return "Paste";
    case Cmd::Generate:
        return "Generate";
    case Cmd::Amplify:
        return "Amplify";
    case Cmd::Filter:
        return "Filter";
    case Cmd::FindCalls:
        return "FindCalls";
    case Cmd::Save:
        return "Save";
    case Cmd::Close:
        return "Close";
    case Cmd::Quit:
        return "Quit";
    case Cmd::Revert:
        return "Revert";
    }
    return "";
}
const char* name(Place p)
{
    switch (p) {
    case Place::DocumentWindow:
        return "DocumentWindow";
    case Place::DetailSonagram:
        return "DetailSonagram";
    case Place::DistancePlot:
        return "DistancePlot";
    case Place::DetachedPopover:
        return "DetachedPopover";
    }
    return "";
}
const char* name(Answer a)
{
    switch (a) {
    case Answer::None:
        return "";
    case Answer::Save:
        return "_answeredSave";
    case Answer::DontSave:
        return "_answeredDontSave";
    case Answer::Cancel:
        return "_answeredCancel";
    }
    return "";
}

struct Case {
    Job job;
    Cmd cmd;
    Place place;
    Answer answer = Answer::None;
};

std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << name(c.job) << "_" << name(c.cmd) << "_from" << name(c.place) << name(c.answer);
}

// The selection holds the fourth sweep (at 0.35 s); the insert mark lies between the first two.
constexpr int64_t kSelectionStart = 150000;
constexpr int64_t kSelectionSize = 60000;
constexpr int64_t kInsertMark = 60000;
constexpr int64_t kPastedSamples = 5000;

// Two different stretches of quiet noise: A is pasted before or by the job, B by the command, so
// that their order shows.
void putNoiseOnClipboard(unsigned seed)
{
    QZPastedSound pasted;
    pasted.sizeSamples = kPastedSamples;
    pasted.soundData = testsupport::noise(kPastedSamples, 0.002f, seed);
    ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
}
constexpr unsigned kNoiseA = 31;
constexpr unsigned kNoiseB = 37;

void selectAsBefore(SoundDocument& doc)
{
    doc.setSelectedCall(std::nullopt);
    doc.setSelectionStart(kSelectionStart);
    doc.setSelectionSize(kSelectionSize);
    doc.setInsertMark(kInsertMark);
}

// The sheets' fields as the cases fill them in: +6 dB on the selection; a high pass (block
// biquad) on the whole sound or on the selection; 10 ms of silence inserted.
void fillAmplify(AmplifyController& sheet)
{
    sheet.amplifyType()->setCurrentIndex(0);
    sheet.amplifyValueField()->setText(QStringLiteral("6"));
    sheet.filterSelectionOnly()->setChecked(true);
}
void fillFilter(FilterSound& sheet, bool selectionOnly)
{
    sheet.filterTabView()->setCurrentIndex(2); // High Pass
    sheet.filterType()->setCurrentIndex(1); // Block biquad
    sheet.hpLower()->setText(QStringLiteral("20000"));
    sheet.hpBandwidth()->setText(QStringLiteral("1"));
    sheet.filterSelectionOnly()->setChecked(selectionOnly);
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

// --- What the sound must be ----------------------------------------------------------------------

// The changes of the sound a case makes, in the order of the queue, and the selection made again
// on the idle document before the job.
enum class Step {
    Select,
    PasteA,
    PasteB,
    Cut,
    Generate,
    AmplifySelection,
    FilterWhole,
    FilterSelection,
    Save,
    Revert
};

std::string key(const std::vector<Step>& steps)
{
    std::string k;
    for (Step s : steps)
        k += char('a' + int(s));
    return k;
}

// The sound after `steps`, given one after the other to an idle document of the same recording
// through the commands' own functions, each waited for (Save keeps the sound as the file, Revert
// puts that back). The selection is made once, as the case starts, and again only where a step
// says so: each step finds the selection the steps before it left. Worked out once per run of the
// tests for each list of steps.
std::optional<SoundContainer> soundAfter(const std::vector<Step>& steps)
{
    static std::map<std::string, SoundContainer> known;
    if (const auto found = known.find(key(steps)); found != known.end())
        return found->second;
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
    SoundContainer saved = *ref->mySoundContainer();
    selectAsBefore(*ref);
    for (Step step : steps) {
        switch (step) {
        case Step::Select:
            selectAsBefore(*ref);
            break;
        case Step::PasteA:
        case Step::PasteB:
            putNoiseOnClipboard(step == Step::PasteA ? kNoiseA : kNoiseB);
            soundediting::paste(*ref);
            break;
        case Step::Cut:
            soundediting::cutSound(*ref);
            break;
        case Step::Generate: {
            GenerateSound* sheet = soundtools::showGenerateSheet(ref->models(), 0);
            EXPECT_NE(sheet, nullptr);
            if (sheet) {
                fillSilence(*sheet);
                sheet->generateAndEndSheet();
            }
            break;
        }
        case Step::AmplifySelection: {
            AmplifyController* sheet = soundtools::amplifySound(ref->models());
            EXPECT_NE(sheet, nullptr);
            if (sheet) {
                fillAmplify(*sheet);
                sheet->amplify();
            }
            break;
        }
        case Step::FilterWhole:
        case Step::FilterSelection: {
            FilterSound* sheet = soundtools::showFilterSheet(ref->models());
            EXPECT_NE(sheet, nullptr);
            if (sheet) {
                QPointer<FilterSound> running(sheet);
                fillFilter(*sheet, step == Step::FilterSelection);
                sheet->filter();
                EXPECT_TRUE(waitUntil([&] { return !running || !running->isVisible(); }));
            }
            break;
        }
        case Step::Save:
            saved = *ref->mySoundContainer();
            break;
        case Step::Revert:
            ref->replaceSound(saved);
            break;
        }
        EXPECT_TRUE(waitUntil([&] { return !ref->isWorking(); }));
    }
    SoundContainer sound = *ref->mySoundContainer();
    ref->setEdited(false);
    apptest::closeAndWait(ref);
    known.emplace(key(steps), sound);
    return sound;
}

// What the case does to the sound before the command: the job's own steps, the steps before it
// (noise pasted so that there is something to save or revert) and after it (an edit asked for
// while a save or revert is held, so that a later save or revert has something to do).
struct Plan {
    std::vector<Step> before;
    std::optional<Step> job;
    std::vector<Step> after;
};
Plan planOf(Job j)
{
    switch (j) {
    case Job::BackgroundEdit:
        return {{}, Step::PasteA, {}};
    case Job::Search:
        return {{Step::PasteA, Step::Select}, std::nullopt, {}};
    case Job::BlockFilter:
        return {{}, Step::FilterWhole, {}};
    case Job::Save:
        return {{Step::PasteA, Step::Select}, Step::Save, {Step::FilterWhole}};
    case Job::Revert:
        return {{Step::PasteA, Step::Select}, Step::Revert, {Step::FilterWhole}};
    }
    return {};
}
std::optional<Step> stepOf(Cmd c)
{
    switch (c) {
    case Cmd::Cut:
        return Step::Cut;
    case Cmd::Paste:
        return Step::PasteB;
    case Cmd::Generate:
        return Step::Generate;
    case Cmd::Amplify:
        return Step::AmplifySelection;
    case Cmd::Filter:
        return Step::FilterSelection;
    case Cmd::Save:
        return Step::Save;
    case Cmd::Revert:
        return Step::Revert;
    default:
        return std::nullopt;
    }
}
// The steps in the queue's order, with the command's step at the end (`withCommand`) or, to show
// that the order is seen, just before the job's step (`commandFirst`).
std::vector<Step> stepsOf(Job j, Cmd c, bool withCommand, bool commandFirst = false)
{
    const Plan plan = planOf(j);
    std::vector<Step> steps = plan.before;
    const std::optional<Step> command = withCommand ? stepOf(c) : std::nullopt;
    if (command && commandFirst)
        steps.push_back(*command);
    if (plan.job)
        steps.push_back(*plan.job);
    steps.insert(steps.end(), plan.after.begin(), plan.after.end());
    if (command && !commandFirst)
        steps.push_back(*command);
    return steps;
}
// The same steps with the selection made again just before the last: what a command would do
// with the selection of the moment it was asked.
std::vector<Step> withSelectionAsAsked(std::vector<Step> steps)
{
    steps.insert(steps.end() - 1, Step::Select);
    return steps;
}
// The steps up to the last save before the command: what the file holds while the case runs.
std::vector<Step> savedSteps(Job j)
{
    return j == Job::Save ? std::vector<Step> {Step::PasteA, Step::Select} : std::vector<Step> {};
}

bool editsTheSound(Cmd c)
{
    return c == Cmd::Cut || c == Cmd::Paste || c == Cmd::Generate || c == Cmd::Amplify
        || c == Cmd::Filter;
}

const QString kSoundQuestion
    = QStringLiteral("Do you want to save the changes made to the document “night.wav”?");

class DocumentAtWorkTable : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        childtest::registerAllCommands();
        SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
        path = dir.filePath(QStringLiteral("night.wav"));
        apptest::writeWave(path, kRate, 1, sweeps());
        callsPath
            = CompanionFilePresenter::companionPath(path, QLatin1String(callsfile::kExtension));
        delegate.emplace(SettingsStore::standard());
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching({path});
        ASSERT_EQ(delegate->docController()->documents().size(), 1);
        doc = delegate->docController()->documents().first();
        apptest::waitForLoad(*doc);
        apptest::waitForStrips(*doc);
        // Every edit and every revert runs as a job, which the gate holds.
        doc->setBackgroundEditMinimum(0);
        doc->setBackgroundRevertMinimumBytes(1);
        // The sweeps found and their calls saved: the starting point of every case.
        QSignalSpy found(doc.data(), &SoundDocument::findCallsFinished);
        doc->findCalls();
        ASSERT_TRUE(found.wait(60000));
        ASSERT_TRUE(doc->callMeasures());
        ASSERT_EQ(int(doc->callMeasures()->size()), kSweeps) << "the fixture's sweeps";
        ASSERT_TRUE(doc->saveqzCalls());
        ASSERT_FALSE(doc->hasUnsavedCalls());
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
        case Cmd::Cut:
            return m->registeredAction(QStringLiteral("Cut"));
        case Cmd::Paste:
            return m->registeredAction(QStringLiteral("Paste"));
        case Cmd::Generate:
            return m->registeredAction(QStringLiteral("Generate0"));
        case Cmd::Amplify:
            return m->registeredAction(QStringLiteral("Amplify"));
        case Cmd::Filter:
            return m->registeredAction(QStringLiteral("Filter"));
        case Cmd::FindCalls:
            return m->action(MainMenu::Command::FindCalls);
        case Cmd::Save:
            return m->action(MainMenu::Command::Save);
        case Cmd::Close:
            return m->action(MainMenu::Command::Close);
        case Cmd::Quit:
            return m->action(MainMenu::Command::Quit);
        case Cmd::Revert:
            return m->action(MainMenu::Command::Revert);
        }
        return nullptr;
    }

    // The window the command comes from, shown before the job starts.
    QWidget* openPlace(Place p)
    {
        switch (p) {
        case Place::DocumentWindow:
            return doc->window();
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
        case Cmd::Cut:
            return QKeySequence(QKeySequence::Cut);
        case Cmd::Paste:
            return QKeySequence(QKeySequence::Paste);
        case Cmd::FindCalls:
            return QKeySequence(QStringLiteral("Ctrl+F"));
        case Cmd::Save:
            return QKeySequence(QKeySequence::Save);
        case Cmd::Close:
            return QKeySequence(QStringLiteral("Ctrl+W"));
        case Cmd::Quit:
            return QKeySequence(QStringLiteral("Ctrl+Q"));
        default:
            return std::nullopt;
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
        versionAtJob = doc->soundVersion();
        fileAtJob = apptest::readBytes(path);
        // Set first: a save waits in a loop of its own until it has written.
        jobStarted = true;
        switch (j) {
        case Job::BackgroundEdit:
            putNoiseOnClipboard(kNoiseA);
            soundediting::paste(*doc);
            break;
        case Job::Search:
            doc->findCalls();
            break;
        case Job::BlockFilter: {
            FilterSound* sheet = soundtools::showFilterSheet(doc->models());
            ASSERT_NE(sheet, nullptr);
            filterSheet = sheet;
            fillFilter(*sheet, false);
            sheet->filter();
            break;
        }
        case Job::Save:
            menu()->validate();
            menu()->action(MainMenu::Command::Save)->trigger();
            break;
        case Job::Revert:
            menu()->validate();
            menu()->action(MainMenu::Command::Revert)->trigger();
            break;
        }
    }
    // Whether the job has started and has not delivered its result yet.
    bool jobHeld(Job j) const
    {
        if (!doc || !jobStarted)
            return false;
        switch (j) {
        case Job::BackgroundEdit:
        case Job::BlockFilter:
        case Job::Revert:
            return doc->isWorking() && doc->soundVersion() == versionAtJob;
        case Job::Search:
            return doc->isFindingCalls() && searches && searches->count() == 0;
        case Job::Save:
            return doc->isWorking() && apptest::readBytes(path) == fileAtJob;
        }
        return false;
    }

    // The edit asked for while a save or a revert is held: the whole sound filtered.
    void askForTheEditAfterTheJob()
    {
        FilterSound* sheet = soundtools::showFilterSheet(doc->models());
        ASSERT_NE(sheet, nullptr);
        afterSheet = sheet;
        fillFilter(*sheet, false);
        sheet->filter();
    }

    // Gives the command from `window` as a user does; `arrives` runs just before the last key or
    // click (from then on the command's own jobs may run; the held job stays held).
    void giveCommand(Cmd c, QWidget* window, const std::function<void()>& arrives)
    {
        menu()->validate(); // as the menu shows it
        QAction* a = item(c);
        enabledWhenGiven = a && a->isEnabled();
        if (a)
            QObject::connect(a, &QAction::triggered, &context, [this] { ++triggered; });
        reachable = window && reaches(window, c);
        focusFound = false;
        if (!reachable) {
            arrives();
            return;
        }
        QWidget* focus = apptest::keyboardFocus(*window);
        if (!focus) {
            arrives();
            return;
        }
        focusFound = true;
        if (const auto key = keyOf(c)) {
            arrives();
            QTest::keySequence(focus, *key);
            return;
        }
        // A menu item of the document's window: a disabled one cannot be chosen.
        if (!enabledWhenGiven) {
            arrives();
            return;
        }
        switch (c) {
        case Cmd::Generate:
            sheetWatch<GenerateSound>(arrives, [](GenerateSound& s) {
                fillSilence(s);
                s.generateAndEndSheet();
            });
            break;
        case Cmd::Amplify:
            sheetWatch<AmplifyController>(arrives, [](AmplifyController& s) {
                fillAmplify(s);
                s.amplify();
            });
            break;
        case Cmd::Filter:
            sheetWatch<FilterSound>(arrives, [](FilterSound& s) {
                fillFilter(s, true);
                s.filter();
            });
            break;
        default:
            arrives();
            break;
        }
        a->trigger();
    }
    template <class Sheet>
    void sheetWatch(std::function<void()> arrives, std::function<void(Sheet&)> act)
    {
        // Sheets are looked for among every widget: a window-modal sheet is a window of its own.
        auto* poll = new QTimer(qApp);
        auto deadline = std::make_shared<QDeadlineTimer>(10000);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, arrives, act, deadline] {
            Sheet* sheet = nullptr;
            for (QWidget* w : QApplication::allWidgets())
                if (auto* s = qobject_cast<Sheet*>(w); s && s->isVisible()
                    && static_cast<QWidget*>(s) != filterSheet.data()
                    && static_cast<QWidget*>(s) != afterSheet.data())
                    sheet = s;
            if (!sheet && !deadline->hasExpired())
                return;
            poll->stop();
            poll->deleteLater();
            if (!sheet) {
                sheetMissing = true;
                arrives();
                return;
            }
            QPointer<Sheet> held(sheet);
            later([held, act, arrives] {
                arrives();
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
            if (w->isVisible()
                && (qobject_cast<QDialog*>(w) || qobject_cast<ProgressController*>(w)))
                return false;
        if (!doc)
            return true;
        for (auto* sheet : doc->window()->findChildren<ProgressController*>())
            if (sheet->isVisible())
                return false;
        return !doc->isWorking() && !doc->isEditingSound() && !doc->isFindingCalls()
            && doc->jobs().runningCount() == 0;
    }

    QTemporaryDir dir;
    QString path;
    QString callsPath;
    std::optional<AppDelegate> delegate;
    QPointer<SoundDocument> doc;
    std::optional<JobGate> gate;
    QPointer<FilterSound> filterSheet;
    QPointer<FilterSound> afterSheet;
    std::unique_ptr<QSignalSpy> searches;
    uint64_t versionAtJob = 0;
    QByteArray fileAtJob;
    bool jobStarted = false;
    bool enabledWhenGiven = false;
    bool reachable = false;
    bool focusFound = false;
    bool sheetMissing = false;
    bool heldWhenCommandCame = false;
    int searchesBeforeCommand = 0;
    int triggered = 0; // how often the command's item ran
    bool commandArrived = false;
    size_t heldBeforeCommand = 0;
    QObject context; // ends the connections of the case
};

TEST_P(DocumentAtWorkTable, TheCommandWaitsItsTurnAndNothingIsLost)
{
    const Case c = GetParam();
    const Plan plan = planOf(c.job);
    for (Step step : plan.before) {
        if (step == Step::Select) {
            selectAsBefore(*doc);
            continue;
        }
        ASSERT_EQ(step, Step::PasteA);
        putNoiseOnClipboard(kNoiseA);
        soundediting::paste(*doc);
        ASSERT_TRUE(waitUntil([&] { return !doc->isWorking(); }));
    }
    QWidget* window = openPlace(c.place);
    ASSERT_NE(window, nullptr) << "the window the command comes from";
    QPointer<QWidget> from(window);
    searches = std::make_unique<QSignalSpy>(doc.data(), &SoundDocument::findCallsFinished);
    const QMessageBox::StandardButton button = c.answer == Answer::Save ? QMessageBox::Save
        : c.answer == Answer::DontSave                                  ? QMessageBox::Discard
                                                                        : QMessageBox::Cancel;
    apptest::Answers answers({button});

    // The job starts and is held; the command comes while it is; then everything runs.
    gate.emplace();
    bool given = false;
    later([this, c] { startJob(c.job); });
    once([this, c] { return jobHeld(c.job); },
        [this, c, from, &given] {
            given = true;
            if (!doc)
                return;
            if (!planOf(c.job).after.empty())
                askForTheEditAfterTheJob();
            putNoiseOnClipboard(kNoiseB);
            giveCommand(c.cmd, from.data(), [this, c] {
                heldWhenCommandCame = jobHeld(c.job);
                searchesBeforeCommand = searches->count();
                heldBeforeCommand = gate->heldCount();
                commandArrived = true;
            });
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
    SCOPED_TRACE(std::string(enabledWhenGiven ? "item enabled" : "item disabled") + "; item ran "
        + std::to_string(triggered)
        + " times; messages: " + answers.asked.join(QStringLiteral(" | ")).toStdString());

    // The command came, as a user gives it, while the job was held, and was taken.
    ASSERT_TRUE(reachable) << "the command does not reach the document from this window";
    ASSERT_TRUE(focusFound) << "the window took no keys";
    EXPECT_TRUE(heldWhenCommandCame) << "the job had run before the command came";
    EXPECT_FALSE(sheetMissing) << "the command's sheet never came up";
    EXPECT_TRUE(enabledWhenGiven) << "the command was refused while the document worked";
    EXPECT_GE(triggered, 1) << "the command's item did not run";

    // What the sound must be: every step in the queue's order, the command's last.
    const std::optional<SoundContainer> with = soundAfter(stepsOf(c.job, c.cmd, true));
    const std::optional<SoundContainer> without = soundAfter(stepsOf(c.job, c.cmd, false));
    const std::optional<SoundContainer> saved = soundAfter(savedSteps(c.job));
    ASSERT_TRUE(with && without && saved);
    if (stepOf(c.cmd)) {
        // The case can tell the command done from the command dropped, and (for an edit) the
        // command run in its turn from the command run before the work it waited for.
        if (c.cmd == Cmd::Save || c.cmd == Cmd::Revert) {
            EXPECT_FALSE(sameSound(*saved, *without)) << "the file holds the sound already";
        } else if (sameSound(*with, *without)) {
            // The command finds nothing to act on in its turn (a cut whose selection went with
            // the edit before it): the case tells it from the command acting on the selection
            // of the moment it was asked.
            const auto asAsked = soundAfter(withSelectionAsAsked(stepsOf(c.job, c.cmd, true)));
            ASSERT_TRUE(asAsked);
            EXPECT_FALSE(sameSound(*with, *asAsked)) << "the command would change nothing";
        }
        if (editsTheSound(c.cmd) && planOf(c.job).job) {
            const auto swapped = soundAfter(stepsOf(c.job, c.cmd, true, true));
            ASSERT_TRUE(swapped);
            EXPECT_FALSE(sameSound(*with, *swapped)) << "the order of the edits would not show";
        }
    }

    // The file and its calls file agree, whatever happened.
    const SoundContainer onDisk = apptest::reopened(path);
    ASSERT_GT(onDisk.sampleCount(), 0) << "the sound file cannot be read";
    QString callsError;
    const auto stored = callsfile::read(callsPath, &callsError);
    EXPECT_TRUE(stored) << "the calls file cannot be read: " << callsError.toStdString();
    if (stored)
        EXPECT_EQ(callsOffTheirSound(stored->calls, onDisk), "") << "the calls file and the WAVE";

    if (c.cmd == Cmd::Close || c.cmd == Cmd::Quit) {
        ASSERT_FALSE(answers.asked.isEmpty()) << "the edited sound was not asked about";
        EXPECT_EQ(answers.asked.first(), kSoundQuestion);
        if (c.answer == Answer::Cancel) {
            ASSERT_TRUE(doc) << "the document closed though the close was cancelled";
            EXPECT_TRUE(sameSound(*doc->mySoundContainer(), *without));
            EXPECT_TRUE(sameSound(onDisk, *saved)) << "the file changed";
            EXPECT_FALSE(delegate->isQuitting());
        } else {
            EXPECT_FALSE(doc) << "the document did not close";
            EXPECT_TRUE(sameSound(onDisk, c.answer == Answer::Save ? *without : *saved))
                << (c.answer == Answer::Save ? "the saved sound lacks an edit"
                                             : "the file holds an edit that was not to be saved");
            return;
        }
    } else {
        ASSERT_TRUE(doc) << "the document went";
        EXPECT_TRUE(answers.asked.isEmpty()) << "a message came";
        const SoundContainer& now = *doc->mySoundContainer();
        switch (c.cmd) {
        case Cmd::FindCalls:
            EXPECT_TRUE(sameSound(now, *without));
            EXPECT_EQ(searches->count() - searchesBeforeCommand, c.job == Job::Search ? 2 : 1)
                << "searches that ended after the command came";
            break;
        case Cmd::Save:
            EXPECT_TRUE(sameSound(now, *without));
            EXPECT_TRUE(sameSound(onDisk, *without)) << "the save did not write the sound";
            break;
        default:
            EXPECT_TRUE(sameSound(now, *with))
                << (sameSound(now, *without) ? "the command was dropped"
                                             : "the sound is not the edits applied in order");
            break;
        }
        if (c.cmd != Cmd::Save)
            EXPECT_TRUE(sameSound(onDisk, *saved)) << "the file changed";
    }
    if (!doc)
        return;
    EXPECT_EQ(doc->isEdited(), !sameSound(*doc->mySoundContainer(), onDisk)) << "the edited mark";
    ASSERT_TRUE(doc->callMeasures()) << "the document's calls are gone";
    EXPECT_EQ(callsOffTheirSound(*doc->callMeasures(), *doc->mySoundContainer()), "")
        << "the document's calls";
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::ostringstream out;
    out << info.param;
    return out.str();
}

// Every command from the document's window, Close and Quit answered each way; from the other
// windows the commands whose keys reach the document there, each window answering Close and
// Quit its own way.
std::vector<Case> cases()
{
    std::vector<Case> list;
    const Cmd everyCommand[] = {Cmd::Cut, Cmd::Paste, Cmd::Generate, Cmd::Amplify, Cmd::Filter,
        Cmd::FindCalls, Cmd::Save, Cmd::Revert};
    const Answer everyAnswer[] = {Answer::Save, Answer::DontSave, Answer::Cancel};
    const struct {
        Place place;
        Answer answer;
        std::vector<Cmd> keyed;
    } others[] = {
        // The detail sonagram pastes into its own selection; it and the distance plot close
        // themselves on Ctrl+W.
        {Place::DetailSonagram, Answer::Save, {Cmd::Cut, Cmd::FindCalls, Cmd::Save, Cmd::Quit}},
        {Place::DistancePlot, Answer::DontSave,
            {Cmd::Cut, Cmd::Paste, Cmd::FindCalls, Cmd::Save, Cmd::Quit}},
        {Place::DetachedPopover, Answer::Cancel,
            {Cmd::Cut, Cmd::Paste, Cmd::FindCalls, Cmd::Save, Cmd::Close, Cmd::Quit}},
    };
    for (Job job : {Job::BackgroundEdit, Job::Search, Job::BlockFilter, Job::Save, Job::Revert}) {
        for (Cmd cmd : everyCommand)
            list.push_back({job, cmd, Place::DocumentWindow});
        for (Answer answer : everyAnswer)
            for (Cmd cmd : {Cmd::Close, Cmd::Quit})
                list.push_back({job, cmd, Place::DocumentWindow, answer});
        for (const auto& other : others)
            for (Cmd cmd : other.keyed) {
                const bool asks = cmd == Cmd::Close || cmd == Cmd::Quit;
                list.push_back({job, cmd, other.place, asks ? other.answer : Answer::None});
            }
    }
    return list;
}

INSTANTIATE_TEST_SUITE_P(
    DocumentAtWork, DocumentAtWorkTable, ::testing::ValuesIn(cases()), caseName);

} // namespace
