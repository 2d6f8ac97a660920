// A progress sheet lies over the window it belongs to, centred across it just below its menu bar,
// where the X server and its window manager show it: when it is first shown, once its window has
// been shown after it, when it grows to say that commands wait behind its work, and when that
// growth would take it past the bottom of a low window. Positions are those the X server reports
// for the windows (another client's view), never what Qt believes.
#include "DocumentAtWorkSupport.h"

#include "framework/ProgressController.h"
#include "tools/core/QZPastedSound.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <functional>
#include <optional>
#include <string>

using namespace atwork;

namespace {

// The rectangle of the X window `id` on the screen, as the X server has it now; none when it
// cannot be asked.
std::optional<QRect> onScreen(WId id)
{
    // Never Qt's sync(): it runs the program's queued work, which may move the window first.
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
    if (!info.waitForFinished(30000) || info.exitCode() != 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    const auto field = [&text](const char* name) {
        const QRegularExpression line(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)));
        const QRegularExpressionMatch m = line.match(text);
        return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
    };
    const auto x = field("Absolute upper-left X");
    const auto y = field("Absolute upper-left Y");
    const auto w = field("Width");
    const auto h = field("Height");
    if (!x || !y || !w || !h)
        return std::nullopt;
    return QRect(*x, *y, *w, *h);
}

std::string text(const std::optional<QRect>& r)
{
    if (!r)
        return "nowhere known";
    return std::to_string(r->x()) + "," + std::to_string(r->y()) + " " + std::to_string(r->width())
        + "×" + std::to_string(r->height());
}

// Where `sheet` belongs on the screen as the X server shows its window: centred across the
// window's content with its top just below the menu bar, moved up as far as needed to stay inside
// a window too low for it.
std::optional<QRect> placeOf(const ProgressController& sheet)
{
    auto* window = qobject_cast<QMainWindow*>(
        sheet.parentWidget() ? sheet.parentWidget()->window() : nullptr);
    if (!window)
        return std::nullopt;
    const std::optional<QRect> content = onScreen(window->winId());
    if (!content)
        return std::nullopt;
    const QWidget* bar = window->menuWidget();
    const int barBottom = bar && bar->isVisible() ? bar->geometry().bottom() + 1 : 0;
    const QSize size = sheet.size();
    const int top = std::min(content->top() + barBottom, content->bottom() + 1 - size.height());
    return QRect(QPoint(content->left() + (content->width() - size.width()) / 2, top), size);
}

// Whether the window manager runs: the sheets of these tests are placed by it, never offscreen.
void expectWindowManager()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QProcess check;
    check.start(QStringLiteral("xprop"),
        {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    ASSERT_TRUE(check.waitForFinished(30000));
    ASSERT_TRUE(check.readAllStandardOutput().contains("window id")) << "no window manager runs";
}

// Waits until the X server shows `sheet` at its place; the failure says where it lay instead.
void expectAtItsPlace(const ProgressController& sheet, const char* when)
{
    std::optional<QRect> shown;
    std::optional<QRect> place;
    const bool placed = QTest::qWaitFor(
        [&] {
            shown = onScreen(sheet.winId());
            place = placeOf(sheet);
            return shown && place && *shown == *place;
        },
        20000);
    EXPECT_TRUE(placed) << "the sheet “" << sheet.message().toStdString() << "” " << when
                        << " lies at " << text(shown) << ", its place is " << text(place);
}

// Whether the window manager has taken the X window `id` into a frame of its own, as the X server
// has it now (Qt hears of the frame later, and may keep what it first believed of it).
bool framedOnScreen(WId id)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"),
        {QStringLiteral("-id"), QString::number(id), QStringLiteral("-tree")});
    if (!info.waitForFinished(30000))
        return false;
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    const QRegularExpression root(QStringLiteral("Root window id: (0x[0-9a-f]+)"));
    const QRegularExpression parent(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
    const QString r = root.match(text).captured(1);
    const QString p = parent.match(text).captured(1);
    return !r.isEmpty() && !p.isEmpty() && r != p;
}

