#include "calls/QZPastedCalls.h"

#include "calls/CallsFile.h"
#include "calls/ClipboardPayload.h"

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

std::optional<QZPastedCalls> QZPastedCalls::decode(const QByteArray& bytes)
{
    const auto contents = callsfile::decode(bytes);
    if (!contents || contents->skippedEntries > 0)
        return std::nullopt;
    // A value beyond the float range reads as infinite and could not be written back readably.
    for (const CallMeasurements& call : contents->calls)
        for (float v : call.callData)
            if (!std::isfinite(v))
                return std::nullopt;
    QZPastedCalls pasted;
    pasted.callData = bytes;
    return pasted;
}

std::vector<CallMeasurements> QZPastedCalls::calls() const
{
    auto contents = callsfile::decode(callData);
    return contents ? std::move(contents->calls) : std::vector<CallMeasurements> {};
}

std::unique_ptr<QMimeData> QZPastedCalls::mimeData() const
{
    return clipboardpayload::mimeData(pasteboardType(), callData);
}

std::optional<QZPastedCalls> QZPastedCalls::fromMimeData(const QMimeData* data)
{
    const auto bytes = clipboardpayload::bytes(data, pasteboardType());
    return bytes ? decode(*bytes) : std::nullopt;
}

bool QZPastedCalls::writeToClipboard(QClipboard* clipboard) const
{
    return clipboardpayload::write(clipboard, pasteboardType(), callData);
}

std::optional<QZPastedCalls> QZPastedCalls::readFromClipboard(const QClipboard* clipboard)
{
    const auto bytes = clipboardpayload::read(clipboard, pasteboardType());
    return bytes ? decode(*bytes) : std::nullopt;
}
