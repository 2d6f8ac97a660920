// Every window and popover a sound window opens lies on the screen: its frame inside the screen's
// available geometry wherever the sound window stands, whatever offsets were stored, and on a
// screen smaller than the window would like to be; where it fits, the window keeps its own place.
// The windows are opened as a user opens them, through the menus of the shown sound window.
#include "AppTestSupport.h"
#include "ChildWindowKinds.h"
#include "ShownDocument.h"

#include "app/AppDelegate.h"
#include "app/AppViews.h"
#include "app/DocumentSettings.h"
#include "app/EditSelectionViewCtrl.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "audio/AudioActions.h"
#include "audio/DocumentSoundPlayer.h"
#include "audio/PlayerMarker.h"
#include "audio/QZSoundPlayer.h"
#include "audio/SoundPlayerSession.h"
#include "browser/BrowserActions.h"
#include "calls/CallsFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "classify/ClassifyActions.h"
#include "detail/DetailActions.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "detail/SonagramMarkerList.h"
#include "framework/OverviewScrollArea.h"
#include "framework/WindowPlacement.h"
#include "framework/core/ChildWindowPlacement.h"
#include "inspect/CallListPopover.h"
#include "inspect/InspectActions.h"
#include "inspect/QZCallDetailWindowController.h"
#include "inspect/ardilon2Document.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"
#include "tools/QZAddCall.h"
#include "tools/ToolActions.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

using childtest::registerAllCommands;

// Chooses `item` in the menu `title` of the shown `window` with the keyboard, as a user does:
// Alt and the menu's mnemonic, Down until the item is highlighted, Return.
bool chooseMenuItem(QMainWindow& window, const QString& title, const QString& item)
{
    QWidget* focus = apptest::keyboardFocus(window);
    if (!focus)
        return false;
    QMenu* menu = nullptr;
    for (QAction* a : window.menuBar()->actions())
        if (a->menu() && a->text() == title)
            menu = a->menu();
    if (!menu)
        return false;
    const int mnemonic = title.indexOf(QLatin1Char('&'));
    QTest::keyClick(focus, Qt::Key(title.at(mnemonic + 1).toUpper().unicode()), Qt::AltModifier);
    if (!QTest::qWaitFor([menu] { return QApplication::activePopupWidget() == menu; }, 10000))
        return false;
    for (int i = 0; i <= menu->actions().size(); ++i) {
        if (menu->activeAction() && menu->activeAction()->text() == item)
            break;
        QTest::keyClick(menu, Qt::Key_Down);
    }
    if (!menu->activeAction() || menu->activeAction()->text() != item) {
        menu->close();
        return false;
    }
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }, 10000)) << "the menu stays open";
    apptest::processQueued();
    return true;
}

// The window a command opened over `window`: the active window once it is another one than
// `window` and `before` (null when none came within 10 s).
QWidget* openedOver(const QWidget& window, const QWidget* before = nullptr)
{
    const auto other = [&window, before] {
        QWidget* active = QApplication::activeWindow();
        return active && active != &window && active != before ? active : nullptr;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return other() != nullptr; }, 10000)) << "no window opened";
    return other();
}

// The visible windows the program made, menus and tooltips left out.
QList<QWidget*> shownWindows()
{
    QList<QWidget*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<QMenu*>(w) && w->windowType() != Qt::ToolTip)
            list << w;
    return list;
}

std::string describe(const QWidget* w)
{
    const QRect f = w->frameGeometry();
    return QStringLiteral("%1 (%2) at %3,%4 %5×%6")
        .arg(w->windowTitle(), QString::fromLatin1(w->metaObject()->className()))
        .arg(f.x())
        .arg(f.y())
        .arg(f.width())
        .arg(f.height())
        .toStdString();
}

