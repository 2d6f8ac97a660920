#pragma once
// The bytes of a settings file (a property list whose root is a dictionary) read key by key: a
// value that cannot be read (nested too deeply, a malformed number or date) is skipped and named,
// and every other key is kept. Any thread.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace settingsfile {

struct ReadResult {
    // The values read.
    QVariantMap values;
    // The keys whose values could not be read, each with the reason.
    std::vector<std::pair<QString, QString>> skipped;
    // Why the file was not read to its end (nothing, or nothing after some key, could be read);
    // empty when it was.
    QString failure;
    // Whether every value of the file is in `values`: writing the values back loses nothing.
    bool whole() const { return skipped.empty() && failure.isEmpty(); }
};

// Reads `bytes`; an empty file is an empty, whole store. A binary list is read whole or not at all.
ReadResult read(const QByteArray& bytes);

} // namespace settingsfile
