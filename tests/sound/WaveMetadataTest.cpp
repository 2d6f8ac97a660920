// Saving an edited WAVE keeps the recorder's metadata chunks of the file it came from, byte for
// byte; the chunk reader behind it trusts no size in the file.

#include "SoundFileTestFixtures.h"

#include "sound/RiffChunks.h"
#include "sound/SoundContainer.h"

#include <QBuffer>
#include <QDir>

#include <gtest/gtest.h>

using namespace soundfixtures;

namespace {

// Builds one chunk: the four id characters, the payload size as little-endian 32 bits, then the
// payload. The size field never counts the pad byte: "abc" gives a size of 3 but 12 bytes in all.
// With `pad` false an odd payload ends bare, which only makes sense for the last chunk of a file.
QByteArray chunk(const char* id, const QByteArray& payload, bool pad = true)
{
    QByteArray c(id, 4);
    appendLE32(c, uint32_t(payload.size()));
    c += payload;
    if (pad && payload.size() % 2 == 1)
        c.append('\x5A'); // a pad byte that is not 0, to see it copied as stored
    return c;
}

// 16-bit PCM format, 24 bytes with its header. The byte rate and block size follow from 2 bytes a
// sample: mono at 384000 gives 768000 and 2.
QByteArray fmtChunk(int channels, uint32_t rate)
{
    QByteArray f;
    appendLE16(f, 1);
    appendLE16(f, channels);
    appendLE32(f, rate);
    appendLE32(f, rate * uint32_t(channels) * 2);
    appendLE16(f, channels * 2);
    appendLE16(f, 16);
    return chunk("fmt ", f);
}

// Interleaved samples in steps of 37, wrapped to stay within -1000 to 999: -1000, -963, -926 and
// so on. At 2 bytes each the payload is always even, so a data chunk made of it has no pad.
QByteArray samples16(int frames, int channels)
{
    QByteArray d;
    for (int i = 0; i < frames * channels; ++i)
        appendLE16(d, (i * 37) % 2000 - 1000);
    return d;
}

// A RIFF WAVE file of the given chunks; the RIFF size is the real one.
QByteArray riff(const QList<QByteArray>& chunks)
{
    QByteArray body("WAVE");
    for (const QByteArray& c : chunks)
        body += c;
    QByteArray file("RIFF");
    // The body starts at "WAVE", so this is the file's length less the 8 bytes of "RIFF" and the
    // size itself.
    appendLE32(file, uint32_t(body.size()));
    return file + body;
}

// The recorder's metadata: GUANO text of odd length, a LIST/INFO chunk, a broadcast-extension
// chunk, an iXML chunk and one this program has never heard of (empty).
const QByteArray kGuan = chunk("guan", "GUANO|Version:1.0\nMake:Rec\nTE:1\n");
const QByteArray kBext = chunk("bext", QByteArray(602, '\x01'));
// The explicit 13 keeps the closing NUL in the text. That makes the inner ISFT chunk odd, so it
// has its own pad inside the LIST payload: 4 + 8 + 13 + 1 = 26 bytes.
const QByteArray kList = chunk("LIST", QByteArray("INFO") + chunk("ISFT", QByteArray("Recorder 2.1\0", 13)));
// 37 bytes of text, so this chunk ends in the 0x5A pad and shows whether a stored pad survives a
// save.
const QByteArray kIxml = chunk("iXML", "<BWFXML><NOTE>night 3</NOTE></BWFXML>");
// Only a header with size 0: a walk over the chunks must still step 8 bytes past it.
const QByteArray kUnknown = chunk("zq9x", QByteArray());

// Metadata stands on both sides of the data chunk, so a save has to keep places as well as
// contents.
QByteArray recorderFile(int frames)
{
    return riff({fmtChunk(1, 384000), kGuan, kBext, chunk("data", samples16(frames, 1)), kList, kIxml, kUnknown});
}

// Cuts the file into whole chunks, header and pad included, at the offsets riffchunks::list
// reports. For a last chunk without its pad byte, mid() stops at the end of the file. A file the
// reader rejects gives an empty list, so comparisons fail instead of reading nothing.
std::vector<QByteArray> chunkBytes(const QByteArray& file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    std::vector<QByteArray> out;
    const auto chunks = riffchunks::list(buffer);
    if (!chunks)
        return out;
    for (const auto& c : *chunks)
        out.push_back(file.mid(qsizetype(c.offset), qsizetype(8 + c.size + (c.size & 1))));
    return out;
}

std::vector<QByteArray> chunkIds(const QByteArray& file)
{
    std::vector<QByteArray> ids;
    for (const QByteArray& c : chunkBytes(file))
        ids.push_back(c.left(4));
    return ids;
}

// Reads bytes 4 to 7 as little-endian; the file must have at least 8. Unsigned bytes keep values
// from 0x80 up from being sign-extended into the higher ones.
uint32_t riffSize(const QByteArray& file)
{
    const auto* b = reinterpret_cast<const unsigned char*>(file.constData());
    return uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
}

} // namespace

