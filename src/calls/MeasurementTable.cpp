#include "calls/MeasurementTable.h"

#include "calls/MacRoman.h"
#include "sound/AtomicFile.h"
#include "sound/Checked.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace measurementtable {
namespace {

constexpr qsizetype kMaxTableBytes = 256 * 1024 * 1024;

const char* const kBaseColumns[] = {"Datei", "Art", "Ruf", "Dur", "Sfreq", "Efreq", "Stime", "NMod",
    "FMod", "FRmin", "Rmin", "tRmin", "Rlastms", "Flastms"};
const char* const kExtendedColumns[]
    = {"Fknee", "Alphaknee", "Rknee", "ptknee", "Fmk", "Alphamk", "Rmk", "ptmk", "Fmed", "Fmidt",
        "Fmidf", "tmidf", "ptmidf", "PFmidt", "Rmidt", "Rmed", "Rges", "Dfm", "Dqcf", "Typ"};

QStringList xColumns()
{
    QStringList names;
    for (int k = 10; k <= 59; ++k)
        names << QStringLiteral("X%1").arg(k);
    for (int k = 60; k <= 148; k += 2)
        names << QStringLiteral("X%1").arg(k);
    return names;
}

// Text cells must not carry the separators of the format, or every later column would shift.
QString textCell(QString text)
{
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)
            || c == QChar(0x85) || c == u'\v' || c == u'\f')
            c = u' ';
    }
    return text;
}

// Adds one to the decimal number in `digits` (no sign, no point), growing it on a carry out.
void incrementDigits(std::string& digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

class RowBuilder {
public:
    explicit RowBuilder(QString separator)
        : m_separator(std::move(separator))
    {
    }
    void text(const QString& s) { m_cells << s; }
    void number(std::optional<float> v)
    {
        m_cells << (v ? formatNumber(*v, m_separator) : QString());
    }
    void empty() { m_cells << QString(); }
    QString line() const { return m_cells.join(u'\t'); }

private:
    QString m_separator;
    QStringList m_cells;
};

std::optional<float> lookup(const CallMeasurements::Values& values, const char* key)
{
    const auto it = values.constFind(QString::fromLatin1(key));
    if (it == values.cend())
        return std::nullopt;
    return *it;
}

std::optional<float> divided(std::optional<float> numerator, double denominator)
{
    if (!numerator || denominator == 0.0 || !std::isfinite(denominator))
        return std::nullopt;
    return float(double(*numerator) / denominator);
}

void appendExtended(RowBuilder& row, CallMeasurements& call)
{
    const auto& curve = call.measurements();
    const double curveCount = curve ? double(curve->size()) : 0.0;

    // Knee and myotis cells: all four empty when the bend frequency is absent.
    const auto bend = [&](std::optional<float> freq, std::optional<float> alpha,
                          std::optional<float> r, std::optional<float> pos) {
        if (!freq) {
            for (int i = 0; i < 4; ++i)
                row.empty();
            return;
        }
        row.number(freq);
        row.number(alpha);
        row.number(r);
        row.number(divided(pos, curveCount));
    };
    bend(call.kneeFreq, call.kneeAlpha, call.kneeR, call.kneePos);
    bend(call.myoFreq, call.myoAlpha, call.myoR, call.myoPos);

    row.number(call.medianFreq);
    row.number(call.middleFreq);
    const auto fmidf = call.Fmidf();
    const auto tmidf = call.tmidf();
    row.number(fmidf);
    row.number(tmidf);
    row.number(divided(tmidf, double(call.value(CallValue::Size))));
    std::optional<float> pfmidt;
    if (curve && !curve->empty() && call.middleFreq) {
        const auto [lo, hi] = std::minmax_element(curve->begin(), curve->end());
        // A flat curve has no position between its ends: the cell stays empty rather than NaN.
        pfmidt = divided(*call.middleFreq - *lo, double(*hi) - double(*lo));
    }
    row.number(pfmidt);
    row.number(call.middleSlope());
    row.number(call.medSteig());
    row.number(call.avgSteig());
    row.number(call.dfm);
    row.number(call.dqcf);

    std::optional<float> typ;
    if (call.dqcf && call.dfm) {
        if (*call.dqcf >= 1 && *call.dfm >= 1)
            typ = 2;
        else if (*call.dqcf >= 1)
            typ = 1;
        else if (*call.dfm >= 1)
            typ = 3;
    }
    if (!typ && call.callType)
        typ = float(*call.callType);
    row.number(typ);
}

QString rowFor(CallMeasurements call, size_t position, bool extended, const QString& fileName,
    const QString& separator)
{
    RowBuilder row(separator);
    row.text(fileName);
    row.text(textCell(call.species));
    // The position, not the call's own number: a sound document keeps the numbers of deleted calls'
    // neighbours, while a calls document numbers by position, and both read rows back by position.
    row.text(QString::number(position + 1));
    row.number(call.get(CallValue::Size));
    row.number(call.get(CallValue::SFreq));
    row.number(call.get(CallValue::EFreq));
    row.number(call.get(CallValue::Start));
    const CallMeasurements::Values& ident = *call.identData;
    for (const char* key : {"NMod", "FMod", "FRmin", "Rmin", "tRmin", "Rlastms", "Flastms"})
        row.number(lookup(ident, key));
    if (extended)
        appendExtended(row, call);
    static const QStringList xs = xColumns();
    for (const QString& x : xs) {
        const auto it = ident.constFind(x);
        if (it == ident.cend())
            row.text(QStringLiteral("0"));
        else
            row.number(*it);
    }
    return row.line();
}

// Splits at every newline character, each one ending a line; empty lines are dropped.
QStringList nonEmptyLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        if (end > start)
            lines << text.mid(start, end - start);
        start = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)
            flush(i);
    }
    flush(text.size());
    return lines;
}

