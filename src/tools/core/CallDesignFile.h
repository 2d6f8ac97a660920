#pragma once
// Call design files (".calldesign"): an XML property list holding an array of arrays of 32-bit
// reals, in design-view points:
//   [start x, start y]
//   one array per control point: [type code, x, y, handles…] (1 linear: no handle; 2 quadratic:
//     h0 x, h0 y; 3 cubic: h0 x, h0 y, h1 x, h1 y)
//   [end x, end y]
//   [amplitude %, envelope pop-up index, time base ms, time-base pop-up index]
// Reading checks the whole file before anything is applied, so a bad file from elsewhere changes
// nothing. Plain functions; any thread.

#include "tools/core/CallDesign.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace calldesignfile {

inline constexpr const char* fileExtension = "calldesign";
inline constexpr const char* proposedName = "batcall";
// Above this many arrays only the time base and the start are applied, as the reader always did.
inline constexpr int maximumArrays = 9999;

// One design in the file's form: the arrays in file order.
using Arrays = std::vector<std::vector<float>>;

// The settings array: amplitude, envelope index, time base and its index (not `overwrite`).
using Settings = CallDesignSettings;

// A design as the file gives it, checked. `complete` false: the file has fewer than 3 or more than
// maximumArrays arrays, and only the start and the time base apply (no end, no points).
struct Design {
    QPointF start;
    std::optional<QPointF> end;
    std::vector<callMarker> points;
    Settings settings;
    bool complete = false;
};

// The arrays of a design, every number a 32-bit float.
Arrays arrays(const QPointF& start, const std::vector<callMarker>& points, const QPointF& end,
    const Settings& settings);
// The XML property-list bytes of the arrays; empty (and `error`) when they cannot be written.
QByteArray encode(const Arrays& arrays, QString* error = nullptr);

// The property-list array of number arrays in `bytes`; none when the bytes are no property list,
// its root is no array, or an element is not an array of numbers.
std::optional<Arrays> decodeArrays(const QByteArray& bytes, QString* error = nullptr);

// Checks the arrays against the layout: every number finite; start, end and settings long enough;
// each control-point array as long as its code needs (an unknown code is skipped whatever its
// length, but needs its code); a time base above 0; pop-up indices inside 0 … count − 1.
// None (and `error`) for anything else.
std::optional<Design> check(
    const Arrays& arrays, int envelopeCount, int timeBaseCount, QString* error = nullptr);

// decodeArrays then check.
std::optional<Design> read(
    const QByteArray& bytes, int envelopeCount, int timeBaseCount, QString* error = nullptr);

} // namespace calldesignfile
