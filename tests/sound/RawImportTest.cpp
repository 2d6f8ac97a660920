// Import of bare sample files described by the raw-import sheet's dictionary.

#include "SoundFileTestFixtures.h"

#include "sound/RawImport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace soundfixtures;

namespace {

// The four text values are always set, exactly as given, so malformed text reaches the importer
// unchanged. Only the interleaving can be left out, by passing nullptr.
SoundContainer::RawImportSettings settings(const QString& path, const char* rate,
    const char* format, const char* layout, const char* interleaved)
{
    SoundContainer::RawImportSettings s;
    s.fileToImport = path;
    s.sampleRate = QString::fromLatin1(rate);
    s.sampleFormat = QString::fromLatin1(format);
    s.channelLayout = QString::fromLatin1(layout);
    // A null pointer leaves the optional empty, which stands for a key missing from the sheet.
    // That differs from any text: "non" selects blocks, while an empty optional is expected to
    // read alternating samples, as "interleaved" does.
    if (interleaved)
        s.interleaved = QString::fromLatin1(interleaved);
    return s;
}

// The bit pattern of each float goes out low byte first, so the imported values can be compared
// exactly with the ones passed in.
QByteArray floatBytes(std::initializer_list<float> values)
{
    QByteArray bytes;
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        appendLE32(bytes, bits);
    }
    return bytes;
}

} // namespace

// Expected samples are planar, all of the first channel before the second. The counting bytes are
// the little-endian values 1, 2, 3, 4. Read alternating in stereo they form the frames (1, 2) and
// (3, 4), giving 1, 3, 2, 4; read in blocks they stay 1, 2, 3, 4.
TEST(RawImport, FormatsAndLayouts)
{
    // The length is passed because the literal contains zero bytes; without it the array would end
    // after the first byte.
    const QByteArray counting("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
    const float a = 0.25f, b = -0.5f, c = 1.5f, d = -1e-3f;
    // Full scale for 16-bit samples is 32768, so the big-endian bytes 80 00, which are -32768,
    // become exactly -1.
    const float q = 1.0f / 32768.0f;
    const float k255 = 1.0f / 255.0f; // 8-bit samples are byte × (the float nearest 1/255)
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* format;
        const char* layout;
        const char* interleaved; // nullptr: key missing
        int channels;
        std::vector<float> samples; // planar
    };
    // For the unknown format, 8 bytes over 2 channels make 4 silent frames, hence eight zeros. The
    // part frame case has three 16-bit values, of which only the first two make a whole stereo
    // frame.
    const Case cases[] = {
        {"LE stereo alternating", counting, "16-bit Intel", "Stereo", "interleaved", 2,
            {1 * q, 3 * q, 2 * q, 4 * q}},
        {"LE stereo in blocks", counting, "16-bit Intel", "Stereo", "non", 2,
            {1 * q, 2 * q, 3 * q, 4 * q}},
        {"LE stereo, key missing", counting, "16-bit Intel", "Stereo", nullptr, 2,
            {1 * q, 3 * q, 2 * q, 4 * q}},
        {"LE mono", counting, "16-bit Intel", "Mono", "interleaved", 1,
            {1 * q, 2 * q, 3 * q, 4 * q}},
        {"BE mono", QByteArray("\x00\x01\x80\x00", 4), "16-bit PPC", "Mono", "non", 1, {q, -1.0f}},
        {"BE stereo in blocks", QByteArray("\x00\x01\x00\x02\x00\x03\x00\x04", 8), "16-bit PPC",
            "Stereo", "non", 2, {1 * q, 2 * q, 3 * q, 4 * q}},
        {"8-bit mono", QByteArray("\xFF\x80\x00", 3), "8-bit", "Mono", "interleaved", 1,
            {1.0f, 128 * k255, 0.0f}},
        {"8-bit stereo alternating", QByteArray("\x00\xFF\x33\x66", 4), "8-bit", "Stereo",
            "interleaved", 2, {0.0f, 0x33 * k255, 1.0f, 0x66 * k255}},
        {"float stereo alternating", floatBytes({a, b, c, d}), "32-bit Float", "Stereo",
            "interleaved", 2, {a, c, b, d}},
        {"float stereo in blocks", floatBytes({a, b, c, d}), "32-bit Float", "Stereo", "non", 2,
            {a, b, c, d}},
        {"float mono", floatBytes({a, b}), "32-bit Float", "Mono", "interleaved", 1, {a, b}},
        // Only "Stereo" exactly is stereo.
        {"lower-case stereo", counting, "16-bit Intel", "stereo", "interleaved", 1,
            {1 * q, 2 * q, 3 * q, 4 * q}},
        // Trailing bytes that make no whole frame are ignored.
        {"odd length", QByteArray("\x01\x00\x02\x00\x03", 5), "16-bit Intel", "Mono", "non", 1,
            {1 * q, 2 * q}},
        {"stereo part frame", QByteArray("\x01\x00\x02\x00\x03\x00", 6), "16-bit Intel", "Stereo",
            "interleaved", 2, {1 * q, 2 * q}},
        // An unknown format is a silent sound of bytes / channels samples.
        {"unknown format", counting, "24-bit", "Stereo", "interleaved", 2,
            std::vector<float>(8, 0.0f)},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const QString path = freshPath(QStringLiteral("samples.bin"));
        writeBytes(path, t.bytes);
        auto result = SoundContainer::fromRawImportSettings(
            settings(path, "500000", t.format, t.layout, t.interleaved));
        ASSERT_TRUE(std::holds_alternative<SoundContainer>(result));
        const SoundContainer& sound = std::get<SoundContainer>(result);
        EXPECT_EQ(sound.header().channelCount, t.channels);
        // The planar vector holds the frames of every channel, so its size is divided by the
        // channel count: 4 values in stereo are 2 frames.
        EXPECT_EQ(sound.header().sampleCount, int64_t(t.samples.size()) / t.channels);
        EXPECT_EQ(sound.header().fileType, FileTypes::unkown);
        // The header does not record the format of the source: the same value is expected for
        // 8-bit, float, big-endian and unknown input.
        EXPECT_EQ(sound.header().sampleFormat, sampleType::Sample16bitLE);
        EXPECT_FALSE(sound.header().audioFormatDescription.has_value());
        // The floats are compared without tolerance, so the importer has to scale by the same
        // constants. Dividing a byte by 255, for instance, could round differently from
        // multiplying by k255.
        EXPECT_EQ(*sound.soundData(), t.samples);
    }
}