std::optional<int64_t> wholeNumber(std::optional<float> v)
{
    if (!v || !std::isfinite(*v) || std::trunc(*v) != *v)
        return std::nullopt;
    return sonvexa::checkedInt<int64_t>(*v);
}

// The call each row belongs to. Every row names its call by "Ruf" when all rows have distinct
// whole numbers there; otherwise the k-th row goes to the k-th call. A table whose numbers cannot
// all be positions (one lies beyond the last call) but are all numbers the calls carry was written
// from the calls' own numbers, as tables once were: its rows go to the call of that number.
std::vector<std::optional<size_t>> rowTargets(
    const std::vector<std::optional<int64_t>>& rufs, const std::vector<CallMeasurements>& calls)
{
    std::vector<std::optional<size_t>> target(rufs.size());
    QSet<int64_t> seen;
    bool named = true;
    bool beyond = false;
    for (const auto& ruf : rufs) {
        if (!ruf || seen.contains(*ruf)) {
            named = false;
            break;
        }
        seen.insert(*ruf);
        beyond = beyond || *ruf > int64_t(calls.size());
    }
    if (!named) {
        for (size_t r = 0; r < rufs.size() && r < calls.size(); ++r)
            target[r] = r;
        return target;
    }
    if (beyond) {
        QHash<int64_t, size_t> byNumber;
        for (size_t i = 0; i < calls.size(); ++i)
            byNumber.insert(calls[i].callNumber, i);
        const bool distinct = byNumber.size() == qsizetype(calls.size());
        const bool allKnown = std::all_of(rufs.begin(), rufs.end(),
            [&](const std::optional<int64_t>& ruf) { return byNumber.contains(*ruf); });
        if (distinct && allKnown) {
            for (size_t r = 0; r < rufs.size(); ++r)
                target[r] = byNumber.value(*rufs[r]);
            return target;
        }
    }
    for (size_t r = 0; r < rufs.size(); ++r) {
        if (*rufs[r] >= 1 && *rufs[r] <= int64_t(calls.size()))
            target[r] = size_t(*rufs[r] - 1);
    }
    return target;
}

} // namespace

QStringList columnNames(bool extended)
{
    QStringList names;
    for (const char* c : kBaseColumns)
        names << QString::fromLatin1(c);
    if (extended) {
        for (const char* c : kExtendedColumns)
            names << QString::fromLatin1(c);
    }
    names << xColumns();
    return names;
}

QString headerLine(bool extended)
{
    return columnNames(extended).join(u'\t');
}

QString decimalSeparatorForSetting(int settingValue)
{
    switch (settingValue) {
    case 1:
        return QStringLiteral(",");
    case 2:
        return QStringLiteral(".");
    default:
        return QLocale().decimalPoint();
    }
}

QString formatNumber(float value, const QString& decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("+∞") : QStringLiteral("-∞");

    // Round the shortest decimal form of the value (as a number formatter sees it) half to even at
    // seven fraction digits.
    char buffer[512];
    const auto result
        = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.erase(0, 1);
    const size_t point = text.find('.');
    std::string integer = point == std::string::npos ? text : text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    if (fraction.size() > 7) {
        const char next = fraction[7];
        const bool beyondHalf = fraction.find_first_not_of('0', 8) != std::string::npos;
        const bool odd = (fraction[6] - '0') % 2 == 1;
        const bool up = next > '5' || (next == '5' && (beyondHalf || odd));
        fraction.resize(7);
        if (up) {
            std::string digits = integer + fraction;
            incrementDigits(digits);
            integer = digits.substr(0, digits.size() - 7);
            fraction = digits.substr(digits.size() - 7);
        }
    }
    while (fraction.size() > 1 && fraction.back() == '0')
        fraction.pop_back();
    if (fraction.empty())
        fraction = "0";
    if (integer.empty())
        integer = "0";
    return (negative ? QStringLiteral("-") : QString()) + QString::fromStdString(integer)
        + decimalSeparator + QString::fromStdString(fraction);
}

