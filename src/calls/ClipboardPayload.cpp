/*
 * Wraps bytes in mime data under one type and moves them to and from the clipboard; a null
 * clipboard gives false or no value.
 */
#include "calls/ClipboardPayload.h"

#include <QClipboard>
#include <QMimeData>

namespace clipboardpayload {

std::unique_ptr<QMimeData> mimeData(const QString& type, const QByteArray& bytes)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(type, bytes);
    return data;
}

std::optional<QByteArray> bytes(const QMimeData* data, const QString& type)
{
    // data() gives empty bytes for a missing type too, so this test keeps "absent" apart from
    // "present but empty".
    if (!data || !data->hasFormat(type))
        return std::nullopt;
    return data->data(type);
}

bool write(QClipboard* clipboard, const QString& type, const QByteArray& bytes)
{
    if (!clipboard)
        return false;
    clipboard->clear();
    // The clipboard takes ownership of the mime data, hence release().
    clipboard->setMimeData(mimeData(type, bytes).release());
    const QMimeData* now = clipboard->mimeData();
    return now && now->hasFormat(type);
}

std::optional<QByteArray> read(const QClipboard* clipboard, const QString& type)
{
    return clipboard ? bytes(clipboard->mimeData(), type) : std::nullopt;
}

} // namespace clipboardpayload
