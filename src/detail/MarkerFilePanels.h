#pragma once
// The panels of the marker list files of the detail windows: the save panel starts in the
// document's folder with its base name; a failed write or read is shown to the user with the
// reason. Window-modal, return at once. Main thread.

#include <QString>

#include <functional>

class QWidget;

namespace markerfilepanels {
// Gets the chosen path; false with a message on failure.
using Action = std::function<bool(const QString& path, QString* error)>;
void save(QWidget* parent, const QString& documentPath, Action write);
void load(QWidget* parent, Action read);
// The message of a failed read, for a read that ends after `load`'s action returned.
void showLoadFailure(QWidget* parent, const QString& error);
} // namespace markerfilepanels
