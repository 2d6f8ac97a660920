// The program: a Qt application whose documents are the sound files given on the command line.

#include "app/AppDelegate.h"
#include "app/AppViews.h"
#include "app/core/CommandLine.h"
#include "audio/AudioActions.h"
#include "browser/BrowserActions.h"
#include "classify/ClassifyActions.h"
#include "detail/DetailActions.h"
#include "inspect/InspectActions.h"
#include "sound/AtomicFile.h"
#include "sound/SettingsStore.h"
#include "tools/ToolActions.h"

#include <QApplication>
#include <QFileInfo>

#include <clocale>
#include <cstdio>

int main(int argc, char* argv[])
{
    // A save past the file-size limit (ulimit -f) must fail with a message, not end the program.
    atomicfile::ignoreFileSizeLimitSignal();
    // Qt takes its own options (-platform, -style, …) out of the arguments here.
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments();
    const QString program = arguments.isEmpty() ? QStringLiteral("sonvexa")
                                                : QFileInfo(arguments.takeFirst()).fileName();
    const commandline::Parsed command = commandline::parse(arguments);
    if (command.action == commandline::Parsed::Action::Help) {
        std::fputs(qPrintable(commandline::usage(program) + QLatin1Char('\n')), stdout);
        return 0;
    }
    if (command.action == commandline::Parsed::Action::Refuse) {
        std::fputs(qPrintable(QStringLiteral("%1: unknown option \"%2\"\n%3\n")
                                  .arg(program, command.refused, commandline::usage(program))),
            stderr);
        return commandline::kUsageStatus;
    }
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
    delegate.applicationDidFinishLaunching(command.files);
    return QApplication::exec();
}
