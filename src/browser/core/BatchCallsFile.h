#pragma once
// The bytes of a batch run's calls file, checked at a fraction of the cost of parsing them again:
// the XML that the property-list writer makes of a list of number dictionaries is walked once and
// every key and number compared with what was meant. Bytes of any other shape (a call with a
// species text) take the general check of callsfile::encode. Either way the bytes are the ones
// callsfile::encode gives, so the document and the batch write the same file. Plain functions; any
// thread.

#include "calls/CallMeasurements.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <vector>

namespace batchcallsfile {

// True when `xml` is an XML property list of exactly `entries` (an array of dictionaries of
// numbers, keys in order), each number reading back as the same double (NaN as NaN).
bool readsBackAs(const QByteArray& xml, const QVariantList& entries);

// callsfile::encode's bytes of `calls`; no bytes (and `error`) when they would not read back.
QByteArray encode(const std::vector<CallMeasurements>& calls, QString* error = nullptr);

} // namespace batchcallsfile
