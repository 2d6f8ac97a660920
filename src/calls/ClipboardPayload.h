#pragma once
// The clipboard side the clipboard objects share: bytes under one private type. Main thread.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QClipboard;
class QMimeData;

namespace clipboardpayload {

// Mime data holding exactly `bytes` under `type`.
std::unique_ptr<QMimeData> mimeData(const QString& type, const QByteArray& bytes);
// The bytes under `type`, or none (no data, or no data of that type).
std::optional<QByteArray> bytes(const QMimeData* data, const QString& type);
// Replaces the clipboard's contents; false when the clipboard does not hold them afterwards.
bool write(QClipboard* clipboard, const QString& type, const QByteArray& bytes);
std::optional<QByteArray> read(const QClipboard* clipboard, const QString& type);

} // namespace clipboardpayload
