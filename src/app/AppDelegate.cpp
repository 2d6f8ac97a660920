#include "app/AppDelegate.h"

#include "app/MainMenu.h"
#include "app/PreferencesWindow.h"
#include "framework/ApplicationMenus.h"
#include "framework/WindowPlacement.h"
#include "app/SoundDocController.h"
#include "app/SoundDocument.h"
#include "app/StartWindow.h"
#include "app/core/FirstLaunchSettings.h"
#include "calls/ReferenceArchive.h"
#include "calls/ReferenceLibrary.h"
#include "calls/ui/ReferenceDownloader.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {
AppDelegate* g_shared = nullptr;
}

AppDelegate::AppDelegate(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    if (!g_shared)
        g_shared = this;
    applicationmenus::setInstaller(&MainMenu::installApplicationItems);
    applicationmenus::setQuitHandler([] {
        if (AppDelegate* shell = AppDelegate::shared())
            shell->terminate();
    });
}

AppDelegate::~AppDelegate()
{
    m_docController.reset();
    if (g_shared == this)
        g_shared = nullptr;
}

AppDelegate* AppDelegate::shared()
{
    return g_shared;
}

void AppDelegate::applicationWillFinishLaunching()
{
    if (!m_docController)
        m_docController = std::make_unique<SoundDocController>();
}

void AppDelegate::applicationDidFinishLaunching(const QStringList& files)
{
    applicationWillFinishLaunching();
    firstlaunch::writeFirstLaunchSettings(m_store);
    // A reference download killed while it expanded leaves its staging folder beside the library.
    if (const auto library = ReferenceLibrary::standard())
        referencearchive::removeStaleStaging(library->libraryFolder());

    m_startWindow = std::make_unique<StartWindow>();
    connect(m_startWindow.get(), &StartWindow::closeRequested, this, [this]() { terminate(); });
    connect(m_docController.get(), &SoundDocController::documentsChanged, this,
        &AppDelegate::updateStartWindow);

    m_docController->openDocuments(files);
    updateStartWindow();
    // After the first window (the start window or a document's) is up.
    QTimer::singleShot(0, this, &AppDelegate::tellUnreadSettings);
}

