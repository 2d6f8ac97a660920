#pragma once
// The save panel of the detail windows' images: PNG or JPG by the chosen filter, written by the
// caller's function; a failed write is shown to the user. Window-modal, returns at once. Main thread.

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

namespace imagesavepanel {
// `write` gets the path and "PNG" or "JPG"; on failure it returns false with a message.
using Writer = std::function<bool(const QString& path, const QByteArray& format, QString* error)>;
void open(QWidget* parent, const QString& title, Writer write);
} // namespace imagesavepanel
