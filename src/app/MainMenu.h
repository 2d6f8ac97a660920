#pragma once
// MainMenu: the menu bar of one window. Every document window has the full menu bar; the start
// window (shown while no document is open) has the same menus with the document commands disabled.
// Items are enabled from the state of the window's document each time a menu opens, and commands
// whose window has not been installed yet stay disabled. The Window menu lists the open documents
// with their child windows indented under them. The items' keys work in the document's child windows
// too, which have no menu bar. Main thread.

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <QString>

#include <map>

class QAction;
class QMainWindow;
class QMenu;
class SoundDocument;

class MainMenu : public QObject {
    Q_OBJECT
public:
    // The commands whose enabled state follows the document; tests look them up by this name.
    enum class Command {
        New,
        Open,
        ImportRaw,
        Close,
        Save,
        SaveAs,
        Revert,
        Quit,
        DeselectAll,
        Preferences,
        ZoomIn,
        ZoomOut,
        ZoomAll,
        ZoomToSelection,
        ShowSonagram,
        ShowSpectrum,
        ShowWaveStats,
        ShowSampleViewer,
        ShowInspector,
        ShowNeuronalSpecies,
        FindCalls,
        LoadCalls,
        SaveCalls,
        SaveMeasurements,
        SaveCallToWave,
        ShowFileBrowser,
        ShowRecorder,
        ShowTutorials,
        Minimize,
        Help,
    };

    // Installs the menu bar on `window`; `document` is null for the start window.
    MainMenu(QMainWindow* window, SoundDocument* document);

    QAction* action(Command command) const;
    // The item of a registered document action (documentactions::add), by its id; null if none.
    QAction* registeredAction(const QString& id) const;
    QMenu* windowMenu() const { return m_windowMenu; }
    QMenu* recentMenu() const { return m_recentMenu; }
    // Sets every item's enabled state from the document (run when a menu opens).
    void validate();
    // Adds Preferences and Quit to the first menu of a window that builds its own menu bar, and a
    // Window menu with the documents' windows.
    static void installApplicationItems(QMainWindow& window);
    // Rebuilds the document list of the Window menu and the recent-documents menu.
    void rebuildWindowMenu();
    void rebuildRecentMenu();
    // Gives the document's child windows the items that have shortcuts, so that the keys work
    // whichever of the document's windows has the focus; a key a child window uses itself (its
    // close key, its own Copy) stays the child's.
    void shareShortcutsWithChildWindows();

protected:
    // Notes that Zoom All was chosen through its shortcut.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* add(
        QMenu* menu, Command command, const QString& title, const QKeySequence& shortcut = {});
    void trigger(Command command);

    QPointer<QMainWindow> m_window;
    QPointer<SoundDocument> m_document;
    bool m_isDocumentWindow = false;
    std::map<Command, QAction*> m_actions;
    // The items of registered document actions, by id.
    std::map<QString, QAction*> m_registered;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_recentMenu = nullptr;
    QAction* m_windowListSeparator = nullptr;
    bool m_shortcutActive = false;
};