QMargins marginsOf(const QWidget* w)
{
    const QRect f = w->frameGeometry();
    const QRect g = w->geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// The smallest frame the window's layout allows.
QSize minimumFrame(const QWidget* w)
{
    return w->minimumSize().expandedTo(w->minimumSizeHint()).grownBy(marginsOf(w));
}

// The frame lies inside the screen along both axes; along one in which even the window's smallest
// frame is larger than the screen, it starts at the screen's edge and is as small as it can be.
void expectOnScreen(const QWidget* w, const std::string& context)
{
    const QRect screen = available();
    const QRect f = w->frameGeometry();
    const QSize smallest = minimumFrame(w);
    if (smallest.width() <= screen.width())
        EXPECT_TRUE(f.left() >= screen.left() && f.right() <= screen.right())
            << context << ": " << describe(w) << " runs off the side of the screen";
    else
        EXPECT_TRUE(f.left() == screen.left() && f.width() == smallest.width())
            << context << ": " << describe(w) << " wider than the screen";
    if (smallest.height() <= screen.height())
        EXPECT_TRUE(f.top() >= screen.top() && f.bottom() <= screen.bottom())
            << context << ": " << describe(w) << " runs off the top or bottom of the screen";
    else
        EXPECT_TRUE(f.top() == screen.top() && f.height() == smallest.height())
            << context << ": " << describe(w) << " higher than the screen";
}

// The window's frame stands at `wanted` along each axis in which it fits there, and on the screen
// along the others.
void expectPlaced(const QWidget* w, const QPoint& wanted, const std::string& context)
{
    expectOnScreen(w, context);
    const QRect screen = available();
    const QRect f = w->frameGeometry();
    if (wanted.x() >= screen.left() && wanted.x() + f.width() - 1 <= screen.right()) {
        EXPECT_EQ(f.x(), wanted.x()) << context << ": " << describe(w);
    }
    if (wanted.y() >= screen.top() && wanted.y() + f.height() - 1 <= screen.bottom()) {
        EXPECT_EQ(f.y(), wanted.y()) << context << ": " << describe(w);
    }
}

// Gives the top-level `w` the frame `size` (or its smallest) and puts it in the screen's corner
// `corner` (a point of the screen's rectangle: its top left or its bottom right).
void placeAt(QWidget& w, const QSize& size, const QPoint& corner)
{
    w.resize(size.shrunkBy(marginsOf(&w)).expandedTo(w.minimumSize()));
    apptest::processQueued();
    const QRect screen = available();
    QRect frame = w.frameGeometry();
    frame.moveTopLeft(corner == screen.topLeft()
            ? corner
            : corner - QPoint(frame.width() - 1, frame.height() - 1));
    w.move(frame.topLeft());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.frameGeometry() == frame; }, 10000));
    ASSERT_EQ(w.frameGeometry(), frame);
}

// A sound with two calls, the first one selected, in its shown window.
struct CallsWindow {
    CallsWindow()
    {
        registerAllCommands();
        // The species window's notice about its models is a window of its own; not asked here.
        SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
        std::vector<float> samples = testsupport::noise(250000, 0.01f);
        testsupport::addSweep(samples, 500000, 0.1, 0.004, 80000, 40000, 0.5f);
        testsupport::addSweep(samples, 500000, 0.3, 0.004, 80000, 40000, 0.5f);
        shown.emplace(SoundContainer(std::move(samples), 500000));
        doc = shown->doc;
        doc->setCallMeasures(std::vector<CallMeasurements> {
            apptest::makeCall(1, 50000), apptest::makeCall(2, 150000)});
        doc->setSelectionStart(50000);
        doc->setSelectionSize(2000);
    }
    ~CallsWindow()
    {
        for (QWidget* w : shownWindows())
            if (w != doc->window())
                w->hide();
    }
    void placeWindow(const QSize& size, const QPoint& corner)
    {
        placeAt(*doc->window(), size, corner);
    }
    void expectAllOnScreen(const std::string& context)
    {
        for (QWidget* w : shownWindows())
            expectOnScreen(w, context);
    }

