#pragma once
// The chunks of RIFF WAVE files, so that a saved WAVE keeps the recorder's metadata of the file it
// came from ("guan", "LIST", "bext", "iXML", chunks unknown to us): their bytes are copied
// unchanged, pad bytes included, into the file our writer makes. Plain functions; any thread.
//
// Input files are untrusted: every size is checked against the real length before anything is read.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace riffchunks {

struct Chunk {
    QByteArray id; // four characters
    int64_t offset = 0; // of the chunk's 8-byte header from the start of the file
    uint32_t size = 0; // of the payload, without the pad byte that follows an odd size
};

// The chunks of a RIFF WAVE file in file order, read from the start of `device` by their headers
// only. The walk ends at the end of the RIFF size or of the file, whichever comes first; a chunk
// whose payload passes that end ends it too and is not listed. No value when the device does not
// start with "RIFF", a size and "WAVE".
std::optional<std::vector<Chunk>> list(QIODevice& device);

// The chunks the WAVE writer makes itself and never copies: "fmt ", "data", "fact", "PEAK", "ds64".
bool isWriterChunk(const QByteArray& id);

// The bytes of the chunks to carry over (header, payload and pad byte each), in file order, split
// at the file's data chunk.
struct Carried {
    QByteArray beforeData;
    QByteArray afterData;
    bool isEmpty() const { return beforeData.isEmpty() && afterData.isEmpty(); }
};

// Every chunk of the RIFF WAVE file in `device` that isWriterChunk does not name. Not a RIFF WAVE
// file (a raw, FLAC or MP3 file, RF64): nothing to carry, no error. No value (and `error`) only when
// a read fails.
std::optional<Carried> foreignChunks(QIODevice& device, QString* error = nullptr);

// `wave`, a RIFF WAVE file as our writer makes it, with the carried chunks before and after its data
// chunk and the RIFF size set. No value (and `error`) when `wave` is no such file or the result
// would pass the 4 GB that a RIFF size can state.
std::optional<QByteArray> withChunks(const QByteArray& wave, const Carried& carried, QString* error = nullptr);

// What the header of a RIFF WAVE (or RF64) file claims, read from its chunk headers even where
// libsndfile refuses the file or trims its data: the "fmt " chunk's rate, bytes per frame and bits
// per sample, and
// the size the "data" chunk states (in an RF64 file the "ds64" chunk's, when the data chunk defers
// to it), which may pass the end of the file by any amount. Each is absent when its chunk is
// missing or too short.
struct WaveClaims {
    std::optional<uint32_t> samplerate;
    std::optional<uint16_t> bytesPerFrame;
    std::optional<uint16_t> bitsPerSample;
    std::optional<uint64_t> dataBytes;
};
// No value when the device does not start with "RIFF" (or "RF64", "BW64"), a size and "WAVE".
std::optional<WaveClaims> waveClaims(QIODevice& device);

} // namespace riffchunks
