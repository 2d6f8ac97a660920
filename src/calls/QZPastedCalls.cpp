/*
 * Carries calls through the clipboard as the bytes of a calls file. Incoming bytes, whether from
 * mime data or from the clipboard itself, go through decode(), which checks the whole payload
 * before an object exists. On the way out callData is handed over as it stands, and calls() parses
 * it afresh at each use.
 */
#include "calls/QZPastedCalls.h"

#include "calls/CallsFile.h"
#include "calls/ClipboardPayload.h"

#include <QCoreApplication>
#include <QMimeData>

#include <cmath>

QString QZPastedCalls::pasteboardType()
{
    return QStringLiteral("application/x-org.sonvexa.callObject3");
}

QZPastedCalls QZPastedCalls::fromCalls(const std::vector<CallMeasurements>& calls)
{
    QZPastedCalls pasted;
    pasted.callData = callsfile::encode(calls);
    return pasted;
}

std::optional<QZPastedCalls> QZPastedCalls::decode(const QByteArray& bytes, QString* why)
{
    QString detail;
    const auto contents = callsfile::decode(bytes, nullptr, &detail);
    const auto refuse = [why](const QString& reason) -> std::optional<QZPastedCalls> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!contents)
        return refuse(detail);
    // Decoding can succeed and still have left entries out. Pasting the rest would lose calls
    // silently, so a single skipped entry refuses the whole payload.
    if (contents->skippedEntries > 0)
        return refuse(callsfile::skippedCallsDetail(*contents));
    // A value beyond the float range reads as infinite and could not be written back readably.
    for (size_t i = 0; i < contents->calls.size(); ++i)
        for (float v : contents->calls[i].callData)
            if (!std::isfinite(v))
                return refuse(QCoreApplication::translate(
                    "CallsFile", "entry %1: a value lies beyond the range of numbers a call keeps")
                                  .arg(i + 1));
    // The incoming bytes are kept, not encoded again from the parsed calls, so writing this object
    // back gives the same payload.
    QZPastedCalls pasted;
    pasted.callData = bytes;
    return pasted;
}

QString QZPastedCalls::pasteFailureText(const QString& why)
{
    return callsfile::readErrorText() + QStringLiteral("\n\n")
        + QCoreApplication::translate(
            "CallsFile", "The calls on the clipboard could not be pasted: %1")
              .arg(why);
}

std::vector<CallMeasurements> QZPastedCalls::calls() const
{
    // callData is public and fromCalls() does not go through the checks of decode(), so bytes that
    // do not parse give an empty list here.
    auto contents = callsfile::decode(callData);
    return contents ? std::move(contents->calls) : std::vector<CallMeasurements> {};
}

std::unique_ptr<QMimeData> QZPastedCalls::mimeData() const
{
    return clipboardpayload::mimeData(pasteboardType(), callData);
}

std::optional<QZPastedCalls> QZPastedCalls::fromMimeData(const QMimeData* data, QString* why)
{
    const auto bytes = clipboardpayload::bytes(data, pasteboardType());
    return bytes ? decode(*bytes, why) : std::nullopt;
}

bool QZPastedCalls::writeToClipboard(QClipboard* clipboard) const
{
    return clipboardpayload::write(clipboard, pasteboardType(), callData);
}

std::optional<QZPastedCalls> QZPastedCalls::readFromClipboard(
    const QClipboard* clipboard, QString* why)
{
    const auto bytes = clipboardpayload::read(clipboard, pasteboardType());
    return bytes ? decode(*bytes, why) : std::nullopt;
}
