// Keys in every window: no two commands that can run from one window share a key (Qt then runs
// neither and says "Ambiguous shortcut overload"), and the keys a user tries in each window do what
// they say there: Copy and Paste of sonagram pieces in the detail sonagram, Close and Quit in the
// windows without a menu bar of their own (the file browser, a measurement table, the preferences,
// the recorder and the call values window).
#include "ChildWindowKinds.h"

#include "app/AppDelegate.h"
#include "app/DocumentActions.h"
#include "app/EditSelectionViewCtrl.h"
#include "app/PreferencesWindow.h"
#include "app/SoundDocController.h"
#include "app/StartWindow.h"
#include "audio/QZAudioRecorder.h"
#include "browser/BrowseFolder.h"
#include "calls/CallsFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/QZCallsDocument.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "framework/ChildWindowRegistry.h"
#include "framework/QZSubWindowController.h"
#include "inspect/ardilon2Document.h"
#include "inspect/core/Ardilon2Table.h"
#include "sound/NamedPasteboard.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

// Every message Qt gives about a key that matched more than one command.
QStringList* g_ambiguous = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void recordAmbiguous(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_ambiguous && message.contains(QLatin1String("Ambiguous shortcut overload")))
        g_ambiguous->append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

class WindowKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ambiguous = &m_ambiguous;
        g_previousHandler = qInstallMessageHandler(recordAmbiguous);
    }
    void TearDown() override
    {
        qInstallMessageHandler(g_previousHandler);
        g_ambiguous = nullptr;
        EXPECT_TRUE(m_ambiguous.isEmpty()) << m_ambiguous.join(QLatin1Char('\n')).toStdString();
    }

private:
    QStringList m_ambiguous;
};

// A command whose key can run, and the widget whose place decides when.
struct Reach {
    QAction* action;
    QWidget* anchor;
};

bool shown(const QWidget* w)
{
    return w->isVisible() && w->isEnabled();
}

void addActions(QWidget* anchor, const QList<QAction*>& actions, std::vector<Reach>& out)
{
    for (QAction* a : actions)
        if (a->isEnabled() && !a->shortcuts().isEmpty() && !a->menu())
            out.push_back({a, anchor});
}

// The items of a menu bar's menus (and of their submenus): their keys count where the bar is.
void addMenu(QWidget* bar, QMenu* menu, std::vector<Reach>& out)
{
    addActions(bar, menu->actions(), out);
    for (QAction* a : menu->actions())
        if (a->menu())
            addMenu(bar, a->menu(), out);
}

// The commands of `window`'s own widgets (not its dialogs, popups or menus, which are windows of
// their own) and of its menu bar.
void addWindow(QWidget* window, std::vector<Reach>& out, bool windowKeysOnly)
{
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    std::vector<Reach> found;
    for (QWidget* w : widgets) {
        if (w->window() != window || !shown(w))
            continue;
        addActions(w, w->actions(), found);
        if (auto* bar = qobject_cast<QMenuBar*>(w))
            for (QAction* a : bar->actions())
                if (a->menu())
                    addMenu(bar, a->menu(), found);
    }
    for (const Reach& r : found)
        if (!windowKeysOnly || r.action->shortcutContext() == Qt::WindowShortcut)
            out.push_back(r);
}

// Every command whose key may run while `window` is the active window, by Qt's own rules: the
// window's commands, a tool window's parent window's window-wide ones, and the application-wide
// ones. A child window claims the keys of its own commands before any other command sees them.
std::vector<Reach> reachable(QWidget* window)
{
    std::vector<Reach> all;
    addWindow(window, all, false);
    if (window->windowType() == Qt::Tool && window->parentWidget())
        addWindow(window->parentWidget()->window(), all, true);
    for (QWidget* w : QApplication::allWidgets())
        for (QAction* a : w->actions())
            if (a->shortcutContext() == Qt::ApplicationShortcut && a->isEnabled())
                all.push_back({a, w});
    if (auto* child = qobject_cast<QZSubWindowController*>(window)) {
        QList<QKeySequence> claimed;
        const QList<QAction*> own = child->keyActions();
        for (QAction* a : own)
            if (a->isEnabled())
                claimed << a->shortcuts();
        std::erase_if(all, [&](const Reach& r) {
            if (own.contains(r.action))
                return false;
            for (const QKeySequence& key : r.action->shortcuts())
                if (!claimed.contains(key))
                    return false;
            return true;
        });
    }
    return all;
}

