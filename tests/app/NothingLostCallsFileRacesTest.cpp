// The calls file beside a recording, changed by another program while the recording's window
// checks a change or saves: the newer file is never replaced without a question, a change made
// while the window asks about an earlier one is asked about too, a read whose calls were not
// taken is told, and a file still being written is read once it is whole. The other program
// writes while the window's job waits at the guard's gate, never raced against it.
#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/QZCallsDocument.h"
#include "sound/AtomicFile.h"
#include "sound/SettingsStore.h"
#include "support/CallsFileGates.h"
#include "tools/SoundEditCommands.h"

#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

using testsupport::CallsFileGate;
using testsupport::HeldPool;

namespace {

constexpr int kRate = 250000;

std::vector<CallMeasurements> threeCalls()
{
    return {apptest::makeCall(1, 2000), apptest::makeCall(2, 8000), apptest::makeCall(3, 14000)};
}

// What another program writes: calls this window never showed.
QByteArray theirCalls(std::initializer_list<float> starts)
{
    std::vector<CallMeasurements> calls;
    int number = 1;
    for (float start : starts)
        calls.push_back(apptest::makeCall(number++, start));
    return callsfile::encode(calls);
}

const QString kReadChanged = QStringLiteral(
    "The calls file “night.qzCalls” was changed by another program. Do you want to read it?");
const QString kReplaceChanged = QStringLiteral(
    "The calls file “night.qzCalls” was changed by another program since this window read it. "
    "Do you want to replace it with the calls of this document?");

// Answers every message box as a careful user would: keeps the calls shown rather than read the
// changed file, does not replace a file it has not seen, saves when closing; notices are taken
// note of. `meanwhile` runs once while the first box is open, before it is answered.
struct CarefulUser {
    QTimer timer;
    QStringList asked;
    std::function<void()> meanwhile;
    int mostAtOnce = 0; // questions shown at the same time, one on top of the other

    CarefulUser()
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            const QList<QMessageBox*> shown = testsupport::shownWindows<QMessageBox>();
            mostAtOnce = std::max(mostAtOnce, int(shown.size()));
            for (QMessageBox* box : shown) {
                if (box->property("answered").toBool())
                    continue;
                box->setProperty("answered", true);
                asked << box->text();
                if (auto once = std::exchange(meanwhile, nullptr))
                    once();
                QMessageBox::StandardButton answer = QMessageBox::Ok;
                if (box->text().endsWith(QLatin1String("Do you want to read it?")))
                    answer = QMessageBox::No;
                else if (box->text().contains(QLatin1String("Do you want to replace it")))
                    answer = QMessageBox::Cancel;
                else if (box->text().startsWith(QLatin1String("Do you want to save")))
                    answer = QMessageBox::Save;
                if (QAbstractButton* button = box->button(answer))
                    button->click();
                else
                    box->accept();
                return;
            }
        });
        timer.start(5);
    }
    bool waitAsked(const QString& question, int times = 1)
    {
        return QTest::qWaitFor([&] { return asked.count(question) >= times; }, 20000);
    }
};

// The recording with three calls beside it, open; Tab and Delete in its window leave two.
struct Recording : apptest::NightRecording {
    Recording()
        : NightRecording(kRate, 0.01f, callsfile::encode(threeCalls()))
    {
    }
    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* focus = apptest::keyboardFocus(*doc->window());
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !doc->isWorking(); }, 20000));
    }
    void deleteFirstCall()
    {
        press(Qt::Key_Tab);
        press(Qt::Key_Delete);
        ASSERT_TRUE(doc->callMeasures());
        ASSERT_EQ(doc->callMeasures()->size(), 2u);
    }
    void closeDiscarding()
    {
        if (!isOpen())
            return;
        doc->setEdited(false);
        doc->setCallMeasures(std::nullopt);
        apptest::closeAndWait(doc);
    }
};

} // namespace

