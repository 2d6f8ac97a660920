#pragma once
// The calls file's bytes written straight from the call records, and a reader made for exactly
// those bytes that checks them against the calls, at a fraction of the cost of building property-
// list values, writing them through the general writer and parsing the result again. It takes calls
// of the usual shape: keys that are plain names (letters and digits) and a species text of
// printable ASCII without XML markup characters. The bytes are those of the general writer
// (plistcodec::encode of callsfile::fileDictionary's entries). Plain functions; any thread.

#include "calls/CallMeasurements.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace callsfilexml {

// The XML property list of `calls`, checked by readsBackAs. No value when a call has another
// shape, or (a fault of this writer) the bytes would not read back: the general writer decides.
std::optional<QByteArray> encode(const std::vector<CallMeasurements>& calls);

// True when `xml` is an XML property list of exactly the stored dictionaries of `calls`, in order,
// keys in order, each number reading back as the same double (NaN as NaN) and each text the same.
// Whitespace between tags is not significant.
bool readsBackAs(const QByteArray& xml, const std::vector<CallMeasurements>& calls);

// One entry of a stored dictionary as the writer spells it: a plain key and a real or a plain text.
struct StoredValue {
    QString key;
    double number = 0;
    QString text;
    bool isText = false;
};

enum class Reading {
    Read, // every entry was handed on
    OtherSpelling, // the bytes are not spelled as the writer spells them
    Stopped, // the receiver of the entries stopped the read
};

// Reads a calls file spelled exactly as encode spells it from `device`, a block at a time, and
// hands each dictionary's entries to `entry`, in key order (keys that recur are one shared text).
// Far quicker than building property-list values; OtherSpelling as soon as the bytes are spelled
// otherwise (another writer's file: the general reader then reads it from the start; some entries
// may have been handed on already). Stopped as soon as `entry` returns false.
Reading readEntries(
    QIODevice& device, const std::function<bool(const std::vector<StoredValue>&)>& entry);

} // namespace callsfilexml
