#pragma once
// DocumentActions: menu commands that higher subsystems (tools, playback, classification, …) add
// to the sound window's menus without the shell knowing them. A subsystem registers its actions
// once at start-up (or a test before it opens a window); every menu bar made afterwards lists them
// at the end of the named menu and enables each through its own rule. Application-level actions
// (no document: the file browser, the recorder) hang on the fixed Window-menu items instead.
// Main thread only.

#include <QKeySequence>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class ProgressController;
class SoundDocument;

struct DocumentAction {
    // Stable name that tests and callers look the item up by ("Filter").
    QString id;
    // The top-level menu it goes into: "File", "Edit", "View", "Analysis" or "Window".
    QString menu;
    QString title;
    QKeySequence shortcut;
    // Runs the command on the window's document.
    std::function<void(SoundDocument& document)> run;
    // Whether the command can run now; empty: whenever the document has a sound.
    std::function<bool(const SoundDocument& document)> canRun;
    // Starts a new group with a separator before the item.
    bool separatorBefore = false;
    // The command joins the document's queue of edits: its key, pressed while an edit's sheet
    // shows, waits its turn instead of being lost.
    bool waitsItsTurn = false;
};

namespace documentactions {

// Adds or replaces (same id) an action.
void add(DocumentAction action);
// Removes the action with this id (tests).
void remove(const QString& id);
const std::vector<DocumentAction>& all();
// Whether `action` can run on `document` now.
bool canRun(const DocumentAction& action, const SoundDocument* document);

// Hands the keys of the commands that wait their turn, pressed on an edit's `sheet`, on to those
// commands of `document`.
void passQueuedKeys(ProgressController& sheet, SoundDocument& document);

// Application-level openers behind the fixed items of the Window menu.
enum class AppCommand { ShowFileBrowser, ShowRecorder, ShowTutorials };
void setAppHandler(AppCommand command, std::function<void()> handler);
const std::function<void()>& appHandler(AppCommand command);

// Every action and opener registered, to be put back later with restore (tests restore them after
// each test).
struct Registrations {
    std::vector<DocumentAction> actions;
    std::array<std::function<void()>, 3> appHandlers;
};
Registrations registrations();
void restore(Registrations registrations);

} // namespace documentactions