// A window with a menu bar, shown away from the screen's corner and framed by the window manager.
struct FramedWindow {
    QMainWindow window;
    explicit FramedWindow(QRect geometry = QRect(300, 200, 800, 500))
    {
        window.menuBar()->addMenu(QStringLiteral("File"));
        window.setCentralWidget(new QLabel(QStringLiteral("content")));
        window.setGeometry(geometry);
    }
    bool shown()
    {
        window.show();
        // Framed once the X server shows the window inside the window manager's frame.
        return QTest::qWaitForWindowExposed(&window, 20000)
            && QTest::qWaitFor([&] { return framedOnScreen(window.winId()); }, 20000);
    }
};

// Records where the X server has a sheet when it has just been shown, before anything else runs.
class PlaceAtShow : public QObject {
public:
    std::optional<QRect> shown;
    std::optional<QRect> place;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* sheet = qobject_cast<ProgressController*>(watched);
        if (sheet && event->type() == QEvent::ShowToParent && !shown) {
            shown = onScreen(sheet->winId());
            place = placeOf(*sheet);
        }
        return false;
    }
};

// Keeps the program busy from the moment a sheet has been shown until the window manager has
// taken its window into a frame, as a program at work is: what the program hears of the sheet's
// window meanwhile it reads only afterwards.
class BusyWhileFramed : public QObject {
public:
    BusyWhileFramed() { qApp->installEventFilter(this); }
    ~BusyWhileFramed() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* sheet = qobject_cast<ProgressController*>(watched);
        if (!sheet || event->type() != QEvent::ShowToParent)
            return false;
        // What the window system has said so far is heard first, then nothing until the frame.
        QGuiApplication::sync();
        QElapsedTimer waited;
        waited.start();
        while (!framedOnScreen(sheet->winId()) && waited.elapsed() < 20000)
            QThread::msleep(1);
        return false;
    }
};

// The sweeps open in their shown window away from the screen's corner; every edit runs in the
// background.
struct Placed : Recording {
    bool shown()
    {
        if (!doc || !doc->window())
            return false;
        doc->setBackgroundEditMinimum(0);
        QWidget* window = doc->window();
        window->move(window->pos() + QPoint(120, 90));
        window->activateWindow();
        return QTest::qWaitForWindowExposed(window, 20000)
            && QTest::qWaitFor([&] { return framedOnScreen(window->winId()); }, 20000)
            && QTest::qWaitForWindowActive(window, 20000);
    }
    // Presses `key` on the X server's keyboard, as a user does: it reaches the focused window, the
    // sheet once one shows.
    void press(QKeySequence key)
    {
        QProcess::execute(
            QStringLiteral("xdotool"), {QStringLiteral("key"), key.toString().toLower()});
        apptest::processQueued();
    }
    ProgressController* sheet() const
    {
        for (ProgressController* s : doc->window()->findChildren<ProgressController*>())
            if (s->isVisible())
                return s;
        return nullptr;
    }
};

} // namespace

