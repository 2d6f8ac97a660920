/*
 * Builds the menu bar of a window and turns a chosen item into a call on the document, the
 * document controller or the application delegate. The constructor creates the items and files
 * them in two maps, by command and by the id of a registered document action; enabling, key
 * sharing and lookups work from these maps. When a menu opens, validate() asks the document what
 * is possible now, and the window and recent lists are built anew. Built-in commands pass through
 * trigger(), which tests its targets again, because a shortcut can fire long after the last
 * validation.
 */
#include "app/MainMenu.h"

#include "app/AppDelegate.h"
#include "app/DocumentActions.h"
#include "app/SoundDocController.h"
#include "app/ChildWindowIds.h"
#include "app/SoundDocument.h"
#include "framework/QZSubWindowController.h"
#include "framework/core/RecentDocuments.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

// The window is the QObject parent, so this object goes with it. The order of the body matters:
// the built-in menus must exist before registered actions are placed in them, and all items must
// exist before their keys are shared and the first validation runs.
MainMenu::MainMenu(QMainWindow* window, SoundDocument* document)
    : QObject(window)
    , m_window(window)
    , m_document(document)
    , m_isDocumentWindow(document != nullptr)
{
    QMenuBar* bar = window->menuBar();

    QMenu* file = bar->addMenu(tr("&File"));
    add(file, Command::New, tr("&New"), QKeySequence::New);
    add(file, Command::Open, tr("&Open…"), QKeySequence::Open);
    // The submenu has no Command and so no entry in m_actions; validate() leaves it alone and
    // rebuildRecentMenu() fills it.
    m_recentMenu = file->addMenu(tr("Open &Recent"));
    add(file, Command::ImportRaw, tr("&Import Raw File…"));
    file->addSeparator();
    // The keys come from QZSubWindowController, so this item follows whatever that class defines,
    // and setShortcuts() replaces the single key that add() could set.
    add(file, Command::Close, tr("&Close"))->setShortcuts(QZSubWindowController::closeKeys());
    add(file, Command::Save, tr("&Save"), QKeySequence::Save);
    add(file, Command::SaveAs, tr("Save &As…"), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    add(file, Command::Revert, tr("Revert to Saved"));
    file->addSeparator();
    add(file, Command::Quit, tr("&Quit"), QKeySequence(QStringLiteral("Ctrl+Q")));

    QMenu* edit = bar->addMenu(tr("&Edit"));
    add(edit, Command::DeselectAll, tr("Deselect All"),
        QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    edit->addSeparator();
    add(edit, Command::Preferences, tr("Preferences…"), QKeySequence(QStringLiteral("Ctrl+,")));

    QMenu* view = bar->addMenu(tr("&View"));
    add(view, Command::ZoomIn, tr("Zoom In"), QKeySequence(QStringLiteral("Ctrl++")));
    add(view, Command::ZoomOut, tr("Zoom Out"), QKeySequence(QStringLiteral("Ctrl+-")));
    // The filter sits on the action itself, which is where Qt delivers the shortcut event.
    // eventFilter() uses it to tell the key from a click made with Ctrl held.
    add(view, Command::ZoomAll, tr("Zoom All"), QKeySequence(QStringLiteral("Ctrl+0")))
        ->installEventFilter(this);
    add(view, Command::ZoomToSelection, tr("Zoom to Selection"),
        QKeySequence(QStringLiteral("Ctrl+Alt+0")));

    QMenu* analysis = bar->addMenu(tr("&Analysis"));
    add(analysis, Command::ShowSonagram, tr("Detail Sonagram"));
    add(analysis, Command::ShowSpectrum, tr("Spectrum"));
    add(analysis, Command::ShowWaveStats, tr("Wave Statistics"));
    add(analysis, Command::ShowSampleViewer, tr("Samples Viewer"));
    analysis->addSeparator();
    add(analysis, Command::ShowInspector, tr("Call Inspector"));
    add(analysis, Command::ShowNeuronalSpecies, tr("Species Identification"));
    analysis->addSeparator();
    add(analysis, Command::FindCalls, tr("Find Calls"), QKeySequence(QStringLiteral("Ctrl+F")));
    add(analysis, Command::LoadCalls, tr("Load Calls"));
    add(analysis, Command::SaveCalls, tr("Save Calls"));
    add(analysis, Command::SaveMeasurements, tr("Save Measurements"));
    add(analysis, Command::SaveCallToWave, tr("Save Selection as WAVE…"));

    m_windowMenu = bar->addMenu(tr("&Window"));
    add(m_windowMenu, Command::Minimize, tr("Minimize"), QKeySequence(QStringLiteral("Ctrl+M")));
    m_windowMenu->addSeparator();
    add(m_windowMenu, Command::ShowFileBrowser, tr("File Browser"));
    add(m_windowMenu, Command::ShowRecorder, tr("Recorder"));
    add(m_windowMenu, Command::ShowTutorials, tr("Tutorials"));
    // Everything after this separator belongs to the window list and is deleted at each rebuild,
    // so a fixed item must be added before it.
    m_windowListSeparator = m_windowMenu->addSeparator();

    QMenu* help = bar->addMenu(tr("&Help"));
    add(help, Command::Help, tr("Sonvexa Help"));

    // Commands of higher subsystems go at the end of the menu they name.
    const std::map<QString, QMenu*> menus { { QStringLiteral("File"), file },
        { QStringLiteral("Edit"), edit }, { QStringLiteral("View"), view },
        { QStringLiteral("Analysis"), analysis }, { QStringLiteral("Window"), m_windowMenu } };
    // The registry is read once, here: an action registered after this loop gets no item in this
    // menu bar.
    for (const DocumentAction& registered : documentactions::all()) {
        // Menus are matched by their untranslated names. An action that names another menu, Help
        // included, is passed over.
        auto it = menus.find(registered.menu);
        if (it == menus.end())
            continue;
        QMenu* menu = it->second;
        // Window-menu items stand before the list of windows.
        QAction* before = menu == m_windowMenu ? m_windowListSeparator : nullptr;
        // With a null `before`, Qt appends, so the separator and the item land at the end of the
        // menu in that order; otherwise both go in front of the window list.
        if (registered.separatorBefore)
            menu->insertSeparator(before);
        auto* a = new QAction(registered.title, menu);
        if (!registered.shortcut.isEmpty())
            a->setShortcut(registered.shortcut);
        menu->insertAction(before, a);
        // Only the id is captured, not the registry entry. The entry is looked up when the item is
        // triggered, and canRun() is asked again then, because the enabled state dates from the
        // last validation.
        const QString id = registered.id;
        connect(a, &QAction::triggered, this, [this, id]() {
            SoundDocument* doc = m_document;
            for (const DocumentAction& r : documentactions::all())
                if (r.id == id && documentactions::canRun(r, doc))
                    r.run(*doc);
        });
        // Ids are taken to be unique: the map holds one item for each, and that item is the one
        // validate() and registeredAction() reach.
        m_registered[id] = a;
    }

    // A disabled QAction ignores its shortcut too, so the states set here govern the keys as well
    // as the clicks.
    for (QMenu* menu : {file, edit, view, analysis, m_windowMenu, help})
        connect(menu, &QMenu::aboutToShow, this, &MainMenu::validate);
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MainMenu::rebuildWindowMenu);
    connect(m_recentMenu, &QMenu::aboutToShow, this, &MainMenu::rebuildRecentMenu);
    if (document) {
        // Not while the document goes: its child windows leave then.
        connect(document, &DocumentBase::childWindowsChanged, this,
            [this, base = QPointer<DocumentBase>(document)] {
                if (base && !base->isClosing())
                    shareShortcutsWithChildWindows();
            });
        // The signal reports only later changes; this call serves child windows that are already
        // there.
        shareShortcutsWithChildWindows();
    }
    // The first pass gives the items their states before any menu has been opened, so that the
    // shortcuts start out right.
    validate();
    rebuildWindowMenu();
    rebuildRecentMenu();
}

// Creates an item, owned by its menu, whose trigger hands its command to trigger(). It is entered
// in m_actions, where validate() and the key sharing find it, so each command should be added
// once: a second call would replace the entry. The action is returned for settings that the
// parameters do not cover, as with the keys of Close and the event filter of Zoom All.
QAction* MainMenu::add(
    QMenu* menu, Command command, const QString& title, const QKeySequence& shortcut)
{
    QAction* action = menu->addAction(title);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [this, command]() { trigger(command); });
    m_actions[command] = action;
    return action;
}

