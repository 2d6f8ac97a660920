#pragma once
// Colours stored in the settings as data: a binary property list of the dictionary
// {"red", "green", "blue", "alpha"} with components from 0 to 1.

#include <QByteArray>
#include <QColor>

#include <optional>

namespace colorarchive {
QByteArray archive(const QColor& color);
// No value when the data is not such an archive.
std::optional<QColor> unarchive(const QByteArray& data);

// The platform colours the first-launch settings name.
QColor systemRed();
QColor systemOrange();
} // namespace colorarchive