TEST(WorkSheetOnTheDesktop, GrownForWaitingCommandsStaysOverItsWindow)
{
    expectWindowManager();
    struct Case {
        const char* name;
        // Starts the work and keys the commands that wait behind it.
        std::function<void(Placed&, std::function<void()>& release)> run;
    };
    const Case cases[] = {
        {"a paste, and a paste keyed during it",
            [](Placed& r, std::function<void()>& release) {
                auto jobs = std::make_shared<JobGate>();
                release = [jobs] { jobs->release(); };
                r.press(QKeySequence(Qt::CTRL | Qt::Key_V));
                ASSERT_TRUE(QTest::qWaitFor([&] { return r.sheet() != nullptr; }, 10000));
                ASSERT_TRUE(QTest::qWaitForWindowExposed(r.sheet(), 20000));
                r.press(QKeySequence(Qt::CTRL | Qt::Key_V));
            }},
        {"a paste, and two pastes keyed during it",
            [](Placed& r, std::function<void()>& release) {
                auto jobs = std::make_shared<JobGate>();
                release = [jobs] { jobs->release(); };
                r.press(QKeySequence(Qt::CTRL | Qt::Key_V));
                ASSERT_TRUE(QTest::qWaitFor([&] { return r.sheet() != nullptr; }, 10000));
                ASSERT_TRUE(QTest::qWaitForWindowExposed(r.sheet(), 20000));
                r.press(QKeySequence(Qt::CTRL | Qt::Key_V));
                r.press(QKeySequence(Qt::CTRL | Qt::Key_V));
            }},
        {"a search, and a cut keyed during it",
            [](Placed& r, std::function<void()>& release) {
                auto search = std::make_shared<Gate>();
                release = [search] { search->open(); };
                r.gateSearches(*search);
                r.press(QKeySequence(Qt::CTRL | Qt::Key_F));
                ASSERT_TRUE(QTest::qWaitFor([&] { return search->holds(); }, 10000));
                ASSERT_NE(r.sheet(), nullptr);
                ASSERT_TRUE(QTest::qWaitForWindowExposed(r.sheet(), 20000));
                r.select(20000, 10000);
                r.press(QKeySequence(Qt::CTRL | Qt::Key_X));
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Placed r;
        ASSERT_TRUE(r.shown());
        QZPastedSound pasted;
        pasted.sizeSamples = 3000;
        pasted.soundData = testsupport::noise(3000, 0.002f, 31);
        ASSERT_TRUE(pasted.writeToClipboard(QGuiApplication::clipboard()));
        r.doc->setInsertMark(1000);
        ASSERT_NE(apptest::keyboardFocus(*r.doc->window()), nullptr);
        std::function<void()> release;
        BusyWhileFramed busy;
        c.run(r, release);
        ProgressController* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                sheet = r.sheet();
                return sheet && !sheet->waitingText().isEmpty();
            },
            20000))
            << "the sheet did not grow";
        expectAtItsPlace(*sheet, "grown");
        if (release)
            release();
        r.waitUntilIdle();
    }
}

TEST(WorkSheetOnTheDesktop, ShowsAtItsPlaceFromTheStart)
{
    expectWindowManager();
    FramedWindow f;
    ASSERT_TRUE(f.shown());
    PlaceAtShow atShow;
    auto* sheet = new ProgressController(
        &f.window, QStringLiteral("Working ..."), ProgressController::Kind::Work);
    sheet->installEventFilter(&atShow);
    sheet->show();
    ASSERT_TRUE(atShow.shown && atShow.place);
    EXPECT_EQ(*atShow.shown, *atShow.place)
        << "shown at " << text(atShow.shown) << ", its place is " << text(atShow.place);
    expectAtItsPlace(*sheet, "once shown");
    sheet->finish();
    delete sheet;
}

TEST(WorkSheetOnTheDesktop, ShownBeforeItsWindowLiesOverItOnceTheWindowShows)
{
    expectWindowManager();
    FramedWindow f;
    auto* sheet = new ProgressController(
        &f.window, QStringLiteral("Opening ..."), ProgressController::Kind::Work);
    sheet->show();
    ASSERT_TRUE(f.shown());
    expectAtItsPlace(*sheet, "after its window showed");
    sheet->finish();
    delete sheet;
}

TEST(WorkSheetOnTheDesktop, GrownInALowWindowStaysInsideIt)
{
    expectWindowManager();
    // Content just high enough for the menu bar and the sheet before it grows.
    FramedWindow probe;
    ASSERT_TRUE(probe.shown());
    const int barHeight = probe.window.menuWidget()->height();
    probe.window.hide();
    FramedWindow f(QRect(300, 200, 800, barHeight + 52));
    ASSERT_TRUE(f.shown());
    ASSERT_EQ(f.window.menuWidget()->height(), barHeight);
    auto* sheet = new ProgressController(
        &f.window, QStringLiteral("Working ..."), ProgressController::Kind::Work);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 20000));
    expectAtItsPlace(*sheet, "once shown");
    sheet->setWaitingCount(2);
    expectAtItsPlace(*sheet, "grown");
    sheet->finish();
    delete sheet;
}
