/*
 * Encodes an image in memory and hands the finished bytes to the atomic writer, so an encoding
 * failure returns before the path is touched.
 */
#include "detail/core/ImageFile.h"

#include "sound/AtomicFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QImageWriter>

namespace imagefile {

bool write(const QString& path, const QImage& image, const QByteArray& format, QString* error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named explicitly because a memory buffer has no file extension to derive it
    // from.
    QImageWriter writer(&buffer, format == "JPG" ? QByteArray("jpg") : QByteArray("png"));
    if (image.isNull() || !writer.write(image)) {
        qWarning().noquote() << "Error creating sona image!";
        if (error)
            *error = QCoreApplication::translate("imagefile", "The image could not be made.");
        return false;
    }
    return atomicfile::write(path, bytes, error);
}

} // namespace imagefile
