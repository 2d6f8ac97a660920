#pragma once
// The program's command line, after Qt has taken its own options (-platform, -style, …): sound
// files to open, `--help`, and `--` before file names that start with a dash. Any other argument
// that starts with a dash is refused, never opened as a file. Plain values, any thread.

#include <QString>
#include <QStringList>

namespace commandline {

struct Parsed {
    enum class Action { Open, Help, Refuse };
    Action action = Action::Open;
    QStringList files; // for Open, in the order given
    QString refused; // for Refuse: the argument that is not an option of the program
};

// Reads `arguments` without the program name.
Parsed parse(const QStringList& arguments);

// The usage line, for `program` (the name it was started as).
QString usage(const QString& program);

// Exit status of a refused command line.
constexpr int kUsageStatus = 2;

} // namespace commandline
