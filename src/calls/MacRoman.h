#pragma once
// Text in the Mac OS Roman character set, the encoding of the measurement tables that the
// identification software reads. Our own table of the 256 byte values, both ways. Any thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace macroman {

// The text as Mac OS Roman bytes. No value when a character has no Mac OS Roman form; `error` then
// names the first such character.
std::optional<QByteArray> encode(const QString& text, QString* error = nullptr);

// The text with every character that has no Mac OS Roman form replaced by `replacement` (which
// must have one); a surrogate pair counts as one character.
QString representable(const QString& text, QChar replacement);

// Mac OS Roman bytes as text. Every byte value has a character, so there is always a value.
std::optional<QString> decode(const QByteArray& bytes);

} // namespace macroman
