#include "calls/CallsFile.h"

#include "calls/CallIntervals.h"
#include "calls/CallsFileXml.h"
#include "calls/CompanionFilePresenter.h"
#include "calls/FloatText.h"
#include "calls/MeasurementTable.h"
#include "calls/OwnCallsFileWrites.h"
#include "sound/AtomicFile.h"
#include "sound/PlistCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>

#include <cmath>
#include <limits>

namespace callsfile {
namespace {

// A property-list number: integer or real. Booleans and strings are not numbers here.
std::optional<double> numberValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<int> integralValue(const QVariant& v)
{
    const auto d = numberValue(v);
    if (!d || !std::isfinite(*d) || std::trunc(*d) != *d || *d < std::numeric_limits<int>::min()
        || *d > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*d);
}

} // namespace

QString readErrorText()
{
    return QCoreApplication::translate("CallsFile", "Error reading qzCalls file");
}

QString writeErrorText()
{
    return QCoreApplication::translate("CallsFile", "Unkown error saving file");
}

namespace {

// Why a call's place cannot be one in a recording (of `soundSamples` samples, when known); empty
// when it can. Judged on the values as the call keeps them (32-bit floats).
QString impossiblePlace(
    const CallMeasurements::Values& callData, std::optional<int64_t> soundSamples)
{
    const QString startKey = callValueKey(CallValue::Startsample);
    const QString sizeKey = callValueKey(CallValue::Sizesample);
    const auto start = callData.constFind(startKey);
    const auto size = callData.constFind(sizeKey);
    const double most = double(kMostSamples);
    if (size != callData.cend() && !(double(*size) > 0))
        return QCoreApplication::translate(
            "CallsFile", "its “%1” %2 is no positive number of samples")
            .arg(sizeKey, floattext::shortest(*size));
    if (size != callData.cend() && double(*size) > most)
        return QCoreApplication::translate(
            "CallsFile", "its “%1” %2 is more samples than any recording has")
            .arg(sizeKey, floattext::shortest(*size));
    if (start == callData.cend())
        return {};
    const double end = double(*start) + (size != callData.cend() ? double(*size) : 0.0);
    if (double(*start) > most || (double(*start) < 0 && end <= 0))
        return QCoreApplication::translate("CallsFile", "its “%1” %2 lies outside any recording")
            .arg(startKey, floattext::shortest(*start));
    if (soundSamples && double(*start) >= double(*soundSamples))
        return QCoreApplication::translate(
            "CallsFile", "its “%1” %2 lies past the end of the sound (%3 samples)")
            .arg(startKey, floattext::shortest(*start))
            .arg(*soundSamples);
    return {};
}

} // namespace

std::optional<CallMeasurements> fromFileDictionary(
    const QVariant& entry, QString* why, std::optional<int64_t> soundSamples)
{
    const auto refuse = [why](const QString& reason) -> std::optional<CallMeasurements> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (entry.typeId() != QMetaType::QVariantMap)
        return refuse(QCoreApplication::translate("CallsFile", "it is no dictionary"));
    const QVariantMap dict = entry.toMap();

    CallMeasurements::Values callData;
    // Every named value but "IPI", which the call finder derives and a file does not bring back.
    for (const CallValueInfo& info : callValueTable()) {
        if (info.value == CallValue::IPI)
            continue;
        const QString& k = callValueKey(info.value);
        const auto found = dict.constFind(k);
        if (found == dict.cend())
            continue;
        const auto v = numberValue(*found);
        // The call's place in the recording must be a number of samples: an infinite or
        // overflowing position is no place at all, and neither is a text, a date or a list.
        if (info.kind == CallValueInfo::Kind::SampleCount && (!v || !std::isfinite(float(*v))))
            return refuse(QCoreApplication::translate(
                "CallsFile", "its “%1” is no finite number of samples")
                              .arg(k));
        if (v)
            callData.insert(k, float(*v));
    }
    // Selecting such a call would ask the sound for samples that no recording has.
    if (const QString place = impossiblePlace(callData, soundSamples); !place.isEmpty())
        return refuse(place);
    // The curve ends at the first missing Time<n>; a point without a usable Freq<n> spoils the
    // call.
    for (int n = 1;; ++n) {
        const QString timeKey = CallMeasurements::timeKey(n);
        const auto it = dict.constFind(timeKey);
        if (it == dict.cend())
            break;
        const QString freqKey = CallMeasurements::freqKey(n);
        const auto time = numberValue(*it);
        const auto freq = numberValue(dict.value(freqKey));
        if (!time || !freq)
            return refuse(QCoreApplication::translate(
                "CallsFile", "its curve point %1 lacks a number under “%2” or “%3”")
                              .arg(n)
                              .arg(timeKey, freqKey));
        callData.insert(timeKey, float(*time));
        callData.insert(freqKey, float(*freq));
    }

    const auto prob = numberValue(dict.value(QStringLiteral("DiscrProb")));
    const QVariant speciesValue = dict.value(QStringLiteral("DiscrSpecies"));
    const QString species
        = speciesValue.typeId() == QMetaType::QString ? speciesValue.toString() : QString();
    const auto number = integralValue(dict.value(QStringLiteral("Call")));
    if (!number)
        return refuse(
            QCoreApplication::translate("CallsFile", "its “Call” is missing or no whole number"));

    return CallMeasurements(
        std::move(callData), *number, species, prob ? float(*prob) : 0.0f, 0.0f, std::nullopt);
}

QVariantMap fileDictionary(const CallMeasurements& call)
{
    QVariantMap dict = call.fileDictionary();
    // Every number is stored as a real; a float widens to double exactly, so it reads back
    // bit-exact.
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        if (const auto v = numberValue(*it))
            *it = QVariant(*v);
    }
    // Species results are kept so that opening and saving a file does not lose them.
    if (!call.species.isEmpty())
        dict.insert(QStringLiteral("DiscrSpecies"), call.species);
    if (!call.species.isEmpty() || call.speciesProb != 0.0f)
        dict.insert(QStringLiteral("DiscrProb"), double(call.speciesProb));
    return dict;
}

QString readFailureText(const QString& path, const QString& reason)
{
    return QCoreApplication::translate("CallsFile", "The calls file “%1” could not be read: %2")
        .arg(QFileInfo(path).fileName(), reason);
}

QString writeFailureText(const QString& path, const QString& reason)
{
    return QCoreApplication::translate("CallsFile", "The calls file “%1” could not be saved: %2")
        .arg(QFileInfo(path).fileName(), reason);
}

std::optional<Contents> decode(
    const QByteArray& bytes, QString* error, QString* detail, std::optional<int64_t> soundSamples)
{
    const auto refuse = [error, detail](const QString& reason) -> std::optional<Contents> {
        qWarning().noquote() << "Calls file:" << reason;
        if (error)
            *error = readErrorText();
        if (detail)
            *detail = reason;
        return std::nullopt;
    };
    QString reason;
    auto root = plistcodec::decode(bytes, &reason);
    if (!root)
        return refuse(reason);
    if (root->typeId() != QMetaType::QVariantList)
        return refuse(QCoreApplication::translate(
            "CallsFile", "The property list holds no list of calls (its root is no array)"));
    Contents contents;
    // The list is held here alone and each entry is let go once it is read, so that the calls
    // take the place of their dictionaries instead of adding to them. The calls may cost what the
    // list decoded may: a call takes more memory than the few shared bytes that can stand for it.
    QVariantList entries = root->toList();
    root.reset();
    const int64_t allowed = plistcodec::decodedBytesAllowed(bytes.size());
    int64_t spent = 0;
    // No room is set aside by the number of entries: most entries of a hostile list are no call.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QString why;
        // Only the reasons kept are worded: a list of a million entries that are no call costs
        // no million texts.
        const bool keepWhy = contents.skippedReasons.size() < kSkippedReasonsKept;
        auto call = fromFileDictionary(entries.at(i), keepWhy ? &why : nullptr, soundSamples);
        entries[i] = QVariant();
        if (call) {
            // The record (twice: the list grows by doubling) and its map of values.
            spent += 2 * int64_t(sizeof(CallMeasurements)) + 2 * plistcodec::kBlockCost
                + int64_t(call->callData.size()) * plistcodec::kEntryCost;
            if (spent > allowed)
                return refuse(QCoreApplication::translate(
                    "CallsFile", "The calls would take more than %1 bytes in memory")
                                  .arg(allowed));
            contents.calls.push_back(std::move(*call));
            continue;
        }
        ++contents.skippedEntries;
        // A few reasons tell the user enough; a file of thousands of bad entries needs no list.
        if (keepWhy)
            contents.skippedReasons << QCoreApplication::translate("CallsFile", "entry %1: %2")
                                           .arg(i + 1)
                                           .arg(why);
    }
    if (contents.skippedEntries > 0)
        qWarning().noquote() << "Calls file:" << contents.skippedEntries
                             << "entries are no call and were skipped";
    return contents;
}

QString skippedCallsText(const QString& path, int count)
{
    const QString name = QFileInfo(path).fileName();
    if (count == 1)
        return QCoreApplication::translate(
            "CallsFile", "1 call of the calls file “%1” could not be read and was left out.")
            .arg(name);
    return QCoreApplication::translate(
        "CallsFile", "%1 calls of the calls file “%2” could not be read and were left out.")
        .arg(count)
        .arg(name);
}

QString skippedCallsDetail(const Contents& contents)
{
    QString detail = contents.skippedReasons.join(QStringLiteral("\n"));
    if (contents.skippedEntries > int(contents.skippedReasons.size()))
        detail += QStringLiteral("\n…");
    return detail;
}

QString openFailureText(const QString& path, const QString& reason)
{
    return readErrorText() + QStringLiteral("\n\n") + readFailureText(path, reason);
}

std::optional<Contents> read(const QString& path, QString* error, QString* detail)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (!opened || file.size() > plistcodec::kMaxInputBytes) {
        const QString reason = opened
            ? QCoreApplication::translate("CallsFile", "The file is too large")
            : file.errorString();
        qWarning().noquote() << "Calls file:" << path << reason;
        if (error)
            *error = readErrorText();
        if (detail)
            *detail = reason;
        return std::nullopt;
    }
    auto contents = decode(file.readAll(), error, detail);
    // Readers that show no message of their own (the reference library) leave the file's name here.
    if (!contents)
        qWarning().noquote() << "Calls file not read:" << path;
    return contents;
}

QByteArray encode(const std::vector<CallMeasurements>& given, QString* error)
{
    // An "IPI" is written true of the calls as written: a call deleted or moved since the search
    // changed the interval of the call after it.
    const std::optional<std::vector<CallMeasurements>> corrected
        = callintervals::withTrueIntervals(given);
    const std::vector<CallMeasurements>& calls = corrected ? *corrected : given;
    // Calls of the usual shape are written straight and checked by a reader made for those bytes;
    // any other shape (an unusual key, a species text with other characters) takes the general
    // writer and the general reader.
    if (auto bytes = callsfilexml::encode(calls))
        return *bytes;
    QVariantList entries;
    entries.reserve(qsizetype(calls.size()));
    for (const CallMeasurements& call : calls)
        entries.append(fileDictionary(call));
    return plistcodec::encodeVerified(entries, plistcodec::Format::Xml, error);
}

bool write(const QString& path, const std::vector<CallMeasurements>& calls, QString* error,
    QString* detail)
{
    QString reason;
    const QByteArray bytes = encode(calls, &reason);
    if (!bytes.isEmpty())
        owncallsfilewrites::note(path, bytes);
    if (bytes.isEmpty() || !atomicfile::write(path, bytes, &reason)) {
        qWarning().noquote() << "Calls file:" << path << reason;
        if (error)
            *error = writeErrorText();
        if (detail)
            *detail = reason;
        return false;
    }
    return true;
}

void renumberCalls(std::vector<CallMeasurements>& calls)
{
    for (size_t i = 0; i < calls.size(); ++i)
        calls[i].callNumber = int(i) + 1;
}

std::optional<Contents> readForCallsDocument(const QString& path, QString* error, QString* detail)
{
    auto contents = read(path, error, detail);
    if (!contents)
        return std::nullopt;
    // Rows go to calls by position; the stored numbers still count for tables that were written
    // with them, so the table is read before renumbering.
    const QString table = CompanionFilePresenter::companionPath(
        path, QString::fromLatin1(measurementtable::kArdilon2Extension));
    if (QFileInfo(table).isFile())
        measurementtable::readMeasurementTable(table, contents->calls, &contents->tableLeftOut);
    renumberCalls(contents->calls);
    return contents;
}

bool keepTableBesideInStep(const QString& callsPath, const QString& sourcePath,
    const std::vector<CallMeasurements>& calls, const QString& decimalSeparator, QString* error)
{
    const QString table = CompanionFilePresenter::companionPath(
        callsPath, QString::fromLatin1(measurementtable::kArdilon2Extension));
    if (!QFileInfo::exists(table))
        return true;
    QString reason;
    if (measurementtable::writeMeasurementTable(
            calls, true, table, sourcePath, decimalSeparator, &reason))
        return true;
    if (error)
        *error = measurementtable::writeFailureText(table, reason);
    return false;
}

} // namespace callsfile
