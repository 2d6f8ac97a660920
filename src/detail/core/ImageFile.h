#pragma once
// Plot and picture images written as files: encoded in memory first, then written whole through the
// atomic-write helper, so that a failed save leaves any old file as it was. Any thread.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace imagefile {
// `format` "JPG" writes JPEG, anything else PNG. On failure false with a message in `error`; an
// image that cannot be encoded also writes the console line "Error creating sona image!".
bool write(const QString& path, const QImage& image, const QByteArray& format, QString* error = nullptr);
} // namespace imagefile
