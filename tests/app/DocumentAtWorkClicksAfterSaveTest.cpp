// Once a save has ended, the sound window takes clicks again as a user gives them: the File menu of
// its menu bar opens and a drag in the waveform selects what the same drag selected before the
// save. Saves are given through File ▸ Save As… and answered in the save panel as a user answers
// it: while nothing runs, while a search is held at a gate, a panel cancelled while the search
// runs, and a save that fails (its folder is gone when the write comes) and says so. The clicks
// go to the shown window through the window system, which hands them to the widget under the
// pointer.
#include "DocumentAtWorkSupport.h"

#include "app/MainMenu.h"
#include "app/SoundWindowController.h"
#include "framework/ProgressController.h"
#include "support/WindowWaits.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <optional>
#include <utility>

using namespace atwork;

namespace {

using Selection = std::pair<std::optional<int64_t>, std::optional<int64_t>>;

// The sweeps open in their shown window.
struct ShownRecording : Recording {
    QMainWindow* window() const { return doc->window(); }

    bool shown() const
    {
        return doc && window() && QTest::qWaitForWindowExposed(window(), 10000)
            && window()->windowHandle();
    }

    // Clicks the File menu's title in the menu bar; whether its menu opened (it is closed again).
    bool fileMenuOpensOnClick() const
    {
        QMenuBar* bar = window()->menuBar();
        QAction* file = bar->actions().value(0);
        if (!file || !file->menu())
            return false;
        const QPoint at = bar->mapTo(window(), bar->actionGeometry(file).center());
        QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {}, at);
        const bool opened = QTest::qWaitFor([file] { return file->menu()->isVisible(); }, 10000);
        file->menu()->close();
        apptest::processQueued();
        return opened;
    }

    // Drags across the middle half of the waveform's visible part, starting from no selection;
    // the selection it leaves.
    Selection dragInWaveform() const
    {
        doc->setSelectedCall(std::nullopt);
        doc->setSelectionStart(std::nullopt);
        doc->setSelectionSize(std::nullopt);
        const QRect strip
            = doc->windowController()->stripAnchorRect(SoundWindowController::Strip::Waveform);
        const QPoint from
            = window()->mapFromGlobal(QPoint(strip.left() + strip.width() / 4, strip.center().y()));
        const QPoint to = window()->mapFromGlobal(
            QPoint(strip.left() + strip.width() * 3 / 4, strip.center().y()));
        QWindow* handle = window()->windowHandle();
        QTest::mouseMove(handle, from);
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(handle, from + (to - from) * step / 4);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
        apptest::processQueued();
        return {doc->selectionStart(), doc->selectionSize()};
    }

    // Whether a command waits behind the search, as its sheet says.
    bool waitingBehindTheSearch() const
    {
        for (ProgressController* sheet : window()->findChildren<ProgressController*>())
            if (sheet->isVisible() && !sheet->waitingText().isEmpty())
                return true;
        return false;
    }

    // File ▸ Save As…, its panel answered by `answer` from inside its own event loop.
    void saveAs(const std::function<void(QFileDialog&)>& answer)
    {
        QAction* item = this->item(MainMenu::Command::SaveAs);
        ASSERT_TRUE(item && item->isEnabled());
        EXPECT_TRUE(testsupport::actOnWindowDuring<QFileDialog>(
            QStringLiteral("The save panel"), [item] { item->trigger(); }, answer));
    }
};

// Runs `act` once `ready` holds, looked at every few milliseconds of the event loop (also within
// the loops of a dialog and of a save) while it lives.
class When {
public:
    When(std::function<bool()> ready, std::function<void()> act)
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll,
            [this, ready = std::move(ready), act = std::move(act)] {
                if (!ready())
                    return;
                m_poll.stop();
                act();
            });
        m_poll.start(5);
    }

private:
    QTimer m_poll;
};

struct SaveCase {
    const char* name;
    bool duringSearch;
    enum class Answer { Save, Cancel, FolderGone } answer;
};

} // namespace

TEST(DocumentAtWorkClicksAfterSave, AMenuOpensAndADragSelectsOnceTheSaveHasEnded)
{
    const SaveCase cases[] = {
        {"Save As while nothing runs", false, SaveCase::Answer::Save},
        {"Save As during a search", true, SaveCase::Answer::Save},
        {"Save As cancelled during a search", true, SaveCase::Answer::Cancel},
        {"Save As whose folder is gone when it writes", false, SaveCase::Answer::FolderGone},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShownRecording r;
        ASSERT_TRUE(r.shown());
        // What the same clicks do on the idle window, before any save.
        ASSERT_TRUE(r.fileMenuOpensOnClick()) << "the File menu opens on a click before the save";
        const Selection dragged = r.dragInWaveform();
        ASSERT_TRUE(dragged.second && *dragged.second > 0) << "a drag selects before the save";

        QTemporaryDir target;
        const QString folder = target.filePath(QStringLiteral("chosen"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString chosen = folder + QStringLiteral("/renamed.wav");
        Gate search;
        Gate write;
        std::optional<When> folderGoes;
        std::optional<When> searchEnds;
        if (c.duringSearch) {
            r.gateSearches(search);
            r.doc->findCalls();
            ASSERT_TRUE(QTest::qWaitFor([&] { return search.holds(); }, 10000));
        }
        if (c.answer == SaveCase::Answer::FolderGone) {
            r.gateWrites(write);
            // The folder goes while the write waits; then the write goes on and fails.
            folderGoes.emplace([&] { return write.holds(); },
                [&] {
                    QDir(folder).removeRecursively();
                    write.open();
                });
        }
        testsupport::MessageBoxAnswers answers({QMessageBox::Ok});
        r.saveAs([&](QFileDialog& panel) {
            if (c.answer == SaveCase::Answer::Cancel) {
                // The search ends while the panel is up.
                search.open();
                EXPECT_TRUE(QTest::qWaitFor([&] { return !r.doc->isWorking(); }, 20000));
                panel.reject();
                return;
            }
            EXPECT_TRUE(testsupport::typeIntoFileDialog(panel, chosen));
            // The write waits its turn behind the search, which then ends.
            if (c.duringSearch)
                searchEnds.emplace(
                    [&] { return r.waitingBehindTheSearch(); }, [&] { search.open(); });
        });
        search.open();
        write.open();
        r.waitUntilIdle();
        apptest::processQueued();

        switch (c.answer) {
        case SaveCase::Answer::Save:
            EXPECT_TRUE(QFileInfo::exists(chosen));
            EXPECT_EQ(r.doc->filePath(), QFileInfo(chosen).absoluteFilePath());
            EXPECT_TRUE(r.window()->windowTitle().startsWith(QStringLiteral("renamed.wav")));
            break;
        case SaveCase::Answer::Cancel:
            EXPECT_EQ(r.doc->filePath(), QFileInfo(r.path).absoluteFilePath());
            break;
        case SaveCase::Answer::FolderGone:
            EXPECT_EQ(answers.asked.size(), 1) << "the failed save says so";
            EXPECT_FALSE(QFileInfo::exists(chosen));
            EXPECT_EQ(r.doc->filePath(), QFileInfo(r.path).absoluteFilePath());
            break;
        }
        EXPECT_TRUE(r.fileMenuOpensOnClick()) << "the File menu does not open after the save";
        EXPECT_EQ(r.dragInWaveform(), dragged) << "a drag in the waveform after the save";
    }
}
