#pragma once
// The calls file's bytes written straight from the call records, and a reader made for exactly
// those bytes that checks them against the calls, at a fraction of the cost of building property-
// list values, writing them through the general writer and parsing the result again. It takes calls
// of the usual shape: keys that are plain names (letters and digits) and a species text of
// printable ASCII without XML markup characters. The bytes are those of the general writer
// (plistcodec::encode of callsfile::fileDictionary's entries). Plain functions; any thread.

#include "calls/CallMeasurements.h"

#include <QByteArray>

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

} // namespace callsfilexml