// Whether both may run for the same key press: always, unless both are tied to widgets of which
// neither holds the other.
bool overlap(const Reach& a, const Reach& b)
{
    const auto widgetBound = [](const Reach& r) {
        const Qt::ShortcutContext c = r.action->shortcutContext();
        return c == Qt::WidgetShortcut || c == Qt::WidgetWithChildrenShortcut;
    };
    if (!widgetBound(a) || !widgetBound(b))
        return true;
    const auto holds = [](const Reach& outer, const Reach& inner) {
        return outer.anchor == inner.anchor
            || (outer.action->shortcutContext() == Qt::WidgetWithChildrenShortcut
                && outer.anchor->isAncestorOf(inner.anchor));
    };
    return holds(a, b) || holds(b, a);
}

// Fails for each key that two different commands reachable from `window` share.
void expectNoSharedKeys(QWidget* window, const QString& name)
{
    SCOPED_TRACE(name.toStdString());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    const std::vector<Reach> all = reachable(window);
    std::map<QString, std::vector<Reach>> byKey;
    for (const Reach& r : all)
        for (const QKeySequence& key : r.action->shortcuts())
            byKey[key.toString()].push_back(r);
    for (const auto& [key, reaches] : byKey)
        for (size_t i = 0; i < reaches.size(); ++i)
            for (size_t j = i + 1; j < reaches.size(); ++j)
                if (reaches[i].action != reaches[j].action && overlap(reaches[i], reaches[j]))
                    ADD_FAILURE() << key.toStdString() << ": \""
                                  << reaches[i].action->text().toStdString() << "\" and \""
                                  << reaches[j].action->text().toStdString() << "\"";
}

// The windows that appeared since `before`, shown.
QList<QWidget*> newWindows(const QWidgetList& before)
{
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->isVisible() && !qobject_cast<QMenu*>(w))
            windows << w;
    return windows;
}

// The shown top-level window of class T, or null.
template <class T> T* shownWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

// Runs `run`, cancelling the file dialogs it brings up (a file browser's first showing asks for a
// folder).
void runCancellingFileDialogs(const std::function<void()>& run)
{
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, &cancel, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
                dialog->reject();
    });
    cancel.start(10);
    run();
}

// A measurement table of two calls.
Ardilon2Table twoRowTable()
{
    return ardilon2table::parse(
        QStringLiteral(
            "Datei\tArt\tRuf\tDur\tSfreq\nx.wav\tPip\t1\t4.5\t50\nx.wav\tPip\t2\t5.5\t52\n"),
        QStringLiteral(","));
}

// A calls document of two calls written to `path`, in its shown window; none when it cannot be
// read.
std::unique_ptr<QZCallsDocument> openCallsDocument(const QString& path)
{
    callsfile::write(path, {apptest::makeCall(1, 50000), apptest::makeCall(2, 150000)});
    auto calls = std::make_unique<QZCallsDocument>();
    calls->setReferenceLibrary(std::nullopt);
    QString error;
    if (!calls->readFromFile(path, QStringLiteral("qzCalls"), &error)) {
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    calls->makeWindowControllers();
    calls->window()->show();
    if (!QTest::qWaitForWindowExposed(calls->window()))
        return nullptr;
    return calls;
}

} // namespace

TEST_F(WindowKeys, NoKeyRunsTwoCommandsInAnyWindowOfASoundDocument)
{
    childtest::CallsDocument f;
    expectNoSharedKeys(f.doc->window(), QStringLiteral("document window"));
    // Every kind of child window registered for sound documents, one after the other open.
    std::vector<QByteArray> kinds;
    for (const auto& [key, type] : ChildWindowRegistry::shared().table())
        if (key.first == QByteArrayLiteral("SoundDocument"))
            kinds.push_back(key.second);
    ASSERT_GE(kinds.size(), childtest::kinds().size());
    for (const QByteArray& kind : kinds) {
        const ChildWindowId id {kind.constData()};
        // Some kinds need more than the fixture has (a sheet first); the kinds every sound document
        // opens are asked for below.
        if (!f.doc->canShowChildWindow(id) || !f.doc->showChildWindow(id))
            continue;
        QZSubWindowController* child = f.doc->childWindow(id);
        ASSERT_NE(child, nullptr) << kind.constData();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(child));
        expectNoSharedKeys(child, QString::fromLatin1(kind));
    }
    for (const childtest::Kind& kind : childtest::kinds())
        EXPECT_NE(f.doc->childWindow(kind.id), nullptr) << kind.name;

    f.doc->editSelection();
    EditSelectionViewCtrl* popover = EditSelectionViewCtrl::of(*f.doc);
    ASSERT_NE(popover, nullptr);
    expectNoSharedKeys(popover, QStringLiteral("selection popover"));
    QTest::mouseClick(popover->detachButton(), Qt::LeftButton);
    ASSERT_TRUE(popover->isDetached());
    expectNoSharedKeys(popover, QStringLiteral("detached selection popover"));
}