    // The application's delegate: the Preferences command is its.
    AppDelegate delegate {SettingsStore::standard()};
    std::optional<apptest::ShownDocument> shown;
    SoundDocument* doc = nullptr;
};

struct SoundWindowPlace {
    const char* name;
    QPoint corner; // for placeAt
};

// Where the tests put a sound window of half the screen's size: in the corner where windows beside
// or centred over it would run off the right and bottom edges, in the one where they would run off
// the top and left, and in the middle (its lower right corner given), where each has room.
std::vector<SoundWindowPlace> soundWindowPlaces()
{
    const QRect screen = available();
    return {
        {"lower right", screen.bottomRight()},
        {"upper left", screen.topLeft()},
        {"middle", screen.topLeft() + QPoint(screen.width() * 3 / 4, screen.height() * 3 / 4)},
    };
}

struct MenuItem {
    const char* menu;
    const char* item;
};

// Every child window and tool window reachable from the sound window's menus.
const MenuItem kWindows[] = {
    {"&Analysis", "Detail Sonagram"},
    {"&Analysis", "Spectrum"},
    {"&Analysis", "Wave Statistics"},
    {"&Analysis", "Samples Viewer"},
    {"&Analysis", "Call Inspector"},
    {"&Analysis", "Species Identification"},
    {"&Analysis", "Distance Plot"},
    {"&Analysis", "Call Overlay"},
    {"&Edit", "Preferences…"},
    {"&Window", "Recorder"},
    {"&Window", "Tutorials"},
};

} // namespace

TEST(WindowPlacement, EveryWindowFromTheMenusOpensOnTheScreenWhereverTheSoundWindowStands)
{
    CallsWindow f;
    const QRect screen = available();
    ASSERT_FALSE(screen.isEmpty());
    for (const auto& corner : soundWindowPlaces()) {
        f.placeWindow(QSize(screen.width() / 2, screen.height() / 2), corner.corner);
        for (const MenuItem& m : kWindows) {
            const std::string context = std::string(corner.name) + ", " + m.item;
            ASSERT_TRUE(chooseMenuItem(*f.doc->window(), QString::fromUtf8(m.menu),
                QString::fromUtf8(m.item)))
                << context;
            f.expectAllOnScreen(context);
        }
        for (QWidget* w : shownWindows())
            if (w != f.doc->window())
                w->hide();
    }
}

TEST(WindowPlacement, StoredOffsetsAreKeptWhereTheyFitAndCorrectedWhereTheyWouldPushAWindowOff)
{
    CallsWindow f;
    const QRect screen = available();
    f.placeWindow(QSize(screen.width() / 2, screen.height() / 2), screen.topLeft());
    const QPoint moved = f.doc->window()->pos() + QPoint(20, 20);
    f.doc->window()->move(moved);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.doc->window()->pos() == moved; }, 10000));
    const QRect parent = f.doc->window()->frameGeometry();
    const struct {
        const char* item;
        DefaultsKey key;
    } windows[] = {
        {"Detail Sonagram", DefaultsKey::SonagramWindowRelativePosition},
        {"Spectrum", DefaultsKey::SpectrumWindowRelativePosition},
        {"Call Inspector", DefaultsKey::CallInspectorWindowRelativePosition},
    };
    // Offsets of the lower-left corners, y upwards: far right and below, far left and above, and
    // one that fits (30 points right, 10 down).
    const struct {
        const char* offset;
        bool fits;
    } offsets[] = {{"{5000, -5000}", false}, {"{-5000, 5000}", false}, {"{30, -10}", true}};
    // (Where a window is wider than this screen can show, only its height has a place to keep.)
    for (const auto& w : windows) {
        for (const auto& o : offsets) {
            SettingsStore::standard().setValue(keyString(w.key), QString::fromLatin1(o.offset));
            const std::string context = std::string(w.item) + " at " + o.offset;
            ASSERT_TRUE(chooseMenuItem(*f.doc->window(), QStringLiteral("&Analysis"),
                QString::fromLatin1(w.item)))
                << context;
            QWidget* child = openedOver(*f.doc->window());
            ASSERT_NE(child, f.doc->window()) << context;
            f.expectAllOnScreen(context);
            const QSize frame = child->frameGeometry().size();
            // A new child window never covers the sound window's menu bar.
            const QPoint wanted = childplacement::clearOfMenuBar(
                QRect(childplacement::place(parent, frame,
                          childplacement::pointFromString(QString::fromLatin1(o.offset))),
                    frame),
                windowplacement::menuBarRect(f.doc->window()));
            if (o.fits)
                expectPlaced(child, wanted, context);
            // Closed, the window stores where it stood; the next offset is written over it.
            QPointer<QWidget> closing(child);
            child->close();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, 10000));
        }
    }
}