TEST(NothingLostCallsFileRaces, AFileReplacedWhileItsChangeIsLookedAtIsNeverWrittenOverUnasked)
{
    const struct {
        const char* name;
        bool cutFirst; // a cut moves the calls, so that saving the sound writes them beside it
        std::function<void(Recording&)> save;
    } cases[] = {
        {"Save Calls", false, [](Recording& r) { r.trigger(MainMenu::Command::SaveCalls); }},
        {"the calls written beside the saved sound", true,
            [](Recording& r) { r.press(Qt::Key_S, Qt::ControlModifier); }},
        {"the close's save", false, [](Recording& r) { r.doc->window()->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        r.open();
        ASSERT_TRUE(r.doc);
        r.deleteFirstCall();
        if (c.cutFirst) {
            r.doc->setSelectionStart(3000);
            r.doc->setSelectionSize(4000);
            soundediting::cutSound(*r.doc);
            EXPECT_TRUE(QTest::qWaitFor([&r] { return !r.doc->isWorking(); }, 20000));
        }
        apptest::wait(350); // the window's own changes have settled on disk

        // Another program replaces the file; the window's look at the change waits at the gate.
        CallsFileGate gate(CallsFileGate::At::Check, r.callsPath);
        const QByteArray theirs = theirCalls({4000, 12000});
        ASSERT_TRUE(atomicfile::write(r.callsPath, theirs));
        ASSERT_TRUE(gate.waitReached());
        CarefulUser user;
        // The look goes on once the save was asked for.
        QTimer::singleShot(100, &user.timer, [&gate] { gate.release(); });
        c.save(r);
        EXPECT_TRUE(user.waitAsked(kReplaceChanged)) << user.asked.join(u'|').toStdString();
        apptest::processQueued();
        EXPECT_EQ(apptest::readBytes(r.callsPath), theirs);
        EXPECT_EQ(user.mostAtOnce, 1) << user.asked.join(u'|').toStdString();
        ASSERT_TRUE(r.isOpen());
        ASSERT_TRUE(r.doc->callMeasures());
        EXPECT_EQ(r.doc->callMeasures()->size(), 2u) << "the calls shown stay";
        user.timer.stop();
        r.closeDiscarding();
    }
}

TEST(NothingLostCallsFileRaces, AChangeMadeDuringTheQuestionIsAskedAboutAndNotSavedOverUnasked)
{
    Recording r;
    r.open();
    ASSERT_TRUE(r.doc);
    r.deleteFirstCall();
    apptest::wait(350);

    const QByteArray later = theirCalls({4000, 16000});
    CarefulUser user;
    // The other program writes again while the first question is open, and the window hears of
    // it before the user keeps the calls shown.
    user.meanwhile = [&] {
        EXPECT_TRUE(atomicfile::write(r.callsPath, later));
        apptest::wait(600);
    };
    ASSERT_TRUE(atomicfile::write(r.callsPath, theirCalls({4000})));
    // Asked about the first change, then about the one made during that question.
    EXPECT_TRUE(user.waitAsked(kReadChanged, 2)) << user.asked.join(u'|').toStdString();
    apptest::processQueued();

    // Save Calls then asks before it replaces the newer file; Cancel keeps it.
    r.trigger(MainMenu::Command::SaveCalls);
    EXPECT_TRUE(user.waitAsked(kReplaceChanged)) << user.asked.join(u'|').toStdString();
    apptest::processQueued();
    EXPECT_EQ(apptest::readBytes(r.callsPath), later);
    EXPECT_EQ(user.asked, (QStringList {kReadChanged, kReadChanged, kReplaceChanged}));
    user.timer.stop();
    r.closeDiscarding();
}

TEST(NothingLostCallsFileRaces, AReadWhoseCallsWereNotTakenIsToldAndNotSavedOverUnasked)
{
    Recording r;
    QString error;
    r.doc = r.controller.openDocument(r.path, &error);
    ASSERT_TRUE(r.doc) << error.toStdString();
    // Read in the background as a large file is, held until the calls changed meanwhile.
    r.doc->companionFiles().setBackgroundReadMinimumBytes(1);
    auto held = std::make_unique<HeldPool>(r.doc->companionFiles().callsFilePool());
    ASSERT_TRUE(QTest::qWaitFor([&r] { return r.doc->isReadingCallsFile(); }, 10000));
    r.doc->setCallMeasures(std::vector {apptest::makeCall(1, 5000)});
    CarefulUser user;
    held->release();
    const QString notTaken = QStringLiteral(
        "The calls of the calls file “night.qzCalls” were not taken in: the calls of “night.wav” "
        "changed while the file was read.");
    EXPECT_TRUE(user.waitAsked(notTaken)) << user.asked.join(u'|').toStdString();
    ASSERT_TRUE(r.doc->callMeasures());
    EXPECT_EQ(r.doc->callMeasures()->size(), 1u);

    const QByteArray before = r.callsFile();
    r.trigger(MainMenu::Command::SaveCalls);
    EXPECT_TRUE(user.waitAsked(kReplaceChanged)) << user.asked.join(u'|').toStdString();
    apptest::processQueued();
    EXPECT_EQ(r.callsFile(), before);
    user.timer.stop();
    r.closeDiscarding();
}

TEST(NothingLostCallsFileRaces, AFileStillBeingWrittenIsReadOnceItIsWhole)
{
    // Another program rewrites the file in place, in two writes; the window's look at the change
    // starts between them.
    const QByteArray theirs = theirCalls({4000, 12000, 16000});
    const struct {
        const char* name;
        qsizetype firstPart;
    } cases[] = {
        {"emptied first", 0},
        {"a few bytes first", 40},
        {"half first", theirs.size() / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r;
        r.open();
        ASSERT_TRUE(r.doc);
        apptest::wait(350);
        QSignalSpy reloaded(r.doc, &SoundDocument::callsFileReloaded);
        CarefulUser user;
        {
            QFile file(r.callsPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(theirs.left(c.firstPart)), c.firstPart);
            ASSERT_TRUE(file.flush());
            // The window saw the file change while it was still being written: it waits.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return r.doc->companionFiles().callsFileGuard().isWaitingToSettle(); },
                10000));
            ASSERT_EQ(file.write(theirs.mid(c.firstPart)), theirs.size() - c.firstPart);
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return r.doc->callMeasures() && r.doc->callMeasures()->size() == 3
                    && r.doc->callMeasures()->at(0).value(CallValue::Startsample) == 4000.0f;
            },
            20000));
        apptest::wait(300);
        EXPECT_TRUE(user.asked.isEmpty()) << user.asked.join(u'|').toStdString();
        user.timer.stop();
        r.closeDiscarding();
    }
}

