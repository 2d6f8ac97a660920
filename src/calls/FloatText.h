#pragma once
// A 32-bit float as the shortest decimal text that reads back as the same float, with ".0" after a
// whole number ("4.0", "0.1", "1e+10", "nan"): the call record's description and the call finder's
// debug lines write their numbers so. Any thread.

#include <QLocale>
#include <QString>

namespace floattext {

QString shortest(float v);

// `v` rounded to `significant` digits and written whole, never with an exponent, without trailing
// zeros after the decimal point, in `locale`: 1033312.5 as "1033312", 12.34567 as "12.3457",
// 0.0000123 as "0.0000123" (6 digits). Not finite: as QLocale writes it ("nan", "inf").
QString plain(double v, int significant, const QLocale& locale = QLocale::c());

} // namespace floattext