TEST(WindowPlacement, WithoutAStoredOffsetAChildOpensBesideTheSoundWindow)
{
    CallsWindow f;
    const QRect screen = available();
    f.placeWindow(QSize(screen.width() / 3, screen.height() / 3), screen.topLeft());
    const QPoint moved = f.doc->window()->pos() + QPoint(40, 30);
    f.doc->window()->move(moved);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.doc->window()->pos() == moved; }, 10000));
    const QRect parent = f.doc->window()->frameGeometry();
    const QRect bar = windowplacement::menuBarRect(f.doc->window());
    ASSERT_FALSE(bar.isEmpty()) << "the menu bar lies inside the sound window";
    ASSERT_TRUE(chooseMenuItem(*f.doc->window(), QStringLiteral("&Analysis"),
        QStringLiteral("Wave Statistics")));
    QWidget* stats = openedOver(*f.doc->window());
    ASSERT_NE(stats, f.doc->window());
    const QSize statsFrame = stats->frameGeometry().size();
    expectPlaced(stats,
        childplacement::clearOfMenuBar(
            QRect(childplacement::centredOver(parent, statsFrame), statsFrame), bar),
        "centred over the sound window, below its menu bar");
    EXPECT_FALSE(stats->frameGeometry().intersects(bar));
    ASSERT_TRUE(chooseMenuItem(*f.doc->window(), QStringLiteral("&Analysis"),
        QStringLiteral("Detail Sonagram")));
    QWidget* sonagram = openedOver(*f.doc->window(), stats);
    ASSERT_NE(sonagram, f.doc->window());
    expectPlaced(sonagram, QPoint(parent.left() + 15, bar.bottom() + 1),
        "15 points right, its top just below the menu bar");
    EXPECT_FALSE(sonagram->frameGeometry().intersects(bar));
}

TEST(WindowPlacement, ChildWindowsMoveWithTheSoundWindowKeepingTheirOffsets)
{
    CallsWindow f;
    const QRect screen = available();
    f.placeWindow(
        QSize(screen.width() / 3, screen.height() / 3), screen.topLeft() + QPoint(100, 80));
    // Attached ones and the distance plot, a window of its own that is still the document's.
    std::vector<QPointer<QWidget>> children;
    for (const childtest::Kind& kind : childtest::kinds()) {
        if (kind.id == childwindows::Inspector || kind.id == childwindows::NeuronalSpecies)
            continue; // large windows that the screen pushes around; the others show the rule
        ASSERT_TRUE(f.doc->showChildWindow(kind.id)) << kind.name;
        QWidget* child = f.doc->childWindow(kind.id);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(child)) << kind.name;
        children.emplace_back(child);
    }
    apptest::processQueued();
    QMainWindow* window = f.doc->window();
    for (const QPoint delta : {QPoint(37, 23), QPoint(-20, 45), QPoint(0, -30)}) {
        SCOPED_TRACE(testing::Message() << delta.x() << "," << delta.y());
        std::vector<QPoint> before;
        for (const auto& child : children)
            before.push_back(child->pos());
        const QPoint to = window->pos() + delta;
        window->move(to);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->pos() == to; }, 10000));
        for (size_t i = 0; i < children.size(); ++i) {
            ASSERT_TRUE(children[i]);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return children[i]->pos() == before[i] + delta; }, 20000))
                << describe(children[i]) << " did not follow";
        }
    }
}

