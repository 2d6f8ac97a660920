#pragma once
// QZPastedCalls: a list of calls on the clipboard, under the type
// "application/x-org.sonvexa.callObject3". `callData` holds the calls in the calls file's form (an
// XML property list whose root is an array of call dictionaries); a payload that is not such an
// array, or holds an entry that is no call or a value that is not a finite float, reads as no
// object. Main thread for the clipboard functions; encode/decode on any thread.

#include "calls/CallMeasurements.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QClipboard;
class QMimeData;

class QZPastedCalls {
public:
    static QString pasteboardType(); // "application/x-org.sonvexa.callObject3"

    // The stored form of `calls`.
    static QZPastedCalls fromCalls(const std::vector<CallMeasurements>& calls);
    static std::optional<QZPastedCalls> decode(const QByteArray& bytes);

    QByteArray callData;
    // The calls of callData, in list order.
    std::vector<CallMeasurements> calls() const;

    std::unique_ptr<QMimeData> mimeData() const;
    static std::optional<QZPastedCalls> fromMimeData(const QMimeData* data);
    bool writeToClipboard(QClipboard* clipboard) const;
    static std::optional<QZPastedCalls> readFromClipboard(const QClipboard* clipboard);
};
