// A document's child windows belong to its window: each is a window the window manager keeps above
// the document's window (its transient parent), on the document's workspace, and closed with it;
// the distance plot alone is a window of its own. On a real X server with a window manager, a click
// on the sound window leaves its child windows in front of it.
#include "ChildWindowKinds.h"

#include "detail/QZSonagramWindow.h"
#include "framework/QZSubWindowController.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

using childtest::Kind;

TEST(ChildWindows, AreWindowsOfTheDocumentWindowAndCloseWithIt)
{
    childtest::CallsDocument f;
    QMainWindow* documentWindow = f.doc->window();
    std::vector<QPointer<QZSubWindowController>> opened;
    for (const Kind& kind : childtest::kinds()) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(f.doc->showChildWindow(kind.id));
        QZSubWindowController* child = f.doc->childWindow(kind.id);
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(child));
        ASSERT_NE(child->windowHandle(), nullptr);
        if (kind.attached) {
            EXPECT_EQ(child->windowType(), Qt::Tool);
            EXPECT_EQ(child->parentWidget(), documentWindow);
            EXPECT_EQ(child->windowHandle()->transientParent(), documentWindow->windowHandle());
        } else {
            EXPECT_EQ(child->windowType(), Qt::Window);
            EXPECT_EQ(child->windowHandle()->transientParent(), nullptr);
        }
        // Asked for again, the same window comes forward.
        ASSERT_TRUE(f.doc->showChildWindow(kind.id));
        EXPECT_EQ(f.doc->childWindow(kind.id), child);
        opened.emplace_back(child);
    }
    f.doc->close();
    f.doc = nullptr;
    for (size_t i = 0; i < opened.size(); ++i)
        EXPECT_TRUE(QTest::qWaitFor([&] { return !opened[i] || !opened[i]->isVisible(); }, 20000))
            << childtest::kinds()[i].name << " outlived its document";
}

namespace {

// Starts an X server with a window manager, runs the scene (this program again, on that server),
// clicks into the document window, then moves the document window to the second workspace, and
// prints what the window manager reports: the stacking order, the transient parents and the
// workspaces of the windows.
const char* kScript = R"sh(
openbox --sm-disable >/dev/null 2>&1 &
OB=$!
for i in $(seq 1 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
QT_QPA_PLATFORM=xcb "$SELF" --gtest_also_run_disabled_tests --gtest_filter='ChildWindowsScene.*' >"$OUT" 2>"$ERR" &
P=$!
finish() { kill "$P" 2>/dev/null; wait "$P" 2>/dev/null; kill "$OB" 2>/dev/null; wait "$OB" 2>/dev/null; exit 0; }
for i in $(seq 1 1200); do
  grep -q '^ready' "$OUT" && break
  kill -0 "$P" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^ready' "$OUT"; then echo "no scene"; finish; fi
set -- $(grep '^document' "$OUT")
DOC=$2; X=$3; Y=$4
# The window manager may still move the document window after the scene printed where it lay:
# each click goes where the X server shows the window then, and again while none was taken. On a
# busy machine the window manager may take seconds to make the clicked window active.
active=""
for attempt in 1 2 3; do
  eval "$(xdotool getwindowgeometry --shell "$DOC")"
  X=$((X + 60)); Y=$((Y + HEIGHT / 2))
  xdotool mousemove --sync "$X" "$Y" click 1
  for i in $(seq 1 400); do
    active=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //')
    [ "$(printf '%d' "$active")" = "$(printf '%d' "$DOC")" ] && break 2
    sleep 0.05
  done
done
echo "active $active"
if [ -n "$SHOTS" ] && command -v import >/dev/null; then import -window root "$SHOTS/child-windows-after-click.png"; fi
echo "stacking $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //')"
for W in $(grep '^child' "$OUT" | awk '{print $3}'); do
  echo "transient $W $(xprop -id "$W" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*# //p')"
done
xdotool set_desktop_for_window "$DOC" 1
for i in $(seq 1 100); do
  xprop -id "$DOC" _NET_WM_DESKTOP | grep -q '= 1$' && break
  sleep 0.05
done
for W in $DOC $(grep '^child' "$OUT" | awk '{print $3}'); do
  echo "desktop $W $(xprop -id "$W" _NET_WM_DESKTOP 2>/dev/null | sed -n 's/.* = //p')"
done
finish
)sh";

bool haveXTools()
{
    for (const char* tool : {"xvfb-run", "xdotool", "xprop", "openbox"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

quint64 windowId(const QString& text)
{
    bool ok = false;
    const quint64 id = text.trimmed().toULongLong(&ok, 0);
    return ok ? id : 0;
}

} // namespace

// The scene of the test below: the document window at the left, every child window opened and
// moved to the right, so that the click lands on the document window itself. Prints the windows'
// ids and waits to be ended.
TEST(ChildWindowsScene, DISABLED_DocumentWithEveryChildWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs on an X server only";
    childtest::CallsDocument f;
    QMainWindow* window = f.doc->window();
    window->setGeometry(40, 60, 900, 600);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // SONVEXA_SCENE_KINDS (names with '-' for blanks, comma-separated) opens only those.
    const QStringList only
        = qEnvironmentVariable("SONVEXA_SCENE_KINDS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    int i = 0;
    for (const Kind& kind : childtest::kinds()) {
        if (!only.isEmpty()
            && !only.contains(
                QString::fromLatin1(kind.name).replace(QLatin1Char(' '), QLatin1Char('-'))))
            continue;
        ASSERT_TRUE(f.doc->showChildWindow(kind.id)) << kind.name;
        QZSubWindowController* child = f.doc->childWindow(kind.id);
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(child));
        // The detail sonagram sizes itself to its first picture and is placed again by its rule
        // then: it is moved once that picture came, never before.
        if (auto* sonagram = qobject_cast<QZSonagramWindow*>(child))
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sonagram->origImage().isNull(); }, 60000))
                << kind.name << " showed no picture";
        // Where the window ends up once its own placement (which may come a moment later) is done.
        const QPoint place(560 + 40 * i, 100 + 40 * i);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (child->frameGeometry().topLeft() == place)
                    return true;
                child->move(place);
                return false;
            },
            20000))
            << kind.name << " stays at " << child->frameGeometry().x() << ","
            << child->frameGeometry().y();
        std::printf("child %s 0x%llx %d\n",
            QString::fromLatin1(kind.name)
                .replace(QLatin1Char(' '), QLatin1Char('-'))
                .toLatin1()
                .constData(),
            static_cast<unsigned long long>(child->winId()), kind.attached ? 1 : 0);
        ++i;
    }
    const QPoint click = window->mapToGlobal(QPoint(60, window->height() / 2));
    std::printf("document 0x%llx %d %d\n", static_cast<unsigned long long>(window->winId()),
        click.x(), click.y());
    std::printf("ready\n");
    std::fflush(stdout);
    (void)QTest::qWaitFor([] { return false; }, 120000); // until the test above ends it
}

