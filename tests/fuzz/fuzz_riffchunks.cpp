// The RIFF chunk reader behind metadata carried over on saving: listing and copying the chunks of
// a hostile WAVE file must never crash, hang or read beyond it, and what it carries over must make
// a file whose chunks list again.

#include "FuzzSupport.h"

#include "sound/RiffChunks.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::initOnce();
    QBuffer original;
    original.setData(fuzzsupport::bytes(data, size));
    original.open(QIODevice::ReadOnly);
    if (const auto chunks = riffchunks::list(original)) {
        for (const auto& c : *chunks)
            if (c.offset < 12 || c.offset + 8 + int64_t(c.size) > int64_t(size))
                __builtin_trap();
    }
    riffchunks::waveClaims(original);
    const auto carried = riffchunks::foreignChunks(original);
    if (!carried)
        return 0;

    // A minimal file as the writer makes it: "fmt " and two samples of "data".
    static const char kWave[] = "RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0"
                                "data\x04\0\0\0\x01\0\xFF\xFF";
    const QByteArray wave(kWave, sizeof kWave - 1);
    const auto out = riffchunks::withChunks(wave, *carried);
    if (!out)
        __builtin_trap();
    QBuffer saved;
    saved.setData(*out);
    saved.open(QIODevice::ReadOnly);
    const auto again = riffchunks::foreignChunks(saved);
    if (!again || again->beforeData + again->afterData != carried->beforeData + carried->afterData)
        __builtin_trap();
    return 0;
}
