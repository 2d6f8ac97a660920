// Every window and popover a sound window opens lies on the screen: its frame inside the screen's
// available geometry wherever the sound window stands, whatever offsets were stored, and on a
// screen smaller than the window would like to be; where it fits, the window keeps its own place.
// The windows are opened as a user opens them, through the menus of the shown sound window.
#include "AppTestSupport.h"
#include "ShownDocument.h"

#include "app/AppDelegate.h"
#include "app/AppViews.h"
#include "app/DocumentSettings.h"
#include "app/EditSelectionViewCtrl.h"
#include "app/SoundDocument.h"
#include "app/SoundWindowController.h"
#include "audio/AudioActions.h"
#include "browser/BrowserActions.h"
#include "classify/ClassifyActions.h"
#include "detail/DetailActions.h"
#include "framework/core/ChildWindowPlacement.h"
#include "inspect/CallListPopover.h"
#include "inspect/InspectActions.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "support/TestSupport.h"
#include "tools/ToolActions.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The commands of every subsystem, as the program registers them at start-up.
void registerAllCommands()
{
    appviews::registerAppViews();
    soundtools::registerToolActions();
    browseractions::registerBrowserActions();
    detailactions::registerDetailActions();
    audioactions::registerAudioActions();
    inspectactions::registerInspectActions();
    classifyactions::registerClassifyActions();
}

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
    if (!QTest::qWaitFor([menu] { return QApplication::activePopupWidget() == menu; }, 2000))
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
    apptest::wait(100);
    return true;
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
    if (wanted.x() >= screen.left() && wanted.x() + f.width() - 1 <= screen.right())
        EXPECT_EQ(f.x(), wanted.x()) << context << ": " << describe(w);
    if (wanted.y() >= screen.top() && wanted.y() + f.height() - 1 <= screen.bottom())
        EXPECT_EQ(f.y(), wanted.y()) << context << ": " << describe(w);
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
    // Gives the sound window's frame `size` (or its smallest) and puts it in the screen's corner
    // `corner` (a point of the screen's rectangle: its top left or its bottom right).
    void placeWindow(const QSize& size, const QPoint& corner)
    {
        QWidget* w = doc->window();
        w->resize(size.shrunkBy(marginsOf(w)).expandedTo(w->minimumSize()));
        apptest::wait(20);
        const QRect screen = available();
        QRect frame = w->frameGeometry();
        frame.moveTopLeft(corner == screen.topLeft() ? corner
                                                     : corner - QPoint(frame.width() - 1, frame.height() - 1));
        w->move(frame.topLeft());
        apptest::wait(50);
        ASSERT_EQ(w->frameGeometry(), frame);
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
    // The screen's corners: windows beside the sound window would run off the right and bottom
    // edges at the lower right, and centred ones off the top and left at the upper left.
    const struct {
        const char* name;
        QPoint corner;
    } corners[] = {
        {"lower right", screen.bottomRight()},
        {"upper left", screen.topLeft()},
    };
    for (const auto& corner : corners) {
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
    f.doc->window()->move(f.doc->window()->pos() + QPoint(20, 20));
    apptest::wait(50);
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
            QWidget* child = QApplication::activeWindow();
            ASSERT_NE(child, f.doc->window()) << context;
            f.expectAllOnScreen(context);
            const QPoint wanted = childplacement::place(parent, child->frameGeometry().size(),
                childplacement::pointFromString(QString::fromLatin1(o.offset)));
            if (o.fits)
                expectPlaced(child, wanted, context);
            // Closed, the window stores where it stood; the next offset is written over it.
            child->close();
            apptest::wait(50);
        }
    }
}

TEST(WindowPlacement, WithoutAStoredOffsetAChildOpensBesideTheSoundWindow)
{
    CallsWindow f;
    const QRect screen = available();
    f.placeWindow(QSize(screen.width() / 3, screen.height() / 3), screen.topLeft());
    f.doc->window()->move(f.doc->window()->pos() + QPoint(40, 30));
    apptest::wait(50);
    const QRect parent = f.doc->window()->frameGeometry();
    ASSERT_TRUE(chooseMenuItem(*f.doc->window(), QStringLiteral("&Analysis"),
        QStringLiteral("Wave Statistics")));
    QWidget* stats = QApplication::activeWindow();
    ASSERT_NE(stats, f.doc->window());
    expectPlaced(stats, childplacement::centredOver(parent, stats->frameGeometry().size()),
        "centred over the sound window");
    ASSERT_TRUE(chooseMenuItem(*f.doc->window(), QStringLiteral("&Analysis"),
        QStringLiteral("Detail Sonagram")));
    QWidget* sonagram = QApplication::activeWindow();
    ASSERT_NE(sonagram, f.doc->window());
    expectPlaced(sonagram, parent.topLeft() + QPoint(15, 0), "15 points right, tops level");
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
