#pragma once
// Binary property lists of a hostile shape, written byte by byte (no writer makes them): lists
// nested far deeper than any real file, and lists whose root refers to one value so often that a
// reader copying it at every reference runs out of memory. Used by the tests of every property-list
// reader and by the seed-corpus maker.

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace hostileplists {

namespace detail {

inline void putBigEndian(QByteArray& out, uint64_t v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

inline int widthFor(uint64_t v)
{
    return v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x100000000ULL ? 4 : 8;
}

// A container marker with its count (0x0F and an integer object when it does not fit the nibble).
inline void putCount(QByteArray& out, unsigned type, uint64_t n)
{
    if (n < 15) {
        out.append(char(type << 4 | unsigned(n)));
        return;
    }
    out.append(char(type << 4 | 0x0F));
    out.append(char(0x13)); // an 8-byte integer
    putBigEndian(out, n, 8);
}

// Joins the objects (their bytes, in index order; `refWidth` bytes per reference inside them) into
// a "bplist00" file whose root is object 0.
inline QByteArray assemble(const std::vector<QByteArray>& objects, int refWidth)
{
    QByteArray out("bplist00");
    std::vector<uint64_t> offsets;
    offsets.reserve(objects.size());
    for (const QByteArray& o : objects) {
        offsets.push_back(uint64_t(out.size()));
        out.append(o);
    }
    const uint64_t table = uint64_t(out.size());
    const int offsetWidth = widthFor(table);
    for (uint64_t at : offsets)
        putBigEndian(out, at, offsetWidth);
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetWidth));
    out.append(char(refWidth));
    putBigEndian(out, objects.size(), 8);
    putBigEndian(out, 0, 8);
    putBigEndian(out, table, 8);
    return out;
}

} // namespace detail

// Arrays nested `depth` deep: object n is a one-element array holding object n + 1, the last an
// empty array.
inline QByteArray nested(int depth)
{
    const int refWidth = detail::widthFor(uint64_t(depth));
    std::vector<QByteArray> objects;
    objects.reserve(size_t(depth));
    for (int n = 0; n + 1 < depth; ++n) {
        QByteArray o(1, char(0xA1));
        detail::putBigEndian(o, uint64_t(n + 1), refWidth);
        objects.push_back(o);
    }
    objects.push_back(QByteArray(1, char(0xA0)));
    return detail::assemble(objects, refWidth);
}

// The same as an XML property list.
inline QByteArray nestedXml(int depth)
{
    QByteArray out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n");
    for (int n = 0; n < depth; ++n)
        out.append("<array>");
    for (int n = 0; n < depth; ++n)
        out.append("</array>");
    out.append("\n</plist>\n");
    return out;
}

// `levels` arrays of `references` one-byte references each: the first (the root) refers to the
// second at every place, and so on; the last level refers to one call-like dictionary of 40 real
// numbers. Expanded, it holds references^levels × 81 values (the dictionary, its keys and numbers).
inline QByteArray referenceBomb(uint64_t references, int levels = 1)
{
    constexpr int kValues = 40;
    std::vector<QByteArray> objects;
    for (int level = 0; level < levels; ++level) {
        QByteArray array;
        detail::putCount(array, 0xA, references);
        array.append(QByteArray(qsizetype(references), char(level + 1)));
        objects.push_back(array);
    }
    const int dict = levels;
    QByteArray d;
    detail::putCount(d, 0xD, kValues);
    for (int k = 0; k < kValues; ++k)
        d.append(char(dict + 1 + k));
    for (int k = 0; k < kValues; ++k)
        d.append(char(dict + 1 + kValues + k));
    objects.push_back(d);
    for (int k = 0; k < kValues; ++k) {
        const QByteArray key = "Key" + QByteArray::number(k);
        QByteArray s(1, char(0x50 | key.size()));
        objects.push_back(s + key);
    }
    for (int k = 0; k < kValues; ++k) {
        QByteArray r(1, char(0x23)); // an 8-byte real
        detail::putBigEndian(r, 0x4059000000000000ULL, 8); // 100.0
        objects.push_back(r);
    }
    return detail::assemble(objects, 1);
}

