#pragma once
// Points stored as text in the settings, in the form "{x, y}". Any thread.

#include <QPointF>
#include <QString>

#include <optional>

namespace pointstring {
QString fromPoint(const QPointF& p);
// Reads "{x, y}" (spaces optional); none for text of another form or non-finite numbers.
std::optional<QPointF> toPoint(const QString& text);
} // namespace pointstring