TEST(WindowPlacement, PopoversStayOnTheScreenBesideTheirAnchors)
{
    CallsWindow f;
    const QRect screen = available();
    // The sound window as wide as the screen, at its bottom: there is no room right or left of
    // the sonagram strip for the call list, nor below the waveform strip for the selection.
    f.placeWindow(QSize(screen.width(), 300), screen.bottomRight());
    SoundWindowController& window = *f.doc->windowController();

    QTest::mouseClick(window.settingsButton(), Qt::LeftButton);
    auto* display = DocumentSettings::of(*f.doc);
    ASSERT_TRUE(display && display->isVisible());
    EXPECT_TRUE(screen.contains(display->frameGeometry())) << describe(display);
    const QRect button(window.settingsButton()->mapToGlobal(QPoint(0, 0)), window.settingsButton()->size());
    EXPECT_EQ(display->frameGeometry().bottom() + 1, button.top()) << "above its button";
    display->hide();

    ASSERT_TRUE(chooseMenuItem(*f.doc->window(), QStringLiteral("&Analysis"), QStringLiteral("Call list")));
    auto* list = f.doc->window()->findChild<CallListPopover*>();
    ASSERT_TRUE(list && list->isVisible());
    EXPECT_TRUE(screen.contains(list->frameGeometry())) << describe(list);
    list->hide();

    f.doc->editSelection();
    auto* selection = EditSelectionViewCtrl::of(*f.doc);
    ASSERT_TRUE(selection && selection->isVisible());
    EXPECT_TRUE(screen.contains(selection->frameGeometry())) << describe(selection);
    const QRect wave = window.stripAnchorRect(SoundWindowController::Strip::Waveform);
    EXPECT_EQ(selection->frameGeometry().bottom() + 1, wave.top()) << "flipped above the strip";
    selection->hide();
}