TEST(ChildWindows, StayInFrontOfTheDocumentWindowAndFollowItToAnotherWorkspace)
{
    if (!haveXTools())
        GTEST_SKIP() << "xvfb-run, xdotool, xprop or openbox is not installed";
    QTemporaryDir dir;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SELF"), QCoreApplication::applicationFilePath());
    env.insert(QStringLiteral("OUT"), dir.filePath(QStringLiteral("scene.out")));
    env.insert(QStringLiteral("ERR"), dir.filePath(QStringLiteral("scene.err")));
    env.insert(QStringLiteral("SHOTS"), qEnvironmentVariable("SONVEXA_TEST_SHOTS"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path()); // the window manager's own settings
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // The scene runs one test of this executable: a shard or filter given to this run must not
    // leave it out.
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_FILTER"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xvfb-run"),
        {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
            QStringLiteral("sh"), QStringLiteral("-c"), QString::fromUtf8(kScript)});
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
    }
    const QString printed = QString::fromUtf8(process.readAllStandardOutput());
    const QString scene
        = QString::fromUtf8(apptest::readBytes(dir.filePath(QStringLiteral("scene.out"))));
    const std::string log
        = (printed + QStringLiteral("\n--- scene\n") + scene + QStringLiteral("\n--- errors\n")
            + QString::fromUtf8(apptest::readBytes(dir.filePath(QStringLiteral("scene.err"))))
                  .right(3000))
              .toStdString();
    if (printed.trimmed().isEmpty())
        GTEST_SKIP() << "no X server could be started";
    ASSERT_FALSE(printed.contains(QStringLiteral("no scene"))) << log;

    quint64 document = 0;
    struct Child {
        QString name;
        quint64 id = 0;
        bool attached = false;
    };
    std::vector<Child> children;
    for (const QString& line : scene.split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f.value(0) == QLatin1String("document"))
            document = windowId(f.value(1));
        else if (f.value(0) == QLatin1String("child"))
            children.push_back(
                {f.value(1), windowId(f.value(2)), f.value(3) == QLatin1String("1")});
    }
    ASSERT_NE(document, 0u) << log;
    ASSERT_EQ(children.size(), childtest::kinds().size()) << log;

    std::vector<quint64> stacking; // bottom to top
    std::map<quint64, quint64> transientFor;
    std::map<quint64, QString> desktop;
    quint64 active = 0;
    for (const QString& line : printed.split(QLatin1Char('\n'))) {
        const QStringList f
            = line.split(QRegularExpression(QStringLiteral("[ ,]+")), Qt::SkipEmptyParts);
        if (f.value(0) == QLatin1String("active"))
            active = windowId(f.value(1));
        else if (f.value(0) == QLatin1String("stacking"))
            for (qsizetype i = 1; i < f.size(); ++i)
                stacking.push_back(windowId(f[i]));
        else if (f.value(0) == QLatin1String("transient"))
            transientFor[windowId(f.value(1))] = windowId(f.value(2));
        else if (f.value(0) == QLatin1String("desktop"))
            desktop[windowId(f.value(1))] = f.value(2);
    }
    ASSERT_EQ(active, document) << "the click made the document window active\n" << log;
    auto place = [&stacking](quint64 id) {
        return std::distance(stacking.begin(), std::find(stacking.begin(), stacking.end(), id));
    };
    ASSERT_LT(size_t(place(document)), stacking.size()) << log;
    EXPECT_EQ(desktop[document], QStringLiteral("1")) << log;
    for (const Child& child : children) {
        SCOPED_TRACE(child.name.toStdString());
        ASSERT_LT(size_t(place(child.id)), stacking.size()) << log;
        if (child.attached) {
            EXPECT_GT(place(child.id), place(document)) << "in front of the document window\n"
                                                        << log;
            EXPECT_EQ(transientFor[child.id], document) << log;
            EXPECT_EQ(desktop[child.id], QStringLiteral("1")) << "went with the document window\n"
                                                              << log;
        } else {
            // A window of its own: the click brought the document window in front of it.
            EXPECT_LT(place(child.id), place(document)) << log;
            EXPECT_EQ(transientFor[child.id], 0u) << log;
            EXPECT_EQ(desktop[child.id], QStringLiteral("0")) << log;
        }
    }
}
