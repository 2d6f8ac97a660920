#pragma once
// QZSubWindowController: the base of every child window a sound document opens (detail sonagram,
// spectrum, call inspector, species identification, samples viewer, …). Its one behaviour is the
// close key, as these windows have no menu bar of their own. Being one marks a window as a
// document's child, which the Window menu shows indented under its document and which the document
// closes with itself. Made with the document's window as its parent it stays above that window
// (a window made without one, like the distance plot, is a window of its own). Subclasses keep their
// own weak handle to the document.
// Main thread.

#include <QMainWindow>

class QZSubWindowController : public QMainWindow {
    Q_OBJECT
public:
    explicit QZSubWindowController(QWidget* parent = nullptr);
    ~QZSubWindowController() override;

signals:
    // Tab (forward) or Shift-Tab that no control of the window took, for the document's window to
    // step through its calls as it does with its own Tab.
    void tabKeyUnhandled(bool forward);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
