#pragma once
// QZSubWindowController: the base of every child window a sound document opens (detail sonagram,
// spectrum, call inspector, species identification, samples viewer, …). Its one behaviour is the
// close key, as these windows have no menu bar of their own. Being one marks a window as a
// document's child, which the Window menu shows indented under its document and which the document
// closes with itself. Made with the document's window as its parent it stays above that window
// (a window made without one, like the distance plot, is a window of its own). Subclasses keep their
// own weak handle to the document.
// Main thread.

#include <QKeySequence>
#include <QList>
#include <QMainWindow>

class QAction;

class QZSubWindowController : public QMainWindow {
    Q_OBJECT
public:
    explicit QZSubWindowController(QWidget* parent = nullptr);
    ~QZSubWindowController() override;

    // The keys that close a window: Ctrl+W and the platform's other close keys.
    static QList<QKeySequence> closeKeys();
    // For a tool window that lends its parent window's keys (a detached popover): takes a close
    // key in `event` (its shortcut override and its press) and closes `window` with it, so that
    // the key closes the window the user works in, not the parent. Whether the event was one.
    static bool takeCloseKey(QWidget& window, QEvent* event);
    // Whether the window or one of its controls has a command made by the window (not one given it
    // by another window) on one of `keys`, enabled or not: such a key stays the window's.
    bool hasOwnKey(const QList<QKeySequence>& keys) const;
    // The window's own commands with keys (made by it, on it or on one of its controls): these
    // keys it claims before its document window's commands on the same keys can run.
    QList<QAction*> keyActions() const;

signals:
    // Tab (forward) or Shift-Tab that no control of the window took, for the document's window to
    // step through its calls as it does with its own Tab.
    void tabKeyUnhandled(bool forward);

protected:
    // The window's own keys win over its document window's, which a tool window shares: they are
    // claimed before they can be taken as the document's shortcuts, and run here.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool madeHere(const QAction* action) const;
    // The enabled action of this window alone (not one it shares with another window) on `key`.
    QAction* ownAction(const QKeySequence& key) const;
};
