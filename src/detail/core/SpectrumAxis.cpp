/*
 * Turns the top frequency and the size of the plot into positions for ticks, grid lines and
 * harmonics, and a cursor position into text. Ticks and grid lines take their density from the
 * same whole-kHz figure but their positions from the unrounded maximum, so both stay aligned with
 * the curve. Unusable input gives an empty list or "---".
 */
#include "detail/core/SpectrumAxis.h"

#include <QLocale>

#include <cmath>

namespace spectrumaxis {

namespace {
// The result bounds the tick loops: NaN, infinity and anything below 1 give 0, which callers take
// as no ticks, and the cap at 1000000 keeps the conversion to int in range.
int wholeKHz(double maxFrequency)
{
    if (!std::isfinite(maxFrequency) || maxFrequency < 1.0)
        return 0;
    return maxFrequency > 1e6 ? 1000000 : int(maxFrequency);
}
} // namespace

std::vector<FrequencyTick> frequencyTicks(double maxFrequency, double width)
{
    const int u = wholeKHz(maxFrequency);
    std::vector<FrequencyTick> ticks;
    if (u < 1 || !(width > 0))
        return ticks;
    // Divided by the unrounded maximum: 22.05 kHz over 441 points gives 20 points per kHz, with u
    // = 22 and the last tick at 21.5 kHz, x = 430.
    const double p = width / maxFrequency;
    if (u < 24) {
        // i counts half kHz, so i = 3 is a short tick at 1.5 kHz whose label, 1, is cut by the
        // integer division; labels are exact on long ticks.
        for (int i = 1; i <= 2 * u - 1; ++i)
            ticks.push_back({i / 2.0 * p, i % 2 == 0, i / 2});
    } else if (u < 96) {
        for (int i = 1; i <= u - 1; ++i)
            ticks.push_back({i * p, i % 2 == 0, i});
    } else {
        // The last multiple is left out: u = 125 gives i up to 24, so ticks from 5 to 120 kHz.
        for (int i = 1; i <= u / 5 - 1; ++i)
            ticks.push_back({5.0 * i * p, i % 2 == 0, 5 * i});
    }
    return ticks;
}

std::vector<double> gridLines(double maxFrequency, double width)
{
    const int u = wholeKHz(maxFrequency);
    std::vector<double> lines;
    if (u < 1 || !(width > 0))
        return lines;
    const double g = width / maxFrequency;
    if (u < 24) {
        for (int i = 1; i <= 4 * u - 1; ++i)
            lines.push_back(i * 0.25 * g);
    } else {
        const int step = u < 96 ? 1 : 5;
        for (int i = 1; i <= u / step - 1; ++i)
            lines.push_back(double(i * step) * g);
    }
    return lines;
}

std::vector<LevelTick> levelTicks(double height)
{
    std::vector<LevelTick> ticks;
    // For a height of 192, q is 2: the lowest tick lies at y = 12 with label −90, the highest at
    // 180 with −6.
    const double q = height / 96.0;
    for (int w = 6; w <= 90; w += 6)
        ticks.push_back({w * q, -(96 - w)});
    return ticks;
}

std::vector<double> harmonics(double x, double frameX, double width)
{
    std::vector<double> lines;
    // The lower bound also lets the loop end, since multiples of 0 would never reach the limit.
    // The negated test catches NaN too.
    if (!(x >= 10.0) || !std::isfinite(x))
        return lines;
    for (int k = 2; k * x < frameX + width; ++k)
        lines.push_back(k * x);
    return lines;
}

int fractionDigits(double maxFrequency)
{
    return std::isfinite(maxFrequency) && std::trunc(maxFrequency) < 49 ? 2 : 1;
}

QString plainNumber(double value, int digits)
{
    if (!std::isfinite(value))
        return QStringLiteral("---");
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', digits);
    const QString point = locale.decimalPoint();
    // Zeros are cut only behind a decimal point, so "100" stays whole while "12.50" becomes "12.5"
    // and "12.00" becomes "12".
    if (digits > 0 && text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    // A small negative value such as -0.04 rounds to "-0.0" and has been cut to "-0" by now.
    if (text == QStringLiteral("-0"))
        text = QStringLiteral("0");
    return text;
}

QString cursorText(double x, double y, double width, double height, double maxFrequency)
{
    const int digits = fractionDigits(maxFrequency);
    // NAN stands for a layer without extent and comes out as "---".
    const float f = width > 0 ? float(x / width * maxFrequency) : NAN;
    const float l = height > 0 ? float((1.0 - y / height) * -96.0) : NAN;
    return plainNumber(f, digits) + QStringLiteral(" kHz / ") + plainNumber(l, digits)
        + QStringLiteral(" dBV");
}

} // namespace spectrumaxis
