// Nothing is lost without a word: Save Selection as WAVE says which file could not be written and
// why, and Ctrl+Q pressed while a sound is being saved waits for the save, then quits as it would
// have (asking about the other edited documents).
#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "app/core/SoundOperations.h"
#include "framework/ProgressController.h"
#include "sound/SettingsStore.h"
#include "support/FileSizeLimit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <variant>

namespace {

// The visible message box whose text is `text`, or null.
QMessageBox* shownMessage(const QString& text)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && box->text() == text)
            return box;
    }
    return nullptr;
}

// A save's writer that waits until release() before it writes.
class SaveGate {
public:
    SaveGate()
        : m_state(std::make_shared<State>())
    {
        SoundOperations::Writer write = soundOperations().write;
        soundOperations().write = [state = m_state, write](const SoundContainer& sound,
                                      const QString& path, FileTypes type,
                                      std::optional<double> rate, QString* error,
                                      const QString& metadataFrom, const std::atomic<bool>* cancel) {
            ++state->waiting;
            state->opened.wait();
            return write(sound, path, type, rate, error, metadataFrom, cancel);
        };
    }
    ~SaveGate() { release(); }
    // Whether a save waits at the gate now.
    bool holdsASave() const { return m_state->waiting.load() > 0; }
    void release()
    {
        if (!m_released.exchange(true))
            m_state->open.set_value();
    }

private:
    struct State {
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
        std::atomic<int> waiting {0};
    };
    apptest::ScopedSoundOperations m_restored;
    std::shared_ptr<State> m_state;
    std::atomic<bool> m_released {false};
};

using apptest::reopened;

} // namespace

TEST(NothingLostSaveSelection, AFailedWriteNamesTheFileAndTheReason)
{
    apptest::NightRecording night(500000, 0.1f, {});
    night.open();
    ASSERT_NE(night.doc, nullptr);
    night.doc->setSelectionStart(5000);
    night.doc->setSelectionSize(1000);
    QAction* item = night.doc->windowController()->mainMenu()->action(MainMenu::Command::SaveCallToWave);
    ASSERT_TRUE(item->isEnabled());

    struct Case {
        const char* name;
        QString path;
        bool fullDisk;
        QString informative; // empty: written; a trailing "…" stands for any reason
    };
    const Case cases[] = {
        {"a full disk", night.dir.filePath(QStringLiteral("full.wav")), true,
            QStringLiteral("“full.wav” could not be written: File too large")},
        {"a folder that is gone", night.dir.filePath(QStringLiteral("gone/call.wav")), false,
            QStringLiteral("“call.wav” could not be written: …")},
        {"written", night.dir.filePath(QStringLiteral("call.wav")), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The save panel is answered with the case's path, typed; the disk fills before it closes.
        std::optional<testsupport::FileSizeLimit> full;
        const bool answered = testsupport::actOnWindowDuring<QFileDialog>(
            QStringLiteral("The save panel"), [item] { item->trigger(); },
            [&](QFileDialog& dialog) {
                if (c.fullDisk)
                    full.emplace(0);
                EXPECT_TRUE(testsupport::typeIntoFileDialog(dialog, c.path));
            });
        full.reset();
        ASSERT_TRUE(answered);

        QMessageBox* box = nullptr;
        if (!c.informative.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return (box = shownMessage(QStringLiteral("The selection could not be saved."))); }, 5000))
                << "no message";
        } else {
            apptest::wait(50);
            box = shownMessage(QStringLiteral("The selection could not be saved."));
            EXPECT_EQ(box, nullptr);
        }
        if (box) {
            if (c.informative.endsWith(QStringLiteral("…"))) {
                EXPECT_TRUE(box->informativeText().startsWith(c.informative.chopped(1)))
                    << box->informativeText().toStdString();
                EXPECT_GT(box->informativeText().size(), c.informative.size());
            } else {
                EXPECT_EQ(box->informativeText(), c.informative);
            }
            box->close();
        }
        EXPECT_EQ(QFileInfo::exists(c.path), c.informative.isEmpty());
        // Nothing was left in the folder by a failed write.
        if (c.fullDisk) {
            EXPECT_FALSE(QDir(night.dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').contains("full"));
        }
    }
    const SoundContainer written = reopened(night.dir.filePath(QStringLiteral("call.wav")));
    EXPECT_EQ(written.header().samplerate, 50000);
    night.closeAnswering(QMessageBox::Discard);
}