namespace {

// What a case opened: the window or popover to look at; for a popover, the anchor it hangs from
// (global coordinates) and the edge it prefers; for a window, the one it opens centred over.
struct Opened {
    QWidget* window = nullptr;
    QRect anchor;
    std::optional<childplacement::PopoverEdge> edge;
    const QWidget* centredOver = nullptr;
};

QRect globalRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Clicks the shown `button` with the left mouse button, as a user does.
void click(QWidget* button)
{
    ASSERT_TRUE(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    apptest::processQueued();
}

// The shown push button titled `text` in `window`.
QPushButton* findButton(const QWidget* window, const QString& text)
{
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

// The popover touches its anchor on the preferred edge where the screen has room for it there,
// else on the opposite edge where that has room; with room on neither it only stays on the screen.
void expectBesideAnchor(const Opened& o, const std::string& context)
{
    using Edge = childplacement::PopoverEdge;
    const QRect screen = available();
    const QRect f = o.window->frameGeometry();
    const QRect a = o.anchor;
    const bool vertical = *o.edge == Edge::Top || *o.edge == Edge::Bottom;
    // The frame's near side on each edge, where it would touch the anchor.
    const int before = vertical ? a.top() - f.height() : a.left() - f.width();
    const int after = vertical ? a.bottom() + 1 : a.right() + 1;
    const bool roomBefore = before >= (vertical ? screen.top() : screen.left());
    const bool roomAfter = after + (vertical ? f.height() : f.width()) - 1
        <= (vertical ? screen.bottom() : screen.right());
    const bool preferBefore = *o.edge == Edge::Top || *o.edge == Edge::Left;
    const int at = vertical ? f.top() : f.left();
    if (preferBefore ? roomBefore : roomAfter) {
        EXPECT_EQ(at, preferBefore ? before : after)
            << context << ": " << describe(o.window) << " not on its edge";
    } else if (preferBefore ? roomAfter : roomBefore) {
        EXPECT_EQ(at, preferBefore ? after : before)
            << context << ": " << describe(o.window) << " not flipped";
    }
}

// A calls file and a measurement table in a folder of their own.
struct Files {
    Files()
    {
        callsPath = dir.filePath(QStringLiteral("night.qzCalls"));
        callsfile::write(callsPath, {apptest::makeCall(1, 1000), apptest::makeCall(2, 9000)});
        tablePath = dir.filePath(QStringLiteral("night.ardilon2"));
        testsupport::writeBytes(
            tablePath, "Name\tRuf\tSpecies\tDur\tSfreq\tEfreq\nnight.wav\t1\tx\t4.5\t80\t40\n");
    }
    QTemporaryDir dir;
    QString callsPath;
    QString tablePath;
};

} // namespace

TEST(WindowPlacement, PopoversAndWindowsOpenedFromOtherWindowsStayOnTheScreen)
{
    CallsWindow f;
    Files files;
    const QRect screen = available();
    using Edge = childplacement::PopoverEdge;
    SoundDocument& doc = *f.doc;
    QMainWindow& window = *doc.window();
    QPoint corner; // the screen's corner the sound window stands in

    const struct {
        const char* name;
        std::function<Opened()> open;
        std::function<void(const Opened&)> close;
    } cases[] = {
        {"marker list of the detail sonagram",
            [&] {
                EXPECT_TRUE(chooseMenuItem(
                    window, QStringLiteral("&Analysis"), QStringLiteral("Detail Sonagram")));
                auto* detail = window.findChild<QZSonagramWindow*>();
                if (!detail)
                    return Opened {};
                SonagramMarker marker;
                marker.sampleFreq = {{50500, 60}};
                marker.comment = QStringLiteral("call");
                detail->setUserMarkers(std::vector<SonagramMarker> {marker});
                click(detail->markerList()->menuButton());
                return Opened {detail->markerList()->markerPopover(),
                    globalRect(detail->sonaViewCtrl()->scrollArea()), Edge::Right};
            },
            [](const Opened& o) {
                o.window->hide();
                o.window->parentWidget()->window()->close();
            }},
        {"heterodyne settings of the player",
            [&] {
                EXPECT_TRUE(
                    chooseMenuItem(window, QStringLiteral("&View"), QStringLiteral("Play…")));
                QZSoundPlayer* player = DocumentSoundPlayer::of(doc).session().soundPlayer();
                if (!player)
                    return Opened {};
                QTabBar* tabs = player->playerTabView()->tabBar();
                QTest::mouseClick(tabs, Qt::LeftButton, {},
                    tabs->tabRect(QZSoundPlayer::HeterodyneMode).center());
                auto* settings = findButton(player, QStringLiteral("Settings…"));
                click(settings);
                return Opened {
                    player->heterodyneSettingsPopover(), globalRect(settings), Edge::Right};
            },
            [&](const Opened& o) {
                o.window->hide();
                DocumentSoundPlayer::of(doc).session().soundPlayer()->closePlayer();
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return DocumentSoundPlayer::of(doc).session().soundPlayer() == nullptr; }, 10000));
            }},
        {"help of the Add Call sheet",
            [&] {
                // A selection between the two calls, which the sheet accepts.
                doc.setSelectionStart(100000);
                doc.setSelectionSize(2000);
                EXPECT_TRUE(chooseMenuItem(
                    window, QStringLiteral("&Analysis"), QStringLiteral("Add Call…")));
                auto* sheet = window.findChild<QZAddCall*>();
                if (!sheet)
                    return Opened {};
                auto* help = findButton(sheet, QStringLiteral("?"));
                click(help);
                return Opened {sheet->helpPopover(), globalRect(help), Edge::Top};
            },
            [&](const Opened& o) {
                o.window->hide();
                if (auto* sheet = window.findChild<QZAddCall*>())
                    sheet->cancelSheet();
                // The ended sheet goes half a second later; until then the command waits.
                EXPECT_TRUE(QTest::qWaitFor([&] { return !window.findChild<QZAddCall*>(); }, 10000));
                doc.setSelectionStart(50000);
            }},
        {"call values of a calls document",
            [&] {
                // The calls document's window opens on the screen, then stands where the sound
                // window stands.
                f.shown->controller.openDocuments({files.callsPath});
                CallsDocumentWindow* calls = nullptr;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<CallsDocumentWindow*>(w) && w->isVisible())
                        calls = static_cast<CallsDocumentWindow*>(w);
                if (!calls)
                    return Opened {};
                expectOnScreen(calls, "the calls window as it opens");
                placeAt(*calls, window.frameGeometry().size(), corner);
                EXPECT_TRUE(chooseMenuItem(
                    *calls, QStringLiteral("&Calls"), QStringLiteral("Show Call Details")));
                return Opened {calls->findChild<QZCallDetailWindowController*>(), {}, {}, calls};
            },
            [](const Opened& o) { o.window->parentWidget()->window()->close(); }},
        {"measurement table opened from the sound window",
            [&] {
                // The open dialog is answered as a user does: the file's path typed, then Return.
                testsupport::WindowWatch<QFileDialog> answer(
                    QStringLiteral("The open dialog"), [&](QFileDialog& dialog) {
                        EXPECT_TRUE(testsupport::typeIntoFileDialog(dialog, files.tablePath));
                    });
                EXPECT_TRUE(chooseMenuItem(window, QStringLiteral("&File"), QStringLiteral("&Open…")));
                EXPECT_TRUE(answer.wait());
                QWidget* table = nullptr;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (qobject_cast<ardilon2Document*>(w) && w->isVisible())
                        table = w;
                return Opened {table, {}, {}, &window};
            },
            [](const Opened& o) {
                QPointer<QWidget> closing(o.window);
                o.window->close();
                EXPECT_TRUE(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, 10000));
            }},
    };

    for (const auto& at : soundWindowPlaces()) {
        corner = at.corner;
        for (const auto& c : cases) {
            f.placeWindow(QSize(screen.width() / 2, screen.height() / 2), corner);
            const std::string context = std::string(at.name) + ", " + c.name;
            const Opened o = c.open();
            ASSERT_TRUE(o.window && o.window->isVisible()) << context;
            f.expectAllOnScreen(context);
            if (o.edge)
                expectBesideAnchor(o, context);
            if (o.centredOver)
                expectPlaced(o.window,
                    childplacement::centredOver(
                        o.centredOver->frameGeometry(), o.window->frameGeometry().size()),
                    context);
            c.close(o);
        }
    }
}

