#pragma once
// QZPastedCalls: a list of calls on the clipboard, under the type
// "application/x-org.sonvexa.callObject3". `callData` holds the calls in the calls file's form (an
// XML property list whose root is an array of call dictionaries); a payload that is not such an
// array, or holds an entry that is no call or a value that is not a finite float, reads as no
// object, and `why` then says why. Main thread for the clipboard functions; encode/decode on any
// thread.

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
    static std::optional<QZPastedCalls> decode(const QByteArray& bytes, QString* why = nullptr);
    // What the user reads when calls on the clipboard cannot be pasted: "Error reading qzCalls
    // file", then the reason.
    static QString pasteFailureText(const QString& why);

    QByteArray callData;
    // The calls of callData, in list order.
    std::vector<CallMeasurements> calls() const;

    std::unique_ptr<QMimeData> mimeData() const;
    // No object and an empty `why` when there are no calls of this type at all.
    static std::optional<QZPastedCalls> fromMimeData(const QMimeData* data, QString* why = nullptr);
    bool writeToClipboard(QClipboard* clipboard) const;
    static std::optional<QZPastedCalls> readFromClipboard(
        const QClipboard* clipboard, QString* why = nullptr);
};
