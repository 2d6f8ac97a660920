#pragma once
// A 32-bit float as the shortest decimal text that reads back as the same float, with ".0" after a
// whole number ("4.0", "0.1", "1e+10", "nan"): the call record's description and the call finder's
// debug lines write their numbers so. Any thread.

#include <QString>

namespace floattext {

QString shortest(float v);

} // namespace floattext
