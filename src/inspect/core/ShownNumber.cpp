/*
 * Formats a number through a local QLocale, so that leaving out group separators does not change
 * the program's default locale.
 */
#include "inspect/core/ShownNumber.h"

#include <QLocale>

#include <cmath>

namespace inspectnumbers {

QString shownNumber(double value, int fractionDigits)
{
    if (!std::isfinite(value))
        return QStringLiteral("---");
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', fractionDigits);
}

} // namespace inspectnumbers
