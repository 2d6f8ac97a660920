// The program: a Qt application whose documents are the sound files given on the command line.

#include <QApplication>

#include <clocale>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sonvexa"));
    QApplication::setOrganizationName(QStringLiteral("Sonvexa"));
    // Property-list reals and our number formatting expect the C numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    return QApplication::exec();
}