std::optional<float> parseNumber(const QString& cell)
{
    QString s = cell.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    if (s == QStringLiteral("NaN"))
        return std::nanf("");
    if (s == QStringLiteral("+∞") || s == QStringLiteral("∞"))
        return std::numeric_limits<float>::infinity();
    if (s == QStringLiteral("-∞"))
        return -std::numeric_limits<float>::infinity();
    // The writer never groups digits, so a lone comma is the decimal separator of a comma table.
    if (s.count(u',') == 1 && !s.contains(u'.'))
        s.replace(u',', u'.');
    bool ok = false;
    double v = QLocale::c().toDouble(s, &ok);
    if (!ok)
        v = QLocale().toDouble(cell.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return float(v);
}

QString measurementTableText(const std::vector<CallMeasurements>& calls, bool extended,
    const QString& sourcePath, const QString& decimalSeparator)
{
    QString text = headerLine(extended);
    // A recording's name may hold characters the table's encoding lacks; the table is still
    // written, with those characters replaced.
    const QString fileName
        = macroman::representable(textCell(QFileInfo(sourcePath).fileName()), u'_');
    for (size_t i = 0; i < calls.size(); ++i) {
        if (!calls[i].identData)
            continue;
        text += u'\n';
        // Each row works on its own copy: the curve values are computed and cached on first use.
        text += rowFor(calls[i], i, extended, fileName, decimalSeparator);
    }
    return text;
}

bool writeMeasurementTable(const std::vector<CallMeasurements>& calls, bool extended,
    const QString& targetPath, const QString& sourcePath, const QString& decimalSeparator,
    QString* error)
{
    QString reason;
    const auto bytes = macroman::encode(
        measurementTableText(calls, extended, sourcePath, decimalSeparator), &reason);
    if (!bytes || !atomicfile::write(targetPath, *bytes, &reason)) {
        qInfo().noquote() << "Error occured " + reason;
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

QString writeFailureText(const QString& path, const QString& reason)
{
    return QCoreApplication::translate(
        "MeasurementTable", "The measurement table “%1” could not be saved: %2")
        .arg(QFileInfo(path).fileName(), reason);
}

int readMeasurementTable(const QString& path, std::vector<CallMeasurements>& callMeasures)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTableBytes)
        return 0;
    return readMeasurementTableBytes(file.readAll(), callMeasures);
}

int readMeasurementTableBytes(const QByteArray& bytes, std::vector<CallMeasurements>& callMeasures)
{
    if (bytes.size() > kMaxTableBytes)
        return 0;
    const auto text = macroman::decode(bytes);
    if (!text)
        return 0;
    const QStringList lines = nonEmptyLines(*text);
    if (lines.size() < 2)
        return 0;

    const QStringList header = lines.front().split(u'\t');
    const qsizetype rufColumn = header.lastIndexOf(QStringLiteral("Ruf"));
    std::vector<CallMeasurements::Values> rows;
    std::vector<std::optional<int64_t>> rufs;
    rows.reserve(size_t(lines.size() - 1));
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QStringList fields = lines.at(n).split(u'\t');
        CallMeasurements::Values row;
        const qsizetype count = std::min(fields.size(), header.size());
        for (qsizetype j = 0; j < count; ++j)
            row.insert(header.at(j), parseNumber(fields.at(j)).value_or(0.0f));
        rows.push_back(std::move(row));
        rufs.push_back(rufColumn >= 0 && rufColumn < fields.size()
                ? wholeNumber(parseNumber(fields.at(rufColumn)))
                : std::nullopt);
    }

    // "Ruf" is the call's position in the list, counted from 1: rows are written only for calls
    // with parameters, so a row's own position need not be its call's.
    const std::vector<std::optional<size_t>> target = rowTargets(rufs, callMeasures);
    QSet<size_t> filled;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!target[r])
            continue;
        callMeasures[*target[r]].identData = std::move(rows[r]);
        filled.insert(*target[r]);
    }
    return int(filled.size());
}

} // namespace measurementtable
