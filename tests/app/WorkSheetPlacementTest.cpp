// Every progress sheet the sound window shows lies over that window, from the moment it shows to
// the moment it goes, over its content and clear of its title bar and menu bar: the sheets of a
// queue of pastes (the first of which is asked on an idle window), of a search with a cut waiting
// behind it, and of a search whose window is moved and resized meanwhile. The keys are pressed on
// the shown window as a user presses them.
#include "DocumentAtWorkSupport.h"

#include "framework/ProgressController.h"
#include "tools/core/QZPastedSound.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>

#include <string>
#include <vector>

using namespace atwork;

namespace {

// Records, for every progress sheet shown while it lives, where it lay against the window it
// belongs to when it had been shown, and again whenever it moved or changed size meanwhile.
class SheetPlaces : public QObject {
public:
    SheetPlaces() { qApp->installEventFilter(this); }
    ~SheetPlaces() override { qApp->removeEventFilter(this); }

    int shown = 0;
    // One line for every place found off the sheet's window.
    std::vector<std::string> off;

    // Looks at the sheets that show now.
    void lookAtVisible()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* sheet = qobject_cast<ProgressController*>(w); sheet && sheet->isVisible())
                lookAt(*sheet, "shown");
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* sheet = qobject_cast<ProgressController*>(watched);
        if (!sheet)
            return false;
        switch (event->type()) {
        case QEvent::ShowToParent: // sent once the sheet has been shown
            ++shown;
            lookAt(*sheet, "at its show");
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (sheet->isVisible())
                lookAt(*sheet, "moved or resized");
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The sheet lies over its window's content, clear of the title bar and the menu bar.
    void lookAt(const ProgressController& sheet, const char* when)
    {
        auto* window = qobject_cast<const QMainWindow*>(
            sheet.parentWidget() ? sheet.parentWidget()->window() : nullptr);
        if (!window)
            return;
        const QRect content(window->mapToGlobal(QPoint(0, 0)), window->size());
        const QWidget* bar = window->menuWidget();
        const QRect menu = bar && bar->isVisible()
            ? QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size())
            : QRect();
        const QRect place = sheet.frameGeometry();
        if (content.contains(place) && !place.intersects(menu))
            return;
        const auto text = [](const QRect& r) {
            return std::to_string(r.x()) + "," + std::to_string(r.y()) + " "
                + std::to_string(r.width()) + "×" + std::to_string(r.height());
        };
        off.push_back("“" + sheet.message().toStdString() + "” " + when + " at " + text(place)
            + ", its window's content at " + text(content) + ", its menu bar at " + text(menu));
    }
};

// The sweeps open in their shown window, placed away from the screen's corner; every edit runs in
// the background.
struct Placed : Recording {
    bool shown()
    {
        if (!doc || !doc->window())
            return false;
        doc->setBackgroundEditMinimum(0);
        QWidget* window = doc->window();
        window->move(window->pos() + QPoint(120, 90));
        return QTest::qWaitForWindowExposed(window, 10000);
    }
    // Presses `key` on the window's keyboard focus, or the focused sheet, as a user does.
    void press(QKeySequence key)
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            focus = QApplication::activeWindow() ? QApplication::activeWindow() : doc->window();
        QTest::keyClick(focus, key[0].key(), key[0].keyboardModifiers());
        apptest::processQueued();
    }
};

} // namespace

TEST(WorkSheetPlacement, EverySheetLiesOverItsWindow)
{
    struct Case {
        const char* name;
        std::function<void(Placed&, SheetPlaces&)> run;
    };
    const Case cases[]
        = {{"a queue of pastes, the first asked on the idle window",
               [](Placed& r, SheetPlaces& places) {
                   QZPastedSound pasted;
                   pasted.sizeSamples = 3000;
                   pasted.soundData = testsupport::noise(3000, 0.002f, 31);
                   ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
                   r.doc->setInsertMark(1000);
                   ASSERT_NE(apptest::keyboardFocus(*r.doc->window()), nullptr);
                   JobGate jobs;
                   for (int press = 0; press < 3; ++press)
                       r.press(QKeySequence(Qt::CTRL | Qt::Key_V));
                   places.lookAtVisible();
                   jobs.release();
                   r.waitUntilIdle();
               }},
            {"a search with a cut waiting",
                [](Placed& r, SheetPlaces& places) {
                    Gate search;
                    r.gateSearches(search);
                    ASSERT_NE(apptest::keyboardFocus(*r.doc->window()), nullptr);
                    r.press(QKeySequence(Qt::CTRL | Qt::Key_F));
                    ASSERT_TRUE(QTest::qWaitFor([&] { return search.holds(); }, 10000));
                    r.select(20000, 10000);
                    r.press(QKeySequence(Qt::CTRL | Qt::Key_X));
                    places.lookAtVisible();
                    search.open();
                    r.waitUntilIdle();
                }},
            {"a search whose window is moved and resized while its sheet shows",
                [](Placed& r, SheetPlaces& places) {
                    Gate search;
                    r.gateSearches(search);
                    ASSERT_NE(apptest::keyboardFocus(*r.doc->window()), nullptr);
                    r.press(QKeySequence(Qt::CTRL | Qt::Key_F));
                    ASSERT_TRUE(QTest::qWaitFor([&] { return search.holds(); }, 10000));
                    QWidget* window = r.doc->window();
                    window->move(window->pos() + QPoint(window->width() / 2, window->height() / 2));
                    apptest::processQueued();
                    places.lookAtVisible();
                    window->resize(window->size() - QSize(120, 100));
                    apptest::processQueued();
                    places.lookAtVisible();
                    search.open();
                    r.waitUntilIdle();
                }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Placed r;
        ASSERT_TRUE(r.shown());
        SheetPlaces places;
        c.run(r, places);
        EXPECT_GT(places.shown, 0) << "no sheet showed";
        for (const std::string& line : places.off)
            ADD_FAILURE() << line;
    }
}
