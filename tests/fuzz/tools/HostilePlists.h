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

} // namespace hostileplists