TEST(WindowPlacement, ANewSoundWindowCascadesNoFurtherThanTheScreensBottom)
{
    CallsWindow f;
    const QRect screen = available();
    // Halfway down the screen: one cascade step further, a new window of the default height would
    // reach past the bottom edge.
    f.placeWindow(QSize(screen.width() / 2, screen.height() / 3), screen.topLeft());
    const QPoint moved = screen.topLeft() + QPoint(0, screen.height() / 2);
    f.doc->window()->move(moved);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.doc->window()->pos() == moved; }, 10000));
    const QRect parent = f.doc->window()->frameGeometry();
    ASSERT_TRUE(chooseMenuItem(*f.doc->window(), QStringLiteral("&File"), QStringLiteral("&New")));
    QWidget* opened = openedOver(*f.doc->window());
    ASSERT_TRUE(opened && opened != f.doc->window());
    const QRect frame = opened->frameGeometry();
    EXPECT_TRUE(frame.top() >= screen.top() && frame.bottom() <= screen.bottom()) << describe(opened);
    // Across, one step right of the other window as far as the screen allows (the new window may
    // be wider than this small screen before its sound has loaded).
    const QRect cascaded(parent.topLeft() + QPoint(24, 24), frame.size());
    EXPECT_EQ(frame.left(), childplacement::fitInside(cascaded, screen).left()) << describe(opened);
    opened->close();
}