TEST(WaveMetadata, EditedWaveSavedOverItsOriginalKeepsEveryForeignChunk)
{
    const QString path = freshPath(QStringLiteral("night.wav"));
    writeBytes(path, recorderFile(1001));
    SoundContainer sound = loaded(path);
    ASSERT_EQ(sound.sampleCount(), 1001);
    std::vector<float> edited(sound.channel(0).begin(), sound.channel(0).end());
    edited[10] = 0.5f;
    sound.setSoundData(edited);

    QString error;
    // The last argument names the file whose chunks are kept. Here it is also the target, so the
    // metadata has to outlive the replacement of the file it is read from.
    ASSERT_TRUE(sound.write(path, FileTypes::windows_wave, std::nullopt, &error, path)) << error.toStdString();
    const QByteArray saved = readBytes(path);
    EXPECT_EQ(chunkIds(saved), (std::vector<QByteArray>{"fmt ", "guan", "bext", "data", "LIST", "iXML", "zq9x"}));
    const auto chunks = chunkBytes(saved);
    EXPECT_EQ(chunks[1], kGuan) << "pad byte as stored";
    EXPECT_EQ(chunks[2], kBext);
    EXPECT_EQ(chunks[4], kList);
    EXPECT_EQ(chunks[5], kIxml);
    EXPECT_EQ(chunks[6], kUnknown);
    EXPECT_EQ(riffSize(saved), uint32_t(saved.size() - 8));

    const SoundContainer back = loaded(path);
    ASSERT_EQ(back.sampleCount(), 1001);
    EXPECT_EQ(back.channel(0)[10], 0.5f);
    EXPECT_EQ(back.header().samplerate, 384000);
    // Hidden files are counted too, so a leftover whose name starts with a dot would show. The
    // check needs a folder that holds nothing but this file.
    EXPECT_EQ(QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";

    // Saved once more (the metadata now comes from our own file): still the same chunks.
    ASSERT_TRUE(back.write(path, FileTypes::windows_wave, std::nullopt, &error, path));
    // Equality of the whole file also shows that a second save neither doubles a chunk nor adds
    // another pad.
    EXPECT_EQ(readBytes(path), saved);
}

TEST(WaveMetadata, OriginalsThatCarryNothingOrPartOfTheirChunks)
{
    const SoundContainer sound(std::vector<float>(500, 0.25f), 250000);
    const QString plainTarget = freshPath(QStringLiteral("plain.wav"));
    ASSERT_TRUE(sound.write(plainTarget, FileTypes::windows_wave, std::nullopt));
    // The same sound saved without an original: the yardstick for each case below that has nothing
    // to carry over.
    const QByteArray plain = readBytes(plainTarget);

    // A chunk whose size passes the end of the file ends the walk: what came before it is kept.
    QByteArray truncated = riff({fmtChunk(1, 250000), kGuan, chunk("data", samples16(10, 1)), kList});
    truncated += QByteArray("big!") + QByteArray("\xFF\xFF\x00\x00", 4) + QByteArray(20, 'x');
    // An odd chunk at the very end without its pad byte.
    const QByteArray unpadded = riff({fmtChunk(1, 250000), chunk("data", samples16(10, 1)), chunk("odd!", "abc", false)});

    struct Case {
        const char* name;
        QByteArray original; // empty: no file at all
        std::vector<QByteArray> ids;
    };
    // The ids are those expected in the saved file, in order. "fact" and "PEAK" describe the
    // original's own samples, so they are not carried over to the new ones, and neither is its
    // two-channel "fmt ".
    const Case cases[] = {
        {"missing.wav", QByteArray(), {"fmt ", "data"}},
        {"notes.wav", QByteArray("just text, no RIFF"), {"fmt ", "data"}},
        {"rifx.wav", QByteArray("RIFX") + QByteArray(40, '\0'), {"fmt ", "data"}},
        {"truncated.wav", truncated, {"fmt ", "guan", "data", "LIST"}},
        {"unpadded.wav", unpadded, {"fmt ", "data", "odd!"}},
        {"only-writer-chunks.wav", riff({fmtChunk(2, 250000), chunk("fact", "1234"), chunk("data", samples16(4, 2)),
                                         chunk("PEAK", QByteArray(24, '\0'))}),
         {"fmt ", "data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString original = freshPath(QString::fromLatin1(c.name));
        if (!c.original.isEmpty())
            writeBytes(original, c.original);
        const QString target = freshPath(QStringLiteral("saved-as.wav"));
        QString error;
        ASSERT_TRUE(sound.write(target, FileTypes::windows_wave, std::nullopt, &error, original)) << error.toStdString();
        const QByteArray saved = readBytes(target);
        EXPECT_EQ(chunkIds(saved), c.ids);
        EXPECT_EQ(riffSize(saved), uint32_t(saved.size() - 8));
        // Two ids mean nothing was carried over, so the original must leave no trace: the file
        // equals the plain save byte for byte.
        if (c.ids.size() == 2) {
            EXPECT_EQ(saved, plain);
        }
        // The samples come from `sound`, not from the original, whose data chunk holds 10 frames
        // at most.
        EXPECT_EQ(loaded(target).sampleCount(), 500);
        if (!c.original.isEmpty()) {
            EXPECT_EQ(readBytes(original), c.original) << "Save As leaves the original alone";
        }
    }
    const QString unpaddedSaved = freshPath(QStringLiteral("unpadded-saved.wav"));
    const QString unpaddedOriginal = freshPath(QStringLiteral("unpadded-original.wav"));
    writeBytes(unpaddedOriginal, unpadded);
    ASSERT_TRUE(sound.write(unpaddedSaved, FileTypes::windows_wave, std::nullopt, nullptr, unpaddedOriginal));
    // The ids compared above cannot show a pad, so the last 12 bytes are checked here. The size
    // stays 3 although a fourth byte follows the text, and the explicit length keeps the NULs in
    // the expected bytes.
    EXPECT_TRUE(readBytes(unpaddedSaved).endsWith(QByteArray("odd!\x03\0\0\0abc\0", 12))) << "a zero pad is added";

    // Raw output has no chunks to keep.
    const QString raw = freshPath(QStringLiteral("out.raw"));
    const QString recorder = freshPath(QStringLiteral("recorder.wav"));
    writeBytes(recorder, recorderFile(20));
    ASSERT_TRUE(sound.write(raw, FileTypes::nocturo_raw, std::nullopt, nullptr, recorder));
    // Exactly 2000 bytes: 1000 samples of 2 bytes leave no room for a header or a recorder chunk.
    EXPECT_EQ(readBytes(raw).size(), 1000 * 2) << "500 samples at 250 kHz as 500 kHz samples";
    EXPECT_FALSE(readBytes(raw).startsWith("RIFF"));
}

TEST(WaveMetadata, ChunkListChecksEverySize)
{
    const QByteArray good = recorderFile(4);
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<size_t> chunks; // absent: not a RIFF WAVE file
    };
    QByteArray shortRiff = good;
    // Of these 36 bytes, "WAVE" takes 4 and the "fmt " chunk 24. The 8 left cover the header of
    // "guan" but none of its payload, so only one chunk counts.
    shortRiff[4] = char(4 + 8 + 24); // the RIFF size ends inside the file, after "fmt "
    shortRiff[5] = shortRiff[6] = shortRiff[7] = 0;
    QByteArray hugeRiff = good;
    hugeRiff[4] = hugeRiff[5] = hugeRiff[6] = hugeRiff[7] = char(0xFF); // beyond the file
    // Absent and 0 are different answers: a file without the full 12-byte RIFF/WAVE header is
    // refused, while one with nothing usable behind it gives an empty list. "header cut short" has
    // 5 of the 8 header bytes. The last case claims 2147483647 bytes where 2 follow; adding an
    // offset to that would overflow a signed 32-bit number.
    const Case cases[] = {
        {"empty", QByteArray(), std::nullopt},
        {"eleven bytes", QByteArray("RIFF\4\0\0\0WAV", 11), std::nullopt},
        {"not WAVE", QByteArray("RIFF\4\0\0\0AVI ", 12), std::nullopt},
        {"no chunks", QByteArray("RIFF\4\0\0\0WAVE", 12), 0},
        {"header cut short", QByteArray("RIFF\x10\0\0\0WAVEfmt \x10", 17), 0},
        {"the good file", good, 7},
        {"RIFF size ends early", shortRiff, 1},
        {"RIFF size beyond the file", hugeRiff, 7},
        {"chunk beyond the file", riff({fmtChunk(1, 8000), QByteArray("data\xFF\xFF\xFF\x7F", 8) + "xy"}), 1},
    };
    for (const Case& c : cases) {
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        const auto chunks = riffchunks::list(buffer);
        EXPECT_EQ(chunks.has_value(), c.chunks.has_value()) << c.name;
        // Sizes are compared only when both sides have a list; a mismatch between list and no list
        // has already failed above.
        if (chunks && c.chunks) {
            EXPECT_EQ(chunks->size(), *c.chunks) << c.name;
        }
    }
}