void AppDelegate::tellUnreadSettings()
{
    const auto unread = m_store.takeUnread();
    if (!unread)
        return;
    QWidget* parent = QApplication::activeWindow();
    if (!parent && m_startWindow && m_startWindow->isVisible())
        parent = m_startWindow.get();
    for (SoundDocument* document : m_docController->documents())
        if (!parent && document->window())
            parent = document->window();
    const QString text = unread->nothingRead
        ? tr("The settings could not be read. Every setting was reset to its default.")
        : tr("Some settings could not be read and were reset to their defaults.");
    QStringList details;
    if (!unread->refusal.isEmpty())
        details << tr("The settings file “%1” was not opened: %2. Changed settings are kept "
                      "until Sonvexa quits.")
                       .arg(QDir::toNativeSeparators(m_store.filePath()), unread->refusal);
    if (!unread->keys.isEmpty()) {
        // A long list, or a hostile file's long keys, must not make the message larger than a
        // screen.
        constexpr qsizetype kNamedKeys = 20;
        constexpr qsizetype kKeyLength = 60;
        QStringList named;
        for (const QString& key : unread->keys.first(std::min(unread->keys.size(), kNamedKeys)))
            named << tr("“%1”").arg(
                key.size() > kKeyLength ? key.left(kKeyLength - 1) + u'…' : key);
        const qsizetype more = unread->keys.size() - named.size();
        details << (more > 0 ? tr("Not read: %1 and %n more.", "", int(more)).arg(named.join(u", "))
                             : tr("Not read: %1.").arg(named.join(u", ")));
    }
    if (!unread->nothingRead && !unread->failure.isEmpty())
        details << tr("Part of the settings file could not be read (%1).").arg(unread->failure);
    if (!unread->copyPath.isEmpty())
        details << tr("The settings file as it was is kept as “%1”.")
                       .arg(QDir::toNativeSeparators(unread->copyPath));
    else if (!unread->copyError.isEmpty())
        details << tr("No copy of the settings file as it was could be kept (%1), so changed "
                      "settings are not saved.")
                       .arg(unread->copyError);
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Sonvexa"), text, QMessageBox::Ok, parent);
    box->setInformativeText(details.join(QStringLiteral("\n\n")));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

PreferencesWindow* AppDelegate::prefsWindow()
{
    if (!m_prefsWindow)
        m_prefsWindow = std::make_unique<PreferencesWindow>(m_store);
    return m_prefsWindow.get();
}

void AppDelegate::showPrefs()
{
    prefsWindow()->showPrefs();
}

QString AppDelegate::defaultManualAddress()
{
    return tr("https://sonvexa.org/manual/");
}

void AppDelegate::showMyHelp()
{
    const QString setting
        = m_store.stringValue(QLatin1String(SettingsKey::ManualAddress)).value_or(QString()).trimmed();
    const QString address = setting.isEmpty() ? defaultManualAddress() : setting;
    QString problem;
    if (const auto url = ReferenceDownloader::checkedUrl(address)) {
        if (!QDesktopServices::openUrl(*url))
            problem = tr("No web browser could be started to show the manual at %1.").arg(url->toString());
    } else {
        problem = tr("The manual's address “%1” is not a secure web address. Enter an address that begins "
                     "with https:// in Preferences ▸ Web.")
                      .arg(address);
    }
    if (problem.isEmpty())
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, tr("The manual could not be opened"),
        tr("The manual could not be opened"), QMessageBox::Ok, QApplication::activeWindow());
    box->setInformativeText(problem);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool AppDelegate::terminate()
{
    // A second Quit while the first one is still asking about a document is the same request.
    if (m_terminating)
        return false;
    // A search ends at Quit as at Close. A save or an edit cannot be cancelled half-way without
    // losing the edits: Quit waits for the work of the document (and for a message it shows),
    // then asks about the documents as it would have then.
    if (m_docController)
        m_docController->cancelSearches();
    if (DocumentBase* busy = m_docController ? m_docController->busyDocument() : nullptr) {
        bringToFront(*busy);
        if (m_quitWaits.isEmpty()) {
            m_quitWaits << connect(busy, &DocumentBase::idle, this, &AppDelegate::resumeQuit,
                               Qt::QueuedConnection)
                        << connect(busy, &QObject::destroyed, this, &AppDelegate::resumeQuit,
                               Qt::QueuedConnection);
        }
        return false;
    }
    m_terminating = true;
    const bool closed = !m_docController || m_docController->closeAllDocuments();
    m_terminating = false;
    if (!closed) {
        updateStartWindow();
        return false;
    }
    m_quitting = true;
    // exit() rather than quit(): quit() first closes every window, and the start window's close
    // asks to quit again, which would never end.
    QTimer::singleShot(0, qApp, []() { QCoreApplication::exit(0); });
    return true;
}

void AppDelegate::bringToFront(DocumentBase& document)
{
    QMainWindow* window = document.window();
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    // The question or sheet the window shows goes above it (the newest, when there are several).
    QWidget* front = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w->isVisible() && w->windowModality() != Qt::NonModal
            && w->parentWidget() && w->parentWidget()->window() == window)
            front = w;
    if (!front)
        return;
    front->raise();
    front->activateWindow();
}

void AppDelegate::resumeQuit()
{
    if (m_quitWaits.isEmpty())
        return;
    for (const QMetaObject::Connection& c : std::as_const(m_quitWaits))
        disconnect(c);
    m_quitWaits.clear();
    terminate();
}

void AppDelegate::updateStartWindow()
{
    // While quitting, the documents closing one by one must not bring the start window back.
    if (!m_startWindow || m_terminating || m_quitting)
        return;
    if (m_docController->hasOpenDocuments())
        m_startWindow->hide();
    else if (m_startWindow->isHidden())
        windowplacement::showOnScreen(m_startWindow.get(), nullptr);
}
