/*
 * Converts text to and from Mac OS Roman by way of UTF-8, with iconv doing the mapping in one
 * shared helper. Both directions are all or nothing: one unconvertible sequence discards the
 * output. Encoding turns the failure's offset into a message for the user, while decoding reports
 * just the missing value.
 */
#include "calls/MacRoman.h"

#include <QCoreApplication>

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace macroman {
namespace {

struct IconvCloser {
    void operator()(iconv_t cd) const
    {
        // iconv_open reports failure as -1, not null, so unique_ptr calls the closer for that
        // value too.
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// Converts all of `in`; on an unconvertible sequence returns no value and its offset in `in`.
std::optional<QByteArray> convert(
    const char* to, const char* from, const QByteArray& in, qsizetype* badOffset)
{
    Converter cd(iconv_open(to, from));
    if (cd.get() == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // UTF-8 → Mac OS Roman never grows; Mac OS Roman → UTF-8 at most triples.
    QByteArray out(in.size() * 3 + 4, Qt::Uninitialized);
    char* inPtr = const_cast<char*>(in.constData());
    size_t inLeft = size_t(in.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        // iconv moves the pointers and counts as it goes; on failure inPtr stands at the sequence
        // it could not convert.
        if (iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1)) {
            if (badOffset)
                *badOffset = inPtr - in.constData();
            return std::nullopt;
        }
    }
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

} // namespace

std::optional<QByteArray> encode(const QString& text, QString* error)
{
    const QByteArray utf8 = text.toUtf8();
    qsizetype bad = -1;
    auto bytes = convert("MACINTOSH", "UTF-8", utf8, &bad);
    if (!bytes && error) {
        // The offset is still -1 when the converter could not be opened, which tells the two
        // failures apart.
        if (bad >= 0) {
            // Name the offending character: the UTF-8 sequence that starts at `bad`.
            const QString rest = QString::fromUtf8(utf8.mid(bad, 4));
            // Four bytes hold the longest UTF-8 sequence but can take in what follows: "a→b" fails
            // at offset 1, the slice reads "→b", and just "→" is kept. A surrogate pair needs both
            // its units.
            const QString character
                = rest.isEmpty() ? QString() : rest.left(rest.at(0).isHighSurrogate() ? 2 : 1);
            *error = QCoreApplication::translate(
                "MacRoman", "The character “%1” cannot be written in the Mac OS Roman encoding.")
                         .arg(character);
        } else {
            *error = QCoreApplication::translate(
                "MacRoman", "The Mac OS Roman encoding is not available.");
        }
    }
    return bytes;
}

std::optional<QString> decode(const QByteArray& bytes)
{
    auto utf8 = convert("UTF-8", "MACINTOSH", bytes, nullptr);
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}

} // namespace macroman
