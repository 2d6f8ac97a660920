#include "calls/FloatText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace floattext {

QString shortest(float v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    QString text = QString::fromLatin1(buf, int(res.ptr - buf));
    if (std::isfinite(v) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString plain(double v, int significant, const QLocale& locale)
{
    if (!std::isfinite(v) || v == 0.0)
        return locale.toString(v, 'g', significant);
    // Digits before the decimal point (0 or less below 1); the rest of the digits come after it.
    const int whole = int(std::floor(std::log10(std::fabs(v)))) + 1;
    // Past 17 decimals a double has no digits left to show.
    const int decimals = std::clamp(significant - whole, 0, 17);
    QString text = locale.toString(v, 'f', decimals);
    const QString point = locale.decimalPoint();
    if (decimals > 0 && text.contains(point)) {
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == QLatin1Char('0'))
            --end;
        if (text.mid(0, end).endsWith(point))
            end -= point.size();
        text.truncate(end);
    }
    return text;
}

} // namespace floattext
