#pragma once
// Numbers as the shortest decimal text that reads back as the same value: whole values keep ".0"
// ("2.0"), very small or very large ones take an exponent ("1e-05"). Any thread.

#include <QString>

#include <charconv>
#include <cmath>

namespace shortesttext {

template <typename T> QString of(T v)
{
    char buffer[64];
    auto text
        = [&](std::to_chars_result r) { return QString::fromLatin1(buffer, int(r.ptr - buffer)); };
    if (!std::isfinite(v))
        return text(std::to_chars(buffer, buffer + sizeof buffer, v));
    const T a = std::fabs(v);
    if (v != 0 && (a < T(1e-4) || a >= T(1e16)))
        return text(
            std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific));
    QString fixed
        = text(std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed));
    if (!fixed.contains(QLatin1Char('.')))
        fixed += QStringLiteral(".0");
    return fixed;
}

} // namespace shortesttext
