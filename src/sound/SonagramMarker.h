#pragma once
// A user marker of the detail sonagram: a plain value record that the window keeps in an array,
// draws, and saves as a marker file. Its coded fields are stored under the keys of CodingKeys;
// `corners` and `labelLayer` belong to the drawing and are not stored. Any thread.
//
// Stored values are untrusted: `lastFFTSize` in particular is whatever the file held.

#include "sound/MarkerCoding.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// The marker corner that carries the label.
enum class SonagramMarkerAttach : int {
    topLeft = 0,
    topRight = 1,
    bottomRight = 2,
    bottomLeft = 3
};

// No value for a raw value outside 0 … 3.
std::optional<SonagramMarkerAttach> sonagramMarkerAttachFromRaw(int64_t rawValue);

struct SonagramMarker {
    enum class CodingKeys {
        origin,
        sampleFreq,
        labelPosition,
        labelOrientationRight,
        labelAttach,
        comment,
        lastFFTSize,
        lastOverlap
    };
    // The key string of a case; `codingKey` finds a case by its exact string only.
    static QString stringValue(CodingKeys key);
    static std::optional<CodingKeys> codingKey(const QString& string);

    QPointF origin; // starting point as drawn
    QList<QPointF> corners; // outline in view coordinates while shown
    QList<QPointF> sampleFreq; // the points as (sample position, frequency)
    QPointF labelPosition;
    bool labelOrientationRight = false; // the label extends to the right of its anchor
    SonagramMarkerAttach labelAttach = SonagramMarkerAttach::topLeft;
    QString comment;
    MarkerTextLayer labelLayer;
    int lastFFTSize = 0; // FFT size of the sonagram the marker was drawn on
    QString lastOverlap; // overlap popup title of that sonagram, such as "93.75"

    // The label shows `comment`, 9 points wide per character and 24 points high; its origin stays.
    void updateLabelLayer();

    // The keyed container of the coded fields.
    QVariantMap encode() const;
    // Strict: a missing key, a value of another type or a labelAttach outside 0 … 3 fails the whole
    // record (`error` says why). The result has no corners and a fresh, unsized label.
    static std::optional<SonagramMarker> decode(
        const QVariant& container, QString* error = nullptr);
};
