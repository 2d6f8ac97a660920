/*
 * Installs the handler that shows the folder browser. Registering builds no window; the handler
 * does so when the command first runs, and later runs only show the same window again.
 */
#include "browser/BrowserActions.h"

#include "app/DocumentActions.h"
#include "app/SoundDocController.h"
#include "browser/BrowseFolder.h"

#include <QCoreApplication>
#include <QPointer>

namespace browseractions {

void registerBrowserActions()
{
    documentactions::setAppHandler(documentactions::AppCommand::ShowFileBrowser, [] {
        // Kept for the program's life (a child of the application object), made on first use.
        static QPointer<BrowseFolder> browser;
        if (!browser) {
            browser = new BrowseFolder();
            // Closing must not delete the window, or the QPointer would turn null and the next
            // command would build a new browser.
            browser->setAttribute(Qt::WA_DeleteOnClose, false);
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, browser.data(),
                &QObject::deleteLater);
            QObject::connect(browser.data(), &BrowseFolder::openRecordings, browser.data(),
                [](const QStringList& paths) {
                    // Without a shared controller the request is dropped.
                    if (SoundDocController* controller = SoundDocController::shared())
                        controller->openDocuments(paths);
                });
        }
        browser->showFileBrowser();
    });
}

} // namespace browseractions