namespace {
// The mark is a dynamic property on the child window itself, so it lasts exactly as long as the
// window does.
const char* const kTabShared = "sonvexaDocumentTab"; // the child window's Tab goes to the document
} // namespace

// Runs again whenever the set of child windows changes, so both parts can be repeated: contains()
// skips an action already given, and the property prevents a second connection, which would move
// the selection two calls for one Tab. The actions are shared, not copied, so an item that
// validate() disables is disabled in the child windows as well.
void MainMenu::shareShortcutsWithChildWindows()
{
    SoundDocument* doc = m_document;
    if (!doc)
        return;
    // Child windows need the actions for their keys only, so items without a shortcut are left
    // out.
    QList<QAction*> shared;
    for (const auto& [command, a] : m_actions)
        if (!a->shortcuts().isEmpty())
            shared << a;
    for (const auto& [id, a] : m_registered)
        if (!a->shortcuts().isEmpty())
            shared << a;
    // A child window has no menu bar: the document's keys work in it as in the document's window.
    // (Tool windows of the document's window, detached popovers among them, have them from Qt; a
    // child window of its own, like the distance plot, needs them given. A child window lets go of
    // them when it goes.)
    for (QZSubWindowController* child : doc->childWindows()) {
        // A key the child window uses for a command of its own stays its own.
        for (QAction* a : shared)
            if (!child->actions().contains(a) && !child->hasOwnKey(a->shortcuts()))
                child->addAction(a);
        // So does Tab, where no control of the child window takes it.
        if (!child->property(kTabShared).toBool()) {
            child->setProperty(kTabShared, true);
            // The connection ends with the child window or this menu, not with the document, hence
            // the guarded pointer and the test in the slot.
            QPointer<SoundDocument> target(doc);
            connect(child, &QZSubWindowController::tabKeyUnhandled, this, [target](bool forward) {
                if (!target)
                    return;
                if (forward)
                    target->selectNextCall();
                else
                    target->selectPreviousCall();
            });
        }
    }
}

