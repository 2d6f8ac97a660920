#pragma once
// The bytes of a settings file (a property list whose root is a dictionary) read key by key: a
// value that cannot be read (nested too deeply, a malformed number or date, an XML error inside it
// such as a raw '&' or an entity that is undefined or expands too far) is skipped and named, and
// every other key is kept. Any thread.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace settingsfile {

struct ReadResult {
    // The values read.
    QVariantMap values;
    // The keys whose values could not be read, each with the reason, in the file's order.
    std::vector<std::pair<QString, QString>> skipped;
    // What else of the file could not be read (nothing at all, a value without a key, the end of
    // the file within the settings, something after them); empty when nothing.
    QString failure;
    // Whether every value of the file is in `values`: writing the values back loses nothing.
    bool whole() const { return skipped.empty() && failure.isEmpty(); }
};

// Reads `bytes`; an empty file is an empty, whole store. A binary list is read whole or not at all.
// Time and memory grow linearly with the size of the file.
ReadResult read(const QByteArray& bytes);

} // namespace settingsfile
