#pragma once
// Property lists (XML and binary) to and from QVariant, through libplist.
//
// Types: bool ↔ <true/>/<false/>, integers ↔ <integer>, float/double ↔ <real>, QString ↔ <string>,
// QByteArray ↔ <data>, QVariantList ↔ <array>, QVariantMap ↔ <dict>, QDateTime ↔ <date>.
// Thread-safe: parsing pins the C numeric locale for the calling thread only.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace plistcodec {

enum class Format { Xml, Binary };

// Limits that keep a hostile file from exhausting the stack or memory.
constexpr qsizetype kMaxInputBytes = 256 * 1024 * 1024;
constexpr int kMaxDepth = 64;
// The most values a binary list may expand to, a value that several others refer to counted each
// time it is reached (dictionary keys included). The largest calls file, 200 000 calls of some 40
// numbers each, expands to 200 000 × (1 + 2 × 40) ≈ 16 million; a fifth more for headroom.
constexpr int64_t kMaxExpandedValues = 20'000'000;
// Writers share equal numbers and texts but never arrays or dictionaries, so a real list expands
// to at most one value per reference it holds. A list may expand to twice its references, or to
// kMinExpansionAllowance values, whichever is more: a small file cannot stand for millions.
constexpr int64_t kMinExpansionAllowance = 65'536;
// The most bytes of text and data (strings, dictionary keys, data values) a binary list may expand
// to, a shared one counted each time it is reached: 16 times the file's size, at least
// kMinExpandedBytes, at most kMaxExpandedBytes. A list that shares nothing holds less than its own
// size; a calls file, whose keys are shared by every call, expands to a few times its size.
constexpr int64_t kExpandedBytesPerFileByte = 16;
constexpr int64_t kMinExpandedBytes = 1024 * 1024;
constexpr int64_t kMaxExpandedBytes = 2 * kMaxInputBytes;

// Serialises `value`; a type that a property list cannot hold gives an empty array and `error`.
QByteArray encode(const QVariant& value, Format format, QString* error = nullptr);

// As encode, then the bytes are parsed again and compared with `value`, so that a file written from
// them always reads back: no bytes (and `error`) when they would not read, or would read as another
// value (a control character in a string, which XML cannot hold; a NUL that cuts a string short).
// Numbers compare by value (NaN equal to NaN), dates to the second.
QByteArray encodeVerified(const QVariant& value, Format format, QString* error = nullptr);

// What encode writes before the root value of an XML list (the declaration lines and the opening
// <plist>) and after it (the closing line), as the writer itself spells them.
const QByteArray& xmlPrologue();
const QByteArray& xmlEpilogue();

// The text of a <real> as encode writes it in an XML list: "nan", "+infinity", "-infinity", "0.0"
// for either zero, otherwise 17 significant digits without trailing zeros ("1234.5",
// "0.10000000149011612", "1e+21"). Writes into `buffer` (kRealTextCapacity characters) and returns
// the end of the text.
inline constexpr int kRealTextCapacity = 32;
char* realText(double v, char* buffer);

// Parses an XML or binary property list. No value (and `error`) when the bytes are not one,
// are larger than kMaxInputBytes, nest deeper than kMaxDepth or (binary) would expand to more
// than kMaxExpandedValues values or twice its references (at least kMinExpansionAllowance), or to
// more bytes of text and data than its size allows (kExpandedBytesPerFileByte). A binary list is
// checked for all of these by a walk of its object table before any library parses it: a list
// nested thousands deep would exhaust the stack, and one that refers to a large value many times
// the memory (the library copies the value at every reference).
std::optional<QVariant> decode(const QByteArray& bytes, QString* error = nullptr);

} // namespace plistcodec
