/*
 * Carries a list of call measurements over the clipboard as encoded bytes under its own MIME type.
 * The object keeps only the bytes: calls are encoded once on the way in and decoded again at each
 * request. Bytes from the clipboard pass through decode, which takes them whole or not at all.
 */
#include "tools/core/QZPastedCalls.h"

#include "calls/CallsFile.h"

#include <QClipboard>
#include <QMimeData>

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
    // One skipped entry refuses the whole list, so a paste cannot quietly lose calls.
    if (!contents || contents->skippedEntries > 0)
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
    auto data = std::make_unique<QMimeData>();
    data->setData(pasteboardType(), callData);
    return data;
}

std::optional<QZPastedCalls> QZPastedCalls::fromMimeData(const QMimeData* data)
{
    if (!data || !data->hasFormat(pasteboardType()))
        return std::nullopt;
    return decode(data->data(pasteboardType()));
}

bool QZPastedCalls::writeToClipboard(QClipboard* clipboard) const
{
    if (!clipboard)
        return false;
    clipboard->clear();
    // The clipboard takes ownership of the mime data, hence the release.
    clipboard->setMimeData(mimeData().release());
    // Setting returns no result, so success is judged by reading the type back.
    const QMimeData* now = clipboard->mimeData();
    return now && now->hasFormat(pasteboardType());
}

std::optional<QZPastedCalls> QZPastedCalls::readFromClipboard(const QClipboard* clipboard)
{
    return clipboard ? fromMimeData(clipboard->mimeData()) : std::nullopt;
}
