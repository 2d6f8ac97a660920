#pragma once
// Numbers of the strips' read-outs: printf's "%.nf" (its rounding, no digit grouping) with the
// current locale's decimal separator.

#include <QLocale>
#include <QString>

namespace overviewformat {

inline QString localized(double value, int decimals)
{
    QString text = QString::asprintf("%.*f", decimals, value);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

} // namespace overviewformat
