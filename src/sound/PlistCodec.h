#pragma once
// Property lists (XML and binary) to and from QVariant: written through libplist, read by readers
// of our own that count what the values cost as they make them.
//
// Types: bool ↔ <true/>/<false/>, integers ↔ <integer>, float/double ↔ <real>, QString ↔ <string>,
// QByteArray ↔ <data>, QVariantList ↔ <array>, QVariantMap ↔ <dict>, QDateTime ↔ <date>.
// Thread-safe: writing pins the C numeric locale for the calling thread only.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>

namespace plistcodec {

enum class Format { Xml, Binary };

// Limits that keep a hostile file from exhausting the stack or memory. A list decoded whole has at
// most kMaxInputBytes; an XML list read element by element (decodeElements) has at most
// kMaxStreamedBytes: it is never held whole, and the calls files this program writes (some 5.5 KB
// a call of 35 curve points) reach hundreds of megabytes for a night of calls. 4 GiB hold some
// 780 000 such calls (five hours at a call every 23 ms), which take some 6 GiB of memory to hold.
constexpr qsizetype kMaxInputBytes = 256 * 1024 * 1024;
constexpr qint64 kMaxStreamedBytes = qint64(4) * 1024 * 1024 * 1024;
constexpr int kMaxDepth = 64;
// What a decoded list may cost in memory: every value is counted at what decode spends on it
// (kValueCost for the value itself, kEntryCost for a dictionary entry with its key, kBlockCost for
// each block of the heap behind a container, a text or a data value, plus the bytes of text, two a
// character, and of data). A value that several others refer to in a binary list is counted each
// time it is reached, as decode builds it again there and every reader takes it apart again. A list
// may cost kDecodedBytesPerFileByte times its own size, at least kMinDecodedBytes (no ordinary
// small file comes near it); decoded whole, at most kMaxDecodedBytes, as all of it is held at once.
// Read element by element, the same multiple of the file bounds what its elements cost one after
// the other (and so the time the read takes), while only one element is held at a time. What a
// real list costs: an XML calls file some four times its size, a binary list whose writer shared
// equal keys and numbers some twelve.
constexpr int64_t kDecodedBytesPerFileByte = 16;
constexpr int64_t kMinDecodedBytes = 16 * 1024 * 1024;
constexpr int64_t kMaxDecodedBytes = kDecodedBytesPerFileByte / 2 * kMaxInputBytes;
constexpr int64_t kValueCost = 32;
constexpr int64_t kEntryCost = 112;
constexpr int64_t kBlockCost = 32;
// The bytes of memory a list of `fileBytes` bytes may cost when decoded whole.
int64_t decodedBytesAllowed(qsizetype fileBytes);
// What the elements of an XML list of `fileBytes` bytes read one by one may cost together: the
// same multiple of the file, up to kDecodedBytesPerFileByte × kMaxStreamedBytes.
int64_t streamedBytesAllowed(qint64 fileBytes);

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

// Parses an XML or binary property list. No value (and `error`) when the bytes are not one, are
// larger than kMaxInputBytes, nest deeper than kMaxDepth, contain themselves (binary), declare
// entities (XML: an entity a few bytes long may stand for megabytes of text), or would cost more
// memory than decodedBytesAllowed(bytes.size()). The cost is counted as values are made, so a list
// is refused before it has cost more than its bound; a refused or accepted list takes time in
// proportion to that bound.
std::optional<QVariant> decode(const QByteArray& bytes, QString* error = nullptr);

// Where decodeElements hands each element of a root array, as soon as it is read. False stops the
// read, with the reason in `error`.
using ElementSink = std::function<bool(QVariant element, QString* error)>;

// Reads the list that `device` holds from where it stands to its end, as decode does, except that
// the elements of a root array go to `element` one by one and are not kept: the root then comes
// back as an empty array; any other root comes back whole. An XML list is read from the device a
// block at a time and may have up to kMaxStreamedBytes, its elements costing together at most
// streamedBytesAllowed; a binary list is read whole and bounded as decode bounds it. The device
// must know its size (a file or a buffer).
std::optional<QVariant> decodeElements(
    QIODevice& device, const ElementSink& element, QString* error = nullptr);

} // namespace plistcodec