QAction* MainMenu::registeredAction(const QString& id) const
{
    auto it = m_registered.find(id);
    return it == m_registered.end() ? nullptr : it->second;
}

// Returns null for a command without an item, which validate() relies on to skip it.
QAction* MainMenu::action(Command command) const
{
    auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

// Sets every state from scratch and changes nothing else, so it may be called at any time. Without
// a document, can() answers false before touching the pointer: Save, the zooms and the analysis
// items go off, while New, Open, Quit and Help stay on.
void MainMenu::validate()
{
    const SoundDocument* doc = m_document;
    const bool hasDoc = doc != nullptr;
    namespace K = childwindows;
    using D = SoundDocument::Command;
    // The document says which of its commands are possible; a window without one has none.
    auto can = [doc](D c) { return doc && doc->canPerform(c); };
    auto set = [this](Command c, bool enabled) {
        if (QAction* a = action(c))
            a->setEnabled(enabled);
    };
    set(Command::New, true);
    set(Command::Open, true);
    set(Command::ImportRaw, SoundDocController::canImportRaw());
    set(Command::Close, m_window != nullptr);
    set(Command::Save, can(D::Save));
    set(Command::SaveAs, can(D::SaveAs));
    set(Command::Revert, can(D::Revert));
    set(Command::Quit, true);
    set(Command::DeselectAll, can(D::DeselectAll));
    set(Command::Preferences, AppDelegate::shared() != nullptr);
    set(Command::ZoomIn, can(D::ZoomIn));
    set(Command::ZoomOut, can(D::ZoomOut));
    set(Command::ZoomAll, can(D::ZoomAll));
    set(Command::ZoomToSelection, can(D::ZoomToSelection));
    set(Command::ShowSonagram, hasDoc && doc->canShowChildWindow(K::Sonagram));
    set(Command::ShowSpectrum, hasDoc && doc->canShowChildWindow(K::Spectrum));
    set(Command::ShowWaveStats, hasDoc && doc->canShowChildWindow(K::WaveStats));
    set(Command::ShowSampleViewer, hasDoc && doc->canShowChildWindow(K::SampleViewer));
    set(Command::ShowInspector, hasDoc && doc->canShowChildWindow(K::Inspector));
    set(Command::ShowNeuronalSpecies, hasDoc && doc->canShowChildWindow(K::NeuronalSpecies));
    set(Command::FindCalls, can(D::FindCalls));
    set(Command::LoadCalls, can(D::LoadCalls));
    set(Command::SaveCalls, can(D::SaveCalls));
    set(Command::SaveMeasurements, can(D::SaveMeasurements));
    set(Command::SaveCallToWave, can(D::SaveCallToWave));
    // The file browser, the recorder and the tutorials are installed by their subsystems.
    using documentactions::AppCommand;
    set(Command::ShowFileBrowser, bool(documentactions::appHandler(AppCommand::ShowFileBrowser)));
    set(Command::ShowRecorder, bool(documentactions::appHandler(AppCommand::ShowRecorder)));
    set(Command::ShowTutorials, bool(documentactions::appHandler(AppCommand::ShowTutorials)));
    // Going by the registry and looking up each id skips actions that got no item here, such as
    // those naming an unknown menu.
    for (const DocumentAction& registered : documentactions::all())
        if (QAction* a = registeredAction(registered.id))
            a->setEnabled(documentactions::canRun(registered, doc));
    set(Command::Minimize, m_window != nullptr);
    set(Command::Help, true);
}

// Delivers the shortcut event to the action itself, with the flag raised around the delivery, and
// then reports the action's answer as its own. Returning true once the action has handled the
// event stops Qt from delivering it a second time.
bool MainMenu::eventFilter(QObject* watched, QEvent* event)
{
    // The action triggers inside its own shortcut event, so the flag covers exactly that trigger.
    if (event->type() == QEvent::Shortcut) {
        m_shortcutActive = true;
        // The triggered signal is connected within one thread and so runs trigger() inside this
        // call. With a queued connection, trigger() would run after the flag had been cleared.
        const bool handled = watched->event(event);
        m_shortcutActive = false;
        return handled;
    }
    return QObject::eventFilter(watched, event);
}

// Carries out one built-in command. Each case tests its target, since the shared objects can be
// null and the guarded pointers are cleared when the window or document is destroyed; a command
// without its target does nothing.
void MainMenu::trigger(Command command)
{
    SoundDocController* controller = SoundDocController::shared();
    SoundDocument* doc = m_document;
    namespace K = childwindows;
    switch (command) {
    case Command::New:
        if (controller)
            controller->newDocument();
        break;
    case Command::Open:
        if (controller)
            controller->openDocumentWithDialog(m_window);
        break;
    case Command::ImportRaw:
        if (controller)
            controller->startRawImport();
        break;
    case Command::Close:
        // close() sends the window a close event, which the window can still refuse.
        if (m_window)
            m_window->close();
        break;
    case Command::Save:
        // Ctrl+S can arrive when no menu has opened since the document changed, so the document is
        // asked again here. The other document cases in this switch test only that a document
        // exists.
        if (doc && doc->canPerform(SoundDocument::Command::Save))
            doc->save();
        break;
    case Command::SaveAs:
        if (doc)
            doc->saveAs();
        break;
    case Command::Revert:
        if (doc)
            doc->revertToSaved();
        break;
    case Command::Quit:
        if (AppDelegate::shared())
            AppDelegate::shared()->terminate();
        break;
    case Command::DeselectAll:
        if (doc)
            doc->deselectAll();
        break;
    case Command::Preferences:
        if (AppDelegate::shared())
            AppDelegate::shared()->showPrefs();
        break;
    case Command::ZoomIn:
        if (doc)
            doc->zoomIn();
        break;
    case Command::ZoomOut:
        if (doc)
            doc->zoomOut();
        break;
    // A click with Ctrl held passes true and a plain click false. Ctrl+0 also passes false
    // although Ctrl is down, because eventFilter() has raised m_shortcutActive.
    case Command::ZoomAll:
        // Ctrl held while the item is chosen asks for the selection; the Ctrl of the item's own
        // shortcut does not.
        if (doc)
            doc->zoomAll(
                !m_shortcutActive && (QApplication::keyboardModifiers() & Qt::ControlModifier));
        break;
    case Command::ZoomToSelection:
        if (doc)
            doc->zoomToSelection();
        break;
    case Command::ShowSonagram:
        if (doc)
            doc->showChildWindow(K::Sonagram);
        break;
    case Command::ShowSpectrum:
        if (doc)
            doc->showChildWindow(K::Spectrum);
        break;
    case Command::ShowWaveStats:
        if (doc)
            doc->showChildWindow(K::WaveStats);
        break;
    case Command::ShowSampleViewer:
        if (doc)
            doc->showChildWindow(K::SampleViewer);
        break;
    case Command::ShowInspector:
        if (doc)
            doc->showChildWindow(K::Inspector);
        break;
    case Command::ShowNeuronalSpecies:
        if (doc)
            doc->showChildWindow(K::NeuronalSpecies);
        break;
    case Command::FindCalls:
        if (doc)
            doc->findCalls();
        break;
    case Command::LoadCalls:
        if (doc)
            doc->loadqzCalls();
        break;
    case Command::SaveCalls:
        if (doc)
            doc->saveqzCalls();
        break;
    case Command::SaveMeasurements:
        if (doc)
            doc->saveardilon();
        break;
    case Command::SaveCallToWave:
        if (doc)
            doc->saveCallToWave();
        break;
    case Command::Minimize:
        if (m_window)
            m_window->showMinimized();
        break;
    case Command::Help:
        if (AppDelegate::shared())
            AppDelegate::shared()->showMyHelp();
        break;
    case Command::ShowFileBrowser:
    case Command::ShowRecorder:
    case Command::ShowTutorials: {
        using documentactions::AppCommand;
        // The last arm takes whatever is not one of the first two, which is right only while
        // exactly three case labels lead here; a fourth needs an arm of its own.
        const AppCommand app = command == Command::ShowFileBrowser ? AppCommand::ShowFileBrowser
            : command == Command::ShowRecorder                     ? AppCommand::ShowRecorder
                                                                   : AppCommand::ShowTutorials;
        // The handler may be empty when its subsystem has installed none, the same test by which
        // validate() disables the item.
        if (const auto& handler = documentactions::appHandler(app))
            handler();
        break;
    }
    }
}

namespace {

// Lists the documents' windows after `separator` in `menu` (each child window indented under its
// document), `current` checked; what stood there before goes.
void fillWindowList(QMenu* menu, QAction* separator, QWidget* current)
{
    // A copy of the list, so that removing actions from the menu does not shift the indices in the
    // loop.
    const QList<QAction*> actions = menu->actions();
    // The separator must be in this menu. At index 5, clearing starts at 6; if it were not found,
    // the index would be -1 and clearing would start at 0, with the fixed items.
    const qsizetype from = actions.indexOf(separator);
    for (qsizetype i = from + 1; i < actions.size(); ++i) {
        menu->removeAction(actions[i]);
        // removeAction() does not delete the action. Deletion waits for the event loop, so an
        // action whose signal is still being handled is not destroyed under it.
        actions[i]->deleteLater();
    }
    SoundDocController* controller = SoundDocController::shared();
    if (!controller)
        return;
    auto addWindow = [menu, current](QWidget* w, const QString& title) {
        QAction* a = menu->addAction(title);
        a->setCheckable(true);
        // Choosing a checkable item flips its mark; the rebuild at the next opening sets it right
        // again.
        a->setChecked(w == current);
        // The window may be gone by the time its item is chosen, so the item does not keep it as a
        // plain pointer.
        QPointer<QWidget> target(w);
        QObject::connect(a, &QAction::triggered, menu, [target]() {
            if (!target)
                return;
            // A minimised window has to be restored before raising and activating it can bring it
            // into view.
            target->showNormal();
            target->raise();
            target->activateWindow();
        });
    };
    for (SoundDocument* doc : controller->documents()) {
        // A document without a window gets no line of its own, but its child windows are still
        // listed.
        if (QMainWindow* w = doc->window())
            addWindow(w, doc->displayName());
        for (QZSubWindowController* child : doc->childWindows())
            addWindow(child, QStringLiteral("    ") + child->windowTitle());
    }
}

} // namespace

void MainMenu::rebuildWindowMenu()
{
    fillWindowList(m_windowMenu, m_windowListSeparator, m_window);
}

// For windows without a MainMenu object: these items bypass trigger() and validate() and are never
// disabled here. Call it after the window has built its own menus, because the first one found
// receives Preferences and Quit. With an empty bar those two are left out, and the Window menu is
// added all the same.
void MainMenu::installApplicationItems(QMainWindow& window)
{
    QMenuBar* bar = window.menuBar();
    const QList<QAction*> menus = bar->actions();
    if (QMenu* file = menus.isEmpty() ? nullptr : menus.first()->menu()) {
        file->addSeparator();
        file->addAction(tr("Preferences…"), QKeySequence(QStringLiteral("Ctrl+,")), &window, [] {
            if (AppDelegate::shared())
                AppDelegate::shared()->showPrefs();
        });
        file->addSeparator();
        file->addAction(tr("Quit"), QKeySequence(QStringLiteral("Ctrl+Q")), &window, [] {
            if (AppDelegate::shared())
                AppDelegate::shared()->terminate();
        });
    }
    QMenu* windows = bar->addMenu(tr("&Window"));
    windows->addAction(tr("Minimize"), QKeySequence(QStringLiteral("Ctrl+M")), &window, &QWidget::showMinimized);
    QAction* separator = windows->addSeparator();
    // The list is filled only when the menu opens. Should the window be gone by then, the pointer
    // is null and no entry is checked.
    QPointer<QMainWindow> current(&window);
    connect(windows, &QMenu::aboutToShow, windows,
        [windows, separator, current] { fillWindowList(windows, separator, current); });
}

// Builds the menu from the stored paths each time, so files opened through other windows appear
// too. clear() deletes the old items together with their connections.
void MainMenu::rebuildRecentMenu()
{
    m_recentMenu->clear();
    const QStringList paths = RecentDocuments::standard().paths();
    for (const QString& path : paths) {
        // The item shows the bare file name, so its slot carries the full path: /a/b/x.wav is
        // listed as x.wav but opened by its whole path.
        QAction* a = m_recentMenu->addAction(QFileInfo(path).fileName());
        a->setToolTip(path);
        connect(a, &QAction::triggered, this, [path]() {
            if (SoundDocController* controller = SoundDocController::shared())
                controller->openDocuments({path});
        });
    }
    m_recentMenu->addSeparator();
    QAction* clear = m_recentMenu->addAction(tr("Clear Menu"));
    clear->setEnabled(!paths.isEmpty());
    // Only the stored list is cleared here; the items go when the menu next opens and is rebuilt.
    connect(clear, &QAction::triggered, this, []() { RecentDocuments::standard().clear(); });
}