TEST(NothingLostQuitDuringSave, CtrlQDuringASaveWaitsForItThenAsksAboutTheOtherDocuments)
{
    constexpr int kNeverEnded = 99;
    QTemporaryDir dir;
    const QString savedPath = dir.filePath(QStringLiteral("saved.wav"));
    const QString otherPath = dir.filePath(QStringLiteral("other.wav"));
    std::vector<float> samples(200000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(int(i % 200) - 100) / 400.0f;
    apptest::writeWave(savedPath, 250000, 1, samples);
    apptest::writeWave(otherPath, 250000, 1, samples);
    const QByteArray otherBytes = apptest::readBytes(otherPath);

    AppDelegate delegate(SettingsStore::standard());
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching({savedPath, otherPath});
    SoundDocController* controller = delegate.docController();
    ASSERT_EQ(controller->documents().size(), 2);
    SoundDocument* saved = controller->documents().first();
    SoundDocument* other = controller->documents().last();
    ASSERT_EQ(saved->filePath(), QFileInfo(savedPath).absoluteFilePath());
    for (SoundDocument* doc : {saved, other}) {
        apptest::waitForLoad(*doc);
        apptest::waitForStrips(*doc);
    }
    SoundContainer edited = *saved->soundSnapshot();
    edited.cut(1000, 50000);
    saved->replaceSound(edited);
    other->setEdited(true);
    QWidget* focus = apptest::keyboardFocus(*saved->window());
    ASSERT_NE(focus, nullptr);

    // The save's write waits at the gate until Ctrl+Q has been pressed on its sheet.
    SaveGate gate;
    apptest::Answers answers({QMessageBox::Discard});
    bool quitPressed = false;
    bool stayedOpenAfterQuit = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, qApp, [&]() {
        if (quitPressed)
            return;
        QPointer<ProgressController> sheet;
        for (auto* s : saved->window()->findChildren<ProgressController*>())
            if (s->isVisible() && s->message() == QStringLiteral("Saving sound ..."))
                sheet = s;
        if (!sheet || !gate.holdsASave())
            return;
        quitPressed = true;
        // The sheet has the keyboard, as it has when it comes up in front of the window.
        QApplication::setActiveWindow(sheet);
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != sheet.data())
            target = sheet;
        QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        // After the command the key led to has run: the program still waits for the save.
        QTimer::singleShot(0, qApp, [&]() {
            stayedOpenAfterQuit = controller->documents().size() == 2 && !delegate.isQuitting()
                && answers.asked.isEmpty();
            gate.release();
        });
    });
    watch.start(5);
    QTimer::singleShot(0, qApp, [focus]() { QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, []() { QCoreApplication::exit(kNeverEnded); });
    watchdog.start(20000);
    const int status = QApplication::exec();
    watch.stop();
    gate.release();

    EXPECT_TRUE(quitPressed);
    EXPECT_TRUE(stayedOpenAfterQuit);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(delegate.isQuitting());
    EXPECT_FALSE(controller->hasOpenDocuments());
    // The saved document closed without a question; the other one was asked about.
    EXPECT_EQ(answers.asked,
        QStringList {QStringLiteral("Do you want to save the changes made to the document “other.wav”?")});
    EXPECT_EQ(reopened(savedPath).sampleCount(), 150000);
    EXPECT_EQ(apptest::readBytes(otherPath), otherBytes);
}
