// The program: a Qt application whose documents are the sound files given on the command line.

#include "app/AppDelegate.h"
#include "app/AppViews.h"
#include "audio/AudioActions.h"
#include "browser/BrowserActions.h"
#include "classify/ClassifyActions.h"
#include "detail/DetailActions.h"
#include "inspect/InspectActions.h"
#include "sound/AtomicFile.h"
#include "sound/SettingsStore.h"
#include "tools/ToolActions.h"

#include <QApplication>

#include <clocale>

int main(int argc, char* argv[])
{
    // A save past the file-size limit (ulimit -f) must fail with a message, not end the program.
    atomicfile::ignoreFileSizeLimitSignal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sonvexa"));
    QApplication::setOrganizationName(QStringLiteral("Sonvexa"));
    QApplication::setDesktopFileName(QStringLiteral("sonvexa"));
    // Property-list reals and our number formatting expect the C numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    // The start window stands in while no document is open; the delegate decides when to quit.
    QApplication::setQuitOnLastWindowClosed(false);

    // Higher subsystems add their commands to the windows' menus before the first window opens.
    appviews::registerAppViews();
    soundtools::registerToolActions();
    browseractions::registerBrowserActions();
    detailactions::registerDetailActions();
    audioactions::registerAudioActions();
    inspectactions::registerInspectActions();
    classifyactions::registerClassifyActions();

    AppDelegate delegate(SettingsStore::standard());
    delegate.applicationWillFinishLaunching();
    QStringList files = QApplication::arguments();
    files.removeFirst();
    delegate.applicationDidFinishLaunching(files);
    return QApplication::exec();
}
