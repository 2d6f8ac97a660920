// sonvexa_trainingset: writes the synthetic training set of the classifier models (a developer
// program, not installed). See scripts/train-models.

#include "classify/trainingset/TrainingSetGenerator.h"

#include <QCoreApplication>
#include <QTextStream>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setlocale(LC_NUMERIC, "C");
    QTextStream out(stdout), err(stderr);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return trainingset::run(arguments, out, err);
}
