#pragma once
// DocumentBase: the small document framework. A document has a file (path and type name), an edited
// flag, one main window and a registry of child windows that close with it. It knows how to save,
// save as, revert and ask before an edited document is closed; subclasses read and write the file.
//
// Owned by the document controller; main thread only. The main window and the child windows are
// top-level widgets the document deletes when it closes.

#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QZSubWindowController;

class DocumentBase : public QObject {
    Q_OBJECT
public:
    explicit DocumentBase(QObject* parent = nullptr);
    ~DocumentBase() override;

    // --- The file --------------------------------------------------------------------------------
    const QString& filePath() const { return m_filePath; }
    const QString& fileType() const { return m_fileType; }
    void setFile(const QString& path, const QString& typeName);
    // The file name, or "Untitled" for a document without a file.
    QString displayName() const;

    bool isEdited() const { return m_edited; }
    // True counts one change (the document is edited); false marks the state now as the saved one.
    void setEdited(bool edited);
    // The number of changes made so far: a save marks as saved only the state it wrote, so that a
    // change made while it wrote leaves the document edited.
    uint64_t changeCount() const { return m_changeCount; }

    // --- Subclass hooks --------------------------------------------------------------------------
    // Reads the document from `path`; on failure fills `error` with the message for the user.
    virtual bool readFromFile(const QString& path, const QString& typeName, QString* error) = 0;
    // Writes the document to `path` as `typeName`; on failure fills `error`. Must leave an existing
    // file as it was when it fails.
    virtual bool writeToFile(const QString& path, const QString& typeName, QString* error) = 0;
    // Reloads the document from its file without asking; returns whether it did.
    virtual bool revertToSaved() = 0;
    // Makes the main window (once).
    virtual void makeWindowControllers() = 0;
    // The types the document can be written in; the first is the default of Save As.
    virtual QStringList writableTypes() const = 0;

    // --- Windows ---------------------------------------------------------------------------------
    QMainWindow* window() const { return m_window; }
    // Shows the document's window (kept on the screen), brought forward and made active.
    void showWindows();
    // Child windows: registered windows close with the document and are listed under it in the
    // Window menu. A closed child window leaves the registry by itself.
    void addChildWindow(QZSubWindowController* child);
    QList<QZSubWindowController*> childWindows() const;
    // Child windows of registered kinds (ChildWindowRegistry, within `domain`): whether the kind
    // can be shown now, and showing it: an open window of the kind is brought forward, otherwise
    // a new one is made, registered and shown. False when nothing was shown.
    bool canShowRegisteredChild(const QByteArray& domain, const QByteArray& kind) const;
    bool showRegisteredChild(const QByteArray& domain, const QByteArray& kind);
    // The open child window of a registered kind, or null.
    QZSubWindowController* registeredChild(const QByteArray& kind) const;
    // The first registered child window of class T, or null.
    template <typename T> T* childWindow() const
    {
        for (QZSubWindowController* w : childWindows())
            if (auto* t = qobject_cast<T*>(w))
                return t;
        return nullptr;
    }

    // --- Commands --------------------------------------------------------------------------------
    // Save: to the document's file in its type; a document without a file or in a type that cannot
    // be written goes through Save As. Failures are presented; returns whether the sound was saved.
    virtual bool save();
    // Save As: asks for a path and a type, then saves there.
    virtual bool saveAs();
    // Writes to `path` as `typeName` and, on success, makes that the document's file.
    bool saveToFile(const QString& path, const QString& typeName, QString* error);
    // Asks (window-modal) whether to save an edited document: true when it may close (saved or
    // discarded), false on Cancel or a failed save. A subclass with more to lose than its file
    // asks about that too.
    virtual bool shouldClose();
    // Closes the child windows and the main window and ends the document (it is deleted later).
    // Asked while a save or a message of the document waits in its own event loop, the close
    // happens once that returns (the windows those loops stand on must outlive them).
    virtual void close();
    bool isClosing() const { return m_closing; }
    // Whether a close was asked for while the document's own event loop turned, and runs once
    // that has ended.
    bool isClosePending() const { return m_closePending; }
    // Whether a save or a message of the document waits in its own event loop now; idle() follows
    // once the last of them has ended.
    bool isBusy() const { return m_modalDepth > 0; }
    // Whether the document is at work: busy, or (in a subclass) an operation on its contents runs
    // or waits. Quit waits for it (idle follows); menus and commands ask the subclass's own rule.
    virtual bool isWorking() const { return isBusy(); }

signals:
    void editedChanged(bool edited);
    void fileChanged();
    void childWindowsChanged();
    // The document has closed; its controller drops it.
    void closed(DocumentBase* document);
    // The saves and messages that made the document busy have ended (from the event loop, after
    // a close asked for meanwhile).
    void idle();

protected:
    // Installs the main window; the document owns it from here on.
    void setWindow(QMainWindow* window);
    // Shows an error to the user, window-modal on the document window.
    void presentError(const QString& message) const;
    // Tells the user `text` (with `detail` below it) on the document window without waiting for an
    // answer: the window stays usable and work goes on behind it. Nothing without a window.
    void showNotice(bool warning, const QString& title, const QString& text, const QString& detail) const;
    // Runs `question` (a dialog window-modal on the document's window) and gives its answer. The
    // document is busy until it is answered: Quit waits for the answer, and a close asked for
    // meanwhile happens once it has been given.
    bool askModal(const std::function<bool()>& question) const;
    // Asks (window-modal) `question` with Save, Don't Save and Cancel: true when the document may
    // close (Save and `save` succeeded, or Don't Save), false on Cancel or a failed save.
    bool askToSave(const QString& question, const QString& consequence,
        const std::function<bool()>& save) const;
    void updateWindowTitle();
    // Called by writeToFile when it takes the state it writes (a save that waits for other work
    // takes it later than it was asked for); without a call the state when the save began counts.
    void noteWrittenState() { m_writtenChangeCount = m_changeCount; }
    // Emits idle from the event loop once the document is no longer at work.
    void announceIdleWhenDone();
    // Follows isWorking(), to be called wherever it may have changed (the document's own saves
    // and messages call it as they begin and end): while the document works, its main window
    // takes no click (press, release, double click, drag, context menu), whether a sheet covers it
    // or not, since work that runs or waits reads the insert mark and the selection when its turn
    // comes; keys still reach the window's commands. On a change workingChanged() is told, and
    // idle follows once the document is no longer at work.
    void noteWorking();
    virtual void workingChanged(bool /*working*/) { }

private:
    void markSaved(uint64_t changeCount);
    QString m_filePath;
    QString m_fileType;
    bool m_edited = false;
    uint64_t m_changeCount = 0;
    uint64_t m_savedChangeCount = 0;
    uint64_t m_writtenChangeCount = 0;
    bool m_closing = false;
    // Saves and window-modal messages running now, and a close asked for during one of them.
    mutable int m_modalDepth = 0;
    bool m_closePending = false;
    // isWorking() as noteWorking() last found it.
    bool m_shownWorking = false;
    class ModalSection;
    class ClickHold;
    std::unique_ptr<ClickHold> m_clickHold;
    QPointer<QMainWindow> m_window;
    struct Child {
        QObject* object; // the same object, for matching while it is being destroyed
        QZSubWindowController* window;
    };
    QList<Child> m_childWindows;
};
