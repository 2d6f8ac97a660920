#pragma once
// ProgressController: the small window with a spinning indicator and a message that a document
// shows as a sheet (window-modal, no title bar) while a longer command runs. The caller creates it,
// shows it and closes it when the work is done. Main thread.
//
// A cancellable sheet also has a Cancel button, and it leaves the window it covers a way out: the
// window's close button and the keys of its Close and Quit commands still reach the window (whose
// owner cancels the work first), and so do the keys of its other commands, which wait their turn
// or say why not; every other click and key to the window is held back. A
// blocking sheet passes the key of the Quit command on to the window, which quits once the work
// is done. A work sheet is a cancellable sheet without the Cancel button, for work that the
// window's commands queue behind.
//
// The window system's close of the sheet itself (its close button, Alt+F4) is the user's Cancel on
// a cancellable sheet, which stays until its owner has ended the work; any other sheet ignores it.
// The program's own close (finish, close) ends the sheet.
//
// A sheet lies over the window it belongs to, below its menu bar: it is placed there whenever it
// is shown, once more when the window system has shown it, again when that window moves or
// changes size, and before and after it grows by its line for waiting commands.

#include <QDialog>
#include <QKeySequence>
#include <QList>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

class ProgressController : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Blocking, Cancellable, Work };
    // A 300 × 50 sheet on `parent` with `message`; a cancellable one is 380 wide, for its button.
    explicit ProgressController(
        QWidget* parent, const QString& message = QString(), Kind kind = Kind::Blocking);
    ~ProgressController() override;

    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    // The Cancel button of a cancellable sheet, or null.
    QPushButton* cancelButton() const { return m_cancelButton; }
    QString message() const;

    // Closes the sheet and gives the keyboard back to the window it covered.
    void finish();
    // The number of commands that wait behind the work of this sheet, said under its message
    // (nothing for none); the text as shown, empty for none.
    void setWaitingCount(int count);
    QString waitingText() const;
    // Keys of the covered window's commands that wait their turn behind this work: pressed on the
    // sheet, each is handed on through keyPassed instead of being lost.
    void passKeys(QList<QKeySequence> keys) { m_passedKeys = std::move(keys); }
signals:
    void keyPassed(const QKeySequence& key);
    // Esc, Cancel or the window system's close of a cancellable sheet asks the owner to cancel its
    // work; the sheet stays until the owner finishes it, so that it never vanishes while the work
    // goes on.
    void cancelRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether `event` is a key of the covered window's Close or Quit command.
    static bool endsWindow(const QKeyEvent& event);
    static bool isQuit(const QKeyEvent& event);
    // Runs the command of `window` whose shortcut is the key of `event`; false when there is none.
    static bool forwardToWindow(QWidget* window, const QKeyEvent& event);
    void placeOverOwner();

    QProgressBar* m_progressIndicator = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_waiting = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPointer<QWidget> m_covered; // the window a cancellable sheet holds input back from
    QPointer<QWidget> m_owner; // the window the sheet stands on
    QList<QKeySequence> m_passedKeys;
    bool m_passesCommands = false; // cancellable and work sheets
    bool m_finished = false; // finish() was called since the sheet was last shown
};
