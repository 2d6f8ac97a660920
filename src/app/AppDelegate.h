#pragma once
// AppDelegate: the application's launch order and the objects it has once: the document controller,
// the preferences window and the start window. At launch it writes the first-launch settings, opens
// the files named on the command line (no untitled document otherwise) and shows the start window
// while no document is open; once its first window is up, it says which settings could not be
// read. Quitting closes every document through its close prompt.
// One instance, made by main(); main thread.

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

class DocumentBase;
class PreferencesWindow;
class SettingsStore;
class SoundDocController;
class StartWindow;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(SettingsStore& store, QObject* parent = nullptr);
    ~AppDelegate() override;

    static AppDelegate* shared();

    // Makes the document controller.
    void applicationWillFinishLaunching();
    // Writes the first-launch settings, opens `files`, shows the start window when none opened.
    void applicationDidFinishLaunching(const QStringList& files);

    SoundDocController* docController() const { return m_docController.get(); }
    PreferencesWindow* prefsWindow();
    StartWindow* startWindow() const { return m_startWindow.get(); }

    void showPrefs();
    // Opens the user manual ("ManualAddress", else the program's own) in the desktop's browser; a
    // message says why when the address is not secure or no browser could be started.
    void showMyHelp();
    static QString defaultManualAddress();
    // Closes every document (each may ask); when none refused, the event loop ends with status 0
    // on its next turn. False when a document stayed open (or a Quit is already asking). While a
    // document is being saved (or shows a message of its own), the quit waits for it and then
    // goes on; false then too.
    bool terminate();
    bool isQuitting() const { return m_quitting; }

private:
    void updateStartWindow();
    // Tells the user, once, which settings the settings file did not give (they are at their
    // defaults) and where the file as it was is kept. Without a modal wait.
    void tellUnreadSettings();
    // Goes on with a quit that waited for a busy document.
    void resumeQuit();
    // Brings the window of `document` to the front, with the question it asks above it: the user
    // sees what a quit waits for.
    static void bringToFront(DocumentBase& document);

    SettingsStore& m_store;
    std::unique_ptr<SoundDocController> m_docController;
    std::unique_ptr<PreferencesWindow> m_prefsWindow;
    std::unique_ptr<StartWindow> m_startWindow;
    bool m_terminating = false; // closing the documents, which may ask
    bool m_quitting = false; // every document closed; the event loop ends
    QList<QMetaObject::Connection> m_quitWaits; // a quit waits for a busy document while set
};
