#pragma once
// Shared set-up of the fuzz targets: a QCoreApplication (some readers use Qt's event-free services)
// and the C numeric locale, made once per process.

#include <QByteArray>
#include <QCoreApplication>

#include <clocale>
#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

inline void initOnce()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        std::setlocale(LC_NUMERIC, "C");
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzzsupport
