#include "calls/CallsFile.h"

#include "calls/CallIntervals.h"
#include "calls/CallsFileXml.h"
#include "calls/CompanionFilePresenter.h"
#include "calls/FloatText.h"
#include "calls/MeasurementTable.h"
#include "calls/OwnCallsFileWrites.h"
#include "calls/SharedCallValues.h"
#include "sound/AtomicFile.h"
#include "sound/OutsideFile.h"
#include "sound/PlistCodec.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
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

std::optional<int> integralValue(double d)
{
    if (!std::isfinite(d) || std::trunc(d) != d || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(d);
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

namespace {

// A value of a stored dictionary as the reading rule asks for it.
struct Stored {
    const QString* key = nullptr; // the dictionary's own key; null when the key is not there
    std::optional<double> number; // when the value is a number
    const QString* text = nullptr; // when the value is a text
};

// A dictionary decoded from a property list.
class MapLookup {
public:
    explicit MapLookup(const QVariantMap& map)
        : m_map(map)
    {
    }
    Stored find(const QString& key) const
    {
        const auto it = m_map.constFind(key);
        if (it == m_map.cend())
            return {};
        return {&it.key(), numberValue(*it),
            it->typeId() == QMetaType::QString ? static_cast<const QString*>(it->constData())
                                               : nullptr};
    }

private:
    const QVariantMap& m_map;
};

// A dictionary in the writer's spelling, its entries in key order.
class EntriesLookup {
public:
    explicit EntriesLookup(const std::vector<callsfilexml::StoredValue>& entries)
        : m_entries(entries)
    {
    }
    Stored find(const QString& key) const
    {
        const auto it = std::lower_bound(m_entries.cbegin(), m_entries.cend(), key,
            [](const callsfilexml::StoredValue& e, const QString& k) { return e.key < k; });
        if (it == m_entries.cend() || it->key != key)
            return {};
        if (it->isText)
            return {&it->key, std::nullopt, &it->text};
        return {&it->key, it->number, nullptr};
    }

private:
    const std::vector<callsfilexml::StoredValue>& m_entries;
};

// The keys of the first curve points, made once: every call of a file asks for them.
const QString& curveKey(bool time, int n, QString& made)
{
    static const auto keys = [] {
        std::array<std::vector<QString>, 2> table;
        for (int i = 1; i <= 256; ++i) {
            table[0].push_back(CallMeasurements::freqKey(i));
            table[1].push_back(CallMeasurements::timeKey(i));
        }
        return table;
    }();
    if (n <= int(keys[time].size()))
        return keys[time][size_t(n - 1)];
    made = time ? CallMeasurements::timeKey(n) : CallMeasurements::freqKey(n);
    return made;
}

// The reading rule (see fromFileDictionary) on a dictionary of either kind.
template <typename Lookup>
std::optional<CallMeasurements> callOf(
    const Lookup& dict, QString* why, std::optional<int64_t> soundSamples)
{
    const auto refuse = [why](const QString& reason) -> std::optional<CallMeasurements> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    CallMeasurements::Values callData;
    // Every named value but "IPI", which the call finder derives and a file does not bring back.
    for (const CallValueInfo& info : callValueTable()) {
        if (info.value == CallValue::IPI)
            continue;
        const QString& k = callValueKey(info.value);
        const Stored found = dict.find(k);
        if (!found.key)
            continue;
        const std::optional<double> v = found.number;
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
        QString madeTime;
        QString madeFreq;
        const QString& timeKey = curveKey(true, n, madeTime);
        const Stored time = dict.find(timeKey);
        if (!time.key)
            break;
        const QString& freqKey = curveKey(false, n, madeFreq);
        const Stored freq = dict.find(freqKey);
        if (!time.number || !freq.number)
            return refuse(QCoreApplication::translate(
                "CallsFile", "its curve point %1 lacks a number under “%2” or “%3”")
                              .arg(n)
                              .arg(timeKey, freqKey));
        // The dictionary's own keys: a reader that shares them among its dictionaries spares
        // every call's curve a text of its own per point.
        callData.insert(*time.key, float(*time.number));
        callData.insert(*freq.key, float(*freq.number));
    }

    const std::optional<double> prob = dict.find(QStringLiteral("DiscrProb")).number;
    const Stored speciesValue = dict.find(QStringLiteral("DiscrSpecies"));
    const QString species = speciesValue.text ? *speciesValue.text : QString();
    const Stored callValue = dict.find(QStringLiteral("Call"));
    const auto number = callValue.number ? integralValue(*callValue.number) : std::nullopt;
    if (!number)
        return refuse(
            QCoreApplication::translate("CallsFile", "its “Call” is missing or no whole number"));

    return CallMeasurements(
        std::move(callData), *number, species, prob ? float(*prob) : 0.0f, 0.0f, std::nullopt);
}

} // namespace

std::optional<CallMeasurements> fromFileDictionary(
    const QVariant& entry, QString* why, std::optional<int64_t> soundSamples)
{
    if (entry.typeId() != QMetaType::QVariantMap) {
        if (why)
            *why = QCoreApplication::translate("CallsFile", "it is no dictionary");
        return std::nullopt;
    }
    const QVariantMap dict = entry.toMap();
    return callOf(MapLookup(dict), why, soundSamples);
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

namespace {

Contents finish(Contents contents)
{
    if (contents.skippedEntries > 0)
        qWarning().noquote() << "Calls file:" << contents.skippedEntries
                             << "entries are no call and were skipped";
    return contents;
}

// How a read treats the calls it finds: kept, or only counted (with a flag that stops it).
struct Keeping {
    bool calls = true;
    const std::atomic<bool>* cancelled = nullptr;
};

// The calls of the list that `device` holds from where it stands to its end; its entries are read
// one by one, each let go once it is a call, so that the calls take the place of their
// dictionaries instead of adding to them.

std::optional<Contents> decodeDevice(QIODevice& device, QString* error, QString* detail,
    std::optional<int64_t> soundSamples, const std::function<void(CallMeasurements&)>& each = {},
    Keeping keeping = {})
{
    const auto refuse = [error, detail](const QString& reason) -> std::optional<Contents> {
        qWarning().noquote() << "Calls file:" << reason;
        if (error)
            *error = readErrorText();
        if (detail)
            *detail = reason;
        return std::nullopt;
    };
    const qint64 start = device.pos();
    if (device.size() - start > plistcodec::kMaxStreamedBytes)
        return refuse(QCoreApplication::translate("CallsFile", "The file is too large"));
    Contents contents;
    // The calls may cost what the list's values may: a call takes more memory than the few shared
    // bytes that can stand for it.
    const int64_t allowed = plistcodec::streamedBytesAllowed(device.size() - start);
    int64_t spent = 0;
    int entry = 0;
    QString stop;
    // No room is set aside by the number of entries: most entries of a hostile list are no call.
    const auto keep = [&](std::optional<CallMeasurements> call, const QString& why) {
        ++entry;
        if (keeping.cancelled && keeping.cancelled->load()) {
            stop = QCoreApplication::translate("CallsFile", "The read was stopped");
            return false;
        }
        if (call) {
            // The record (twice: the list grows by doubling) and its map of values.
            spent += 2 * int64_t(sizeof(CallMeasurements)) + 2 * plistcodec::kBlockCost
                + int64_t(call->callData.size()) * plistcodec::kEntryCost;
            if (spent > allowed) {
                stop = QCoreApplication::translate(
                    "CallsFile", "The calls would take more than %1 bytes in memory")
                           .arg(allowed);
                return false;
            }
            if (each)
                each(*call);
            if (keeping.calls)
                contents.calls.push_back(std::move(*call));
            return true;
        }
        ++contents.skippedEntries;
        // A few reasons tell the user enough; a file of thousands of bad entries needs no list.
        if (contents.skippedReasons.size() < kSkippedReasonsKept)
            contents.skippedReasons
                << QCoreApplication::translate("CallsFile", "entry %1: %2").arg(entry).arg(why);
        return true;
    };
    // Only the reasons kept are worded: a list of a million entries that are no call costs no
    // million texts.
    const auto wantWhy = [&] { return contents.skippedReasons.size() < kSkippedReasonsKept; };
    // The files this program writes are read straight from their bytes.
    const callsfilexml::Reading quick
        = callsfilexml::readEntries(device, [&](const std::vector<callsfilexml::StoredValue>& e) {
              QString why;
              return keep(callOf(EntriesLookup(e), wantWhy() ? &why : nullptr, soundSamples), why);
          });
    if (quick == callsfilexml::Reading::Stopped)
        return refuse(stop);
    if (quick == callsfilexml::Reading::Read)
        return finish(std::move(contents));
    // Another writer's spelling: the general reader reads it again from the start.
    contents = Contents();
    spent = 0;
    entry = 0;
    if (!device.seek(start))
        return refuse(device.errorString());
    const auto take = [&](QVariant element, QString* stopped) {
        QString why;
        auto call = fromFileDictionary(element, wantWhy() ? &why : nullptr, soundSamples);
        element = QVariant();
        if (keep(std::move(call), why))
            return true;
        *stopped = stop;
        return false;
    };
    QString reason;
    const auto root = plistcodec::decodeElements(device, take, &reason);
    if (!root)
        return refuse(reason);
    if (root->typeId() != QMetaType::QVariantList)
        return refuse(QCoreApplication::translate(
            "CallsFile", "The property list holds no list of calls (its root is no array)"));
    return finish(std::move(contents));
}

} // namespace

std::optional<Contents> decode(
    const QByteArray& bytes, QString* error, QString* detail, std::optional<int64_t> soundSamples)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeDevice(buffer, error, detail, soundSamples);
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

static_assert(kMostFileBytes == plistcodec::kMaxStreamedBytes);

QString refusalBeforeReading(const QString& path, qint64 mostBytes)
{
    return outsidefile::refusalBeforeReading(path, mostBytes);
}

bool openForReading(QFile& file, QString* reason, qint64 mostBytes)
{
    return outsidefile::openForReading(file, reason, mostBytes);
}

namespace {

std::optional<Contents> readFile(const QString& path, QString* error, QString* detail,
    const std::function<void(CallMeasurements&)>& each, Keeping keeping = {})
{
    QFile file(path);
    QString reason;
    if (!openForReading(file, &reason)) {
        qWarning().noquote() << "Calls file:" << path << reason;
        if (error)
            *error = readErrorText();
        if (detail)
            *detail = reason;
        return std::nullopt;
    }
    // Read from the file a block at a time: a calls file of a long night runs to hundreds of
    // megabytes, and is never held whole.
    auto contents = decodeDevice(file, error, detail, std::nullopt, each, keeping);
    // Readers that show no message of their own (the reference library) leave the file's name here.
    if (!contents)
        qWarning().noquote() << "Calls file not read:" << path;
    return contents;
}

} // namespace

std::optional<Contents> read(const QString& path, QString* error, QString* detail)
{
    return readFile(path, error, detail, {});
}

std::optional<bool> reads(const QString& path, const std::atomic<bool>* cancelled)
{
    const bool read = readFile(path, nullptr, nullptr, {}, Keeping {false, cancelled}).has_value();
    if (cancelled && cancelled->load())
        return std::nullopt;
    return read;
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
    return readForCallsDocument(path, {}, error, detail);
}

std::optional<Contents> readForCallsDocument(const QString& path,
    const std::function<void(CallMeasurements&)>& each, QString* error, QString* detail)
{
    auto contents = readFile(path, error, detail, each);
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