// A root array of `references` one-byte references, all to one ASCII string of `length`
// characters: a file little larger than the string that expands to `references` copies of it.
inline QByteArray stringReferences(uint64_t references, uint64_t length)
{
    QByteArray array;
    detail::putCount(array, 0xA, references);
    array.append(QByteArray(qsizetype(references), char(1)));
    QByteArray text;
    detail::putCount(text, 0x5, length);
    text.append(QByteArray(qsizetype(length), 'n'));
    return detail::assemble({array, text}, 1);
}

// A root array of `references` references, all to one integer: every reference is a value of its
// own when read, a few bytes of the file each a value of a hundred bytes in memory.
inline QByteArray numberReferences(uint64_t references)
{
    const int refWidth = 1;
    QByteArray array;
    detail::putCount(array, 0xA, references);
    array.append(QByteArray(qsizetype(references), char(1)));
    return detail::assemble({array, QByteArray::fromHex("1101F4")}, refWidth); // 500
}

// A root array of `references` references, all to one call: a dictionary whose "Call",
// "Startsample", "Sizesample" and `points` curve points ("Time<n>", "Freq<n>") all refer to one
// number, so that every reference reads as a call of 3 + 2 × points values.
inline QByteArray callReferences(uint64_t references, int points)
{
    std::vector<QByteArray> keys {"Call", "Startsample", "Sizesample"};
    for (int n = 1; n <= points; ++n) {
        keys.push_back("Time" + QByteArray::number(n));
        keys.push_back("Freq" + QByteArray::number(n));
    }
    const uint64_t dict = 1, number = 2, firstKey = 3;
    const int refWidth = detail::widthFor(firstKey + keys.size());
    std::vector<QByteArray> objects;
    QByteArray array;
    detail::putCount(array, 0xA, references);
    for (uint64_t r = 0; r < references; ++r)
        detail::putBigEndian(array, dict, refWidth);
    objects.push_back(array);
    QByteArray d;
    detail::putCount(d, 0xD, keys.size());
    for (size_t k = 0; k < keys.size(); ++k)
        detail::putBigEndian(d, firstKey + k, refWidth);
    for (size_t k = 0; k < keys.size(); ++k)
        detail::putBigEndian(d, number, refWidth);
    objects.push_back(d);
    objects.push_back(QByteArray::fromHex("1101F4")); // 500
    for (const QByteArray& key : keys) {
        QByteArray s;
        detail::putCount(s, 0x5, uint64_t(key.size()));
        objects.push_back(s + key);
    }
    return detail::assemble(objects, refWidth);
}

// A dictionary of settings whose one key, "Bomb", holds numberReferences(references).
inline QByteArray settingsBomb(uint64_t references)
{
    QByteArray dict;
    detail::putCount(dict, 0xD, 1);
    dict.append(char(1)).append(char(2));
    QByteArray array;
    detail::putCount(array, 0xA, references);
    array.append(QByteArray(qsizetype(references), char(3)));
    return detail::assemble({dict,
                                QByteArray("\x54"
                                           "Bomb"),
                                array, QByteArray::fromHex("1101F4")},
        1);
}

// An XML list whose root array holds `count` empty dictionaries: seven bytes of the file each.
inline QByteArray emptyDictionariesXml(uint64_t count)
{
    QByteArray out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>");
    out.reserve(qsizetype(count * 7 + 128));
    for (uint64_t n = 0; n < count; ++n)
        out.append("<dict/>");
    out.append("</array>\n</plist>\n");
    return out;
}

// An XML list that declares an entity of `length` characters and refers to it `references`
// times in one string: a file of some 3 × references bytes whose text is references × length. The
// string is the root array's one element, or with `key` the value of that key in a root
// dictionary, followed by a number under "After".
inline QByteArray entityReferencesXml(uint64_t references, uint64_t length, const char* key = nullptr)
{
    QByteArray out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist [<!ENTITY a \"");
    out.append(QByteArray(qsizetype(length), 'n'));
    out.append("\">]>\n<plist version=\"1.0\">\n");
    out.append(key ? QByteArray("<dict><key>") + key + "</key><string>" : QByteArray("<array><string>"));
    for (uint64_t n = 0; n < references; ++n)
        out.append("&a;");
    out.append(key ? "</string><key>After</key><integer>1</integer></dict>" : "</string></array>");
    out.append("\n</plist>\n");
    return out;
}

} // namespace hostileplists