TEST_F(WindowKeys, NoKeyRunsTwoCommandsInTheApplicationsWindows)
{
    childtest::registerAllCommands();
    AppDelegate delegate(SettingsStore::standard());
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching({});
    expectNoSharedKeys(delegate.startWindow(), QStringLiteral("start window"));
    const QWidgetList before = QApplication::topLevelWidgets();
    delegate.showPrefs();
    for (QWidget* w : newWindows(before))
        expectNoSharedKeys(w, QStringLiteral("preferences"));
    using documentactions::AppCommand;
    runCancellingFileDialogs(documentactions::appHandler(AppCommand::ShowFileBrowser));
    expectNoSharedKeys(shownWindow<BrowseFolder>(), QStringLiteral("file browser"));
    documentactions::appHandler(AppCommand::ShowRecorder)();
    expectNoSharedKeys(shownWindow<QZAudioRecorder>(), QStringLiteral("recorder"));

    ardilon2Document table(twoRowTable(), QStringLiteral("night.txt"));
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    expectNoSharedKeys(&table, QStringLiteral("measurement table"));

    QTemporaryDir dir;
    auto calls = openCallsDocument(dir.filePath(QStringLiteral("night.qzCalls")));
    ASSERT_NE(calls, nullptr);
    expectNoSharedKeys(calls->window(), QStringLiteral("calls document"));
    calls->setEdited(false);
}

TEST_F(WindowKeys, CopyAndPasteInTheDetailSonagramTakeItsPiece)
{
    childtest::CallsDocument f;
    ASSERT_TRUE(f.doc->showChildWindow(childwindows::Sonagram));
    auto* sonagram = qobject_cast<QZSonagramWindow*>(f.doc->childWindow(childwindows::Sonagram));
    ASSERT_NE(sonagram, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sonagram->origImage().isNull(); }, 30000));
    QWidget* focus = apptest::keyboardFocus(*sonagram);
    ASSERT_NE(focus, nullptr);
    NamedPasteboard& board
        = NamedPasteboard::withName(QString::fromLatin1(NamedPasteboard::callOverlayName));
    board.clearContents();
    QApplication::clipboard()->clear();
    const int64_t frames = f.doc->mySoundContainer()->header().sampleCount;

    sonagram->sonaViewCtrl()->view()->setSelectionRect(QRectF(40, 20, 60, 40));
    QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return board.items().size() == 3; }, 20000))
        << "Copy took the piece";
    const QMimeData* data = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(data && data->hasImage()) << "a picture, not the document's sound";

    QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sonagram->sonaViewCtrl()->sonaOverlay() != nullptr; }, 20000))
        << "Paste laid the piece over the picture";
    EXPECT_EQ(f.doc->mySoundContainer()->header().sampleCount, frames)
        << "the sound was not pasted into";
    EXPECT_FALSE(f.doc->isEdited());
}

TEST_F(WindowKeys, CloseAndQuitKeysInWindowsWithoutAMenuBar)
{
    constexpr int kNeverEnded = 99;
    childtest::registerAllCommands();
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
    };
    std::unique_ptr<ardilon2Document> table;
    std::unique_ptr<PreferencesWindow> preferences;
    QTemporaryDir dir;
    std::unique_ptr<QZCallsDocument> calls;
    const Case cases[] = {
        {"file browser",
            [] {
                runCancellingFileDialogs(
                    documentactions::appHandler(documentactions::AppCommand::ShowFileBrowser));
                return static_cast<QWidget*>(shownWindow<BrowseFolder>());
            }},
        {"measurement table",
            [&table] {
                table = std::make_unique<ardilon2Document>(
                    twoRowTable(), QStringLiteral("night.txt"));
                table->show();
                return table.get();
            }},
        {"preferences",
            [&preferences] {
                preferences = std::make_unique<PreferencesWindow>(SettingsStore::standard());
                preferences->show();
                return preferences.get();
            }},
        {"recorder",
            [] {
                documentactions::appHandler(documentactions::AppCommand::ShowRecorder)();
                return static_cast<QWidget*>(shownWindow<QZAudioRecorder>());
            }},
        {"call values window",
            [&calls, &dir] {
                calls.reset();
                calls = openCallsDocument(dir.filePath(QStringLiteral("night.qzCalls")));
                if (!calls)
                    return static_cast<QWidget*>(nullptr);
                calls->showCallDetails();
                return calls->callDetailWindow();
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Close.
        QPointer<QWidget> window = c.open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QWidget* focus = apptest::keyboardFocus(*window);
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 20000));

        // Quit, with the shell running.
        AppDelegate delegate(SettingsStore::standard());
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching({});
        window = c.open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QPointer<QWidget> target = apptest::keyboardFocus(*window);
        ASSERT_NE(target, nullptr);
        QTimer::singleShot(0, qApp, [target] {
            if (target)
                QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(
            &watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(kNeverEnded); });
        watchdog.start(10000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_TRUE(delegate.isQuitting());
        if (window)
            window->close();
    }
}
