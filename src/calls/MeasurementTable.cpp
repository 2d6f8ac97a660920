#include "calls/MeasurementTable.h"

#include "calls/CallsFile.h"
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

// Appends `value` as formatNumber writes it. Works on characters in place: a table holds a hundred
// numbers a row.
void appendNumber(QString& out, float value, const QString& decimalSeparator)
{
    if (std::isnan(value)) {
        out += QStringLiteral("NaN");
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? QStringLiteral("+∞") : QStringLiteral("-∞");
        return;
    }
    // Round the shortest decimal form of the value (as a number formatter sees it) half to even at
    // seven fraction digits.
    char buffer[512];
    const char* end
        = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed)
              .ptr;
    const char* at = buffer;
    const bool negative = at != end && *at == '-';
    if (negative)
        ++at;
    const char* point = std::find(at, end, '.');
    const char* fraction = point == end ? end : point + 1;
    // The integer digits and up to seven fraction digits, behind a '0' that takes a carry out.
    char digits[sizeof buffer + 1];
    char* d = digits;
    *d++ = '0';
    d = std::copy(at, point, d);
    if (d == digits + 1)
        *d++ = '0';
    const qsizetype integerDigits = d - digits;
    const qsizetype fractionDigits = std::min<qsizetype>(end - fraction, 7);
    d = std::copy(fraction, fraction + fractionDigits, d);
    if (end - fraction > 7) {
        const char next = fraction[7];
        const bool beyondHalf = std::any_of(fraction + 8, end, [](char c) { return c != '0'; });
        const bool odd = (fraction[6] - '0') % 2 == 1;
        if (next > '5' || (next == '5' && (beyondHalf || odd))) {
            char* c = d - 1;
            while (*c == '9')
                *c-- = '0';
            ++*c;
        }
    }
    char* fractionEnd = d;
    while (fractionEnd > digits + integerDigits + 1 && fractionEnd[-1] == '0')
        --fractionEnd;
    const char* integer = digits[0] == '0' ? digits + 1 : digits;
    if (negative)
        out += u'-';
    out += QLatin1String(integer, digits + integerDigits);
    out += decimalSeparator;
    if (fractionEnd == digits + integerDigits)
        out += u'0';
    else
        out += QLatin1String(digits + integerDigits, fractionEnd);
}

// A row's cells, joined by tabs as they come.
class RowBuilder {
public:
    explicit RowBuilder(QString separator)
        : m_separator(std::move(separator))
    {
    }
    void text(const QString& s) { next() += s; }
    void number(std::optional<float> v)
    {
        next();
        if (v)
            appendNumber(m_line, *v, m_separator);
    }
    void empty() { next(); }
    QString line() const { return m_line; }

private:
    QString& next()
    {
        if (m_cells++ > 0)
            m_line += u'\t';
        return m_line;
    }
    QString m_separator;
    QString m_line;
    int m_cells = 0;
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

// The call each row belongs to, by its "Ruf": the call's position from 1 when every row has a
// distinct whole number there and all are positions; a table whose numbers cannot all be positions
// (one lies beyond the last call) but are all numbers the calls carry was written from the calls'
// own numbers, as tables once were: its rows go to the call of that number. No value when not
// every row can be matched so: going by row order instead would hand calls other calls' values.
std::optional<std::vector<size_t>> rowTargets(
    const std::vector<std::optional<int64_t>>& rufs, const std::vector<CallMeasurements>& calls)
{
    QSet<int64_t> seen;
    bool positions = true;
    for (const auto& ruf : rufs) {
        if (!ruf || seen.contains(*ruf))
            return std::nullopt;
        seen.insert(*ruf);
        positions = positions && *ruf >= 1 && *ruf <= int64_t(calls.size());
    }
    std::vector<size_t> target(rufs.size());
    if (positions) {
        for (size_t r = 0; r < rufs.size(); ++r)
            target[r] = size_t(*rufs[r] - 1);
        return target;
    }
    QHash<int64_t, size_t> byNumber;
    for (size_t i = 0; i < calls.size(); ++i)
        byNumber.insert(calls[i].callNumber, i);
    if (byNumber.size() != qsizetype(calls.size()))
        return std::nullopt;
    for (size_t r = 0; r < rufs.size(); ++r) {
        const auto it = byNumber.constFind(*rufs[r]);
        if (it == byNumber.cend())
            return std::nullopt;
        target[r] = *it;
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
    QString text;
    appendNumber(text, value, decimalSeparator);
    return text;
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

QString unmatchedTableText(const QString& path)
{
    return QCoreApplication::translate("MeasurementTable",
        "The rows of the measurement table “%1” do not all name calls of this file, so its values "
        "were left out.")
        .arg(QFileInfo(path).fileName());
}

int readMeasurementTable(
    const QString& path, std::vector<CallMeasurements>& callMeasures, QString* unmatched)
{
    // The table beside a calls file is read as the calls file is: a named pipe there would hold
    // the open.
    QFile file(path);
    if (!callsfile::openForReading(file, nullptr, kMaxTableBytes))
        return 0;
    bool leftOut = false;
    const int filled = readMeasurementTableBytes(file.readAll(), callMeasures, &leftOut);
    if (leftOut) {
        qWarning().noquote() << "Measurement table not matched to the calls:" << path;
        if (unmatched)
            *unmatched = unmatchedTableText(path);
    }
    return filled;
}

int readMeasurementTableBytes(
    const QByteArray& bytes, std::vector<CallMeasurements>& callMeasures, bool* unmatched)
{
    if (unmatched)
        *unmatched = false;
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
    const std::optional<std::vector<size_t>> target = rowTargets(rufs, callMeasures);
    if (!target) {
        if (unmatched)
            *unmatched = true;
        return 0;
    }
    QSet<size_t> filled;
    for (size_t r = 0; r < rows.size(); ++r) {
        callMeasures[(*target)[r]].identData = std::move(rows[r]);
        filled.insert((*target)[r]);
    }
    return int(filled.size());
}

} // namespace measurementtable
