#pragma once
// Names of an exact length in bytes, for tests of files whose names reach the folder's limit.

#include <QChar>
#include <QString>

namespace longnames {

// A name of exactly `bytes` bytes in UTF-8 that ends in ".wav": `start`, then as many `filler`
// characters as fit, then 'x' up to the length.
inline QString recordingName(const QString& start, QChar filler, int bytes)
{
    const QString suffix = QStringLiteral(".wav");
    const auto length = [&](const QString& name) { return (name + suffix).toUtf8().size(); };
    QString name = start;
    while (length(name + filler) <= bytes)
        name += filler;
    while (length(name) < bytes)
        name += QLatin1Char('x');
    return name + suffix;
}

} // namespace longnames
