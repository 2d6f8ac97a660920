/*
 * Sorts the arguments into files, a request for help or a refusal in one pass, and words the usage
 * line.
 */
#include "app/core/CommandLine.h"

#include <QCoreApplication>

namespace commandline {

Parsed parse(const QStringList& arguments)
{
    Parsed parsed;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // After "--" even "--help" is a file name; before it, a lone "-" is refused.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-'))) {
            parsed.files << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // The first word that is no option of ours ends the reading: nothing is opened.
        if (argument != QLatin1String("--help"))
            return {Parsed::Action::Refuse, {}, argument};
        parsed.action = Parsed::Action::Help;
    }
    // Help wins over files on either side of it, but an unknown option after it still refuses.
    if (parsed.action == Parsed::Action::Help)
        parsed.files.clear();
    return parsed;
}

QString usage(const QString& program)
{
    return QCoreApplication::translate(
        "CommandLine", "Usage: %1 [--help] [Qt options] [--] [sound file ...]")
        .arg(program);
}

} // namespace commandline