TEST(NothingLostCallsFileRaces, QuitWithBothWindowsChangedAsksOneQuestionAtATime)
{
    // night.wav and night.qzCalls, the calls in both windows changed and not saved.
    apptest::NightRecording r(kRate, 0.01f, callsfile::encode(threeCalls()));
    AppDelegate delegate {SettingsStore::standard()};
    delegate.applicationDidFinishLaunching({r.path, r.callsPath});
    SoundDocController* controller = delegate.docController();
    ASSERT_EQ(controller->documents().size(), 1);
    QPointer<SoundDocument> sound = controller->documents().first();
    apptest::waitForLoad(*sound);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sound->callMeasures().has_value(); }, 10000));
    QString error;
    QPointer<QZCallsDocument> calls = controller->openCallsDocument(r.callsPath, &error);
    ASSERT_TRUE(calls) << error.toStdString();
    ASSERT_NE(apptest::keyboardFocus(*sound->window()), nullptr);
    QTest::keyClick(apptest::keyboardFocus(*sound->window()), Qt::Key_Tab);
    QTest::keyClick(apptest::keyboardFocus(*sound->window()), Qt::Key_Delete);
    ASSERT_EQ(sound->callMeasures()->size(), 2u);
    QTableView* table = calls->windowController()->callTable();
    ASSERT_NE(apptest::keyboardFocus(*calls->window()), nullptr);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
        table->visualRect(calls->model()->index(2, 0)).center());
    QTest::keyClick(apptest::keyboardFocus(*calls->window()), Qt::Key_Delete);
    ASSERT_TRUE(calls->isEdited());
    apptest::wait(350);

    // Ctrl+Q: the recording's window saves its calls, which changes the file under the calls
    // window; the calls window keeps its own (Don't Save is never pressed).
    int mostAtOnce = 0;
    QStringList asked;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, &user, [&] {
        int shown = 0;
        QMessageBox* next = nullptr;
        for (QMessageBox* box : testsupport::shownWindows<QMessageBox>()) {
            ++shown;
            if (!box->property("answered").toBool())
                next = box;
        }
        mostAtOnce = std::max(mostAtOnce, shown);
        // Both windows have asked and the calls window stayed: the program runs on.
        if (shown == 0 && asked.size() >= 3)
            QCoreApplication::exit(testsupport::kLoopNeverEnded);
        // A user reads a question for a while: long enough for the file's change to be looked
        // at meanwhile, and for a second question to come on top, as it did.
        if (!next)
            return;
        if (!next->property("seen").isValid())
            next->setProperty("seen", QDateTime::currentMSecsSinceEpoch());
        if (QDateTime::currentMSecsSinceEpoch() - next->property("seen").toLongLong() < 1000)
            return;
        next->setProperty("answered", true);
        asked << next->text();
        QMessageBox::StandardButton answer = QMessageBox::Cancel;
        if (next->text().contains(QStringLiteral("of the document “night.wav”")))
            answer = QMessageBox::Save;
        else if (next->text().endsWith(QLatin1String("Do you want to read it?")))
            answer = QMessageBox::No;
        if (QAbstractButton* button = next->button(answer))
            button->click();
        else
            next->accept();
    });
    user.start(50);
    const int status = testsupport::runApplication(
        [&] {
            QTest::keyClick(
                apptest::keyboardFocus(*sound->window()), Qt::Key_Q, Qt::ControlModifier);
        },
        15000);
    user.stop();
    EXPECT_EQ(mostAtOnce, 1) << asked.join(u'|').toStdString();
    // The change of the file is asked about once the close's question has ended.
    EXPECT_EQ(asked,
        (QStringList {QStringLiteral("Do you want to save the calls of the document “night.wav”?"),
            QStringLiteral("Do you want to save the changes made to the document “night.qzCalls”?"),
            QStringLiteral("The calls file “night.qzCalls” was changed in another window. Do you "
                           "want to read it?")}));
    EXPECT_EQ(status, testsupport::kLoopNeverEnded) << "the calls window stays open";
    ASSERT_TRUE(calls);
    EXPECT_TRUE(calls->isEdited());
    for (DocumentBase* doc : std::initializer_list<DocumentBase*> {sound, calls})
        if (doc) {
            doc->setEdited(false);
            doc->close();
        }
    if (sound)
        sound->setCallMeasures(std::nullopt);
    apptest::processQueued();
}
