#pragma once
// A user marker of the spectrum window: a plain value record that the window keeps in an array,
// draws, and saves as a marker file. `corners` and `labelLayer` belong to the drawing and are not
// stored. Any thread.

#include "sound/MarkerCoding.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

struct SpectrumMarker {
    enum class CodingKeys { origin, markerFreq, labelPosition, comment };
    static QString stringValue(CodingKeys key);
    static std::optional<CodingKeys> codingKey(const QString& string);

    QPointF origin; // anchor point as drawn
    QList<QPointF> corners; // outline in view coordinates
    double markerFreq = 0; // the frequency the marker points at
    QPointF labelPosition;
    QString comment;
    MarkerTextLayer labelLayer;

    QVariantMap encode() const;
    // Strict: a missing key or a value of another type fails the whole record.
    static std::optional<SpectrumMarker> decode(
        const QVariant& container, QString* error = nullptr);
};
