#pragma once
// Numbers the call windows show to the user: written the way the user's locale writes them (its
// decimal separator, no grouping), "---" for a value that is no number. Files keep their own
// notation and never go through here. Any thread.

#include <QString>

namespace inspectnumbers {

// `value` with exactly `fractionDigits` fraction digits in the default locale (QLocale()).
QString shownNumber(double value, int fractionDigits);

} // namespace inspectnumbers