// Leading blanks and trailing text around the digits are ignored, and text without a leading
// number counts as 0, which still imports. Expansion and label change at different rates: 100001
// keeps expansion 10 but already loses the decimal in its text.
TEST(RawImport, RateTextExpansionAndInfoText)
{
    const QString path = freshPath(QStringLiteral("rate.bin"));
    // Eight bytes are four 16-bit mono samples, a count that must not depend on the rate.
    writeBytes(path, QByteArray(8, '\0'));
    struct Case {
        const char* rate;
        int samplerate;
        int expansion;
        const char* text;
    };
    const Case cases[] = {
        {"96000", 96000, 10, "96.0kHz - Import"},
        {"500000", 500000, 1, "500kHz - Import"},
        {" 44100 Hz", 44100, 10, "44.1kHz - Import"},
        {"100000", 100000, 10, "100.0kHz - Import"},
        {"100001", 100001, 10, "100kHz - Import"},
        {"kHz", 0, 1, "0.0kHz - Import"},
        {"", 0, 1, "0.0kHz - Import"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        auto result = SoundContainer::fromRawImportSettings(
            settings(path, c.rate, "16-bit Intel", "Mono", nullptr));
        ASSERT_TRUE(std::holds_alternative<SoundContainer>(result));
        const SoundContainer& sound = std::get<SoundContainer>(result);
        EXPECT_EQ(sound.header().samplerate, c.samplerate);
        EXPECT_EQ(sound.header().timeExpansion, c.expansion);
        EXPECT_EQ(sound.soundInfoText(), QString::fromLatin1(c.text));
        EXPECT_EQ(sound.header().sampleCount, 4);
    }
}

TEST(RawImport, MissingKeysAndUnreadableFilesAreTheImportError)
{
    const QString path = freshPath(QStringLiteral("ok.bin"));
    writeBytes(path, QByteArray(8, '\0'));
    std::vector<SoundContainer::RawImportSettings> failing;
    // Each pass drops one of the four required keys from otherwise valid settings. The
    // interleaving is not among them, since an import without it succeeds.
    for (int missing = 0; missing < 4; ++missing) {
        auto s = settings(path, "96000", "16-bit Intel", "Mono", "interleaved");
        // The pointers refer to this pass's own settings, made anew each time, so one key at most
        // is missing. The loop bound must match the length of this array.
        std::optional<QString>* keys[]
            = {&s.fileToImport, &s.sampleRate, &s.sampleFormat, &s.channelLayout};
        keys[missing]->reset();
        failing.push_back(s);
    }
    failing.push_back(
        settings(freshPath(QStringLiteral("missing.bin")), "96000", "8-bit", "Mono", nullptr));
    // The file exists here, so the negative rate alone causes the failure, whereas a rate of 0 is
    // accepted.
    failing.push_back(settings(path, "-96000", "8-bit", "Mono", nullptr));
    for (const auto& s : failing) {
        const auto result = SoundContainer::fromRawImportSettings(s);
        ASSERT_TRUE(std::holds_alternative<SoundContainer::ImportError>(result));
        const auto& error = std::get<SoundContainer::ImportError>(result);
        // All six failures give the same domain, code and suggestion, so the error does not tell
        // which input was at fault.
        EXPECT_EQ(error.domain, QStringLiteral("Sonvexa4"));
        EXPECT_EQ(error.code, 0);
        EXPECT_EQ(error.recoverySuggestion, QStringLiteral("Error creating document"));
    }
}

TEST(RawImport, SettingsFromTheSheetDictionary)
{
    QVariantMap dictionary {{QStringLiteral("fileToImport"), QStringLiteral("/tmp/x.bin")},
        {QStringLiteral("sampleRate"), QStringLiteral("250000")},
        {QStringLiteral("sampleFormat"), QStringLiteral("8-bit")},
        {QStringLiteral("channelLayout"), QStringLiteral("Stereo")}};
    const auto s = rawimport::settingsFromDictionary(dictionary);
    EXPECT_EQ(s.fileToImport, QStringLiteral("/tmp/x.bin"));
    EXPECT_EQ(s.sampleRate, QStringLiteral("250000"));
    EXPECT_EQ(s.sampleFormat, QStringLiteral("8-bit"));
    EXPECT_EQ(s.channelLayout, QStringLiteral("Stereo"));
    // A key absent from the dictionary stays unset and is not filled with a default.
    EXPECT_FALSE(s.interleaved.has_value());
    // Numbers too large for a 32-bit int are clamped to its maximum instead of wrapping round.
    EXPECT_EQ(rawimport::integerValue(QStringLiteral("99999999999999")), 2147483647);
    EXPECT_EQ(rawimport::integerValue(QStringLiteral("+12abc")), 12);
}

TEST(RawImport, ImportOperationsFillTheChannelBlocks)
{
    // The value 9 lies outside the range that 16-bit and 8-bit imports produce, so samples left
    // untouched stand out. The header set below divides the six values into 2 channels of 3
    // samples.
    SoundContainer sound(std::vector<float>(6, 9.0f), 500000);
    audioHeader h = sound.header();
    h.channelCount = 2;
    h.sampleCount = 3;
    sound.setHeader(h);
    // Taken before the imports to prove that they leave sample data already handed out unchanged.
    const auto snapshot = sound.soundData();
    // Two frames' worth of alternating bytes: the third frame keeps its old values.
    const QByteArray bytes("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
    // The second channel starts at index 3, so the frames (1, 2) and (3, 4) fill indexes 0, 3 and
    // 1, 4.
    sound.import16BitLittleEndian({bytes.constData(), size_t(bytes.size())}, 2, true);
    const float q = 1.0f / 32768.0f;
    EXPECT_EQ(*sound.soundData(), (std::vector<float> {q, 3 * q, 9.0f, 2 * q, 4 * q, 9.0f}));
    EXPECT_EQ(*snapshot, std::vector<float>(6, 9.0f));
    // The same bytes read high byte first are 256, 512, 768 and 1024. The block length comes from
    // the header's 3 samples, not from the 2 frames supplied, so 1024 lands at index 3 and index 4
    // keeps the 4 * q of the previous import.
    sound.import16BitBigEndian({bytes.constData(), size_t(bytes.size())}, 2, false);
    // In blocks the second channel starts at value S = 3; values past the bytes stay as they were.
    EXPECT_EQ(*sound.soundData(),
        (std::vector<float> {256 * q, 512 * q, 768 * q, 1024 * q, 4 * q, 9.0f}));
    const QByteArray eight("\xFF\x00\x80", 3);
    sound.import8Bit({eight.constData(), size_t(eight.size())}, 1, true);
    EXPECT_EQ((*sound.soundData())[0], 1.0f);
    EXPECT_EQ((*sound.soundData())[1], 0.0f);
    EXPECT_EQ((*sound.soundData())[2], 128 * (1.0f / 255.0f));
}
