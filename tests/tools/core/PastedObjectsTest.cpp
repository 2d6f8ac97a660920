// Sound excerpts and call lists on the clipboard: round trips through the real clipboard, each
// reader ignoring the other's type, and clipboard bytes that must give no object.
#include "calls/CallsFile.h"
#include "calls/QZPastedCalls.h"
#include "tools/core/QZPastedSound.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// A record by hand: magic, version, flags and the given fields.
struct Record {
    QByteArray bytes;
    // Nothing ties the flags to the fields added later, so a test can build records that
    // contradict themselves. The cases use 1 for the start, 2 for the size and 4 for a count with
    // its samples, in that order. The magic must have at least 4 characters.
    explicit Record(uint32_t flags, const char* magic = "SVXS", uint32_t version = 1)
    {
        bytes.append(magic, 4);
        add(version);
        add(flags);
    }
    // The argument's type sets the number of bytes written, hence the spelled-out types in the
    // tests: add(2) would write a 4-byte int where the count takes 8.
    template <typename T>
    Record& add(T v)
    {
        char b[sizeof(T)];
        qToLittleEndian(v, b);
        bytes.append(b, sizeof(T));
        return *this;
    }
};

// Most values have no exact binary form, so a round trip through rounded text would change their
// bits. Sizesample is a plain 2500 in each call, which a later test relies on to find it in the
// encoded text.
std::vector<CallMeasurements> threeCalls()
{
    std::vector<CallMeasurements> calls;
    for (int n = 1; n <= 3; ++n) {
        CallMeasurements::Values v {{QStringLiteral("Startsample"), 1000.0f * float(n)},
            {QStringLiteral("Sizesample"), 2500.0f}, {QStringLiteral("Start"), 0.1f * float(n)},
            {QStringLiteral("Size"), 5.123456789f}, {QStringLiteral("SFreq"), 81.7f / float(n)},
            {QStringLiteral("EFreq"), 40.3f}};
        for (int i = 1; i <= 4; ++i) {
            // The tiny addend needs more than six digits: 0.1000001 would come back as 0.1 from a
            // shorter text.
            v.insert(QStringLiteral("Time%1").arg(i), 0.1f * float(i) + 1e-7f);
            v.insert(QStringLiteral("Freq%1").arg(i), 80.0f - 3.3f * float(i));
        }
        calls.emplace_back(v, n, QString(), 0.0f, 0.0f, std::nullopt);
    }
    return calls;
}

} // namespace

TEST(PastedSound, RoundTripsThroughTheClipboard)
{
    QZPastedSound sound;
    sound.startSample = 1000;
    sound.sizeSamples = 3;
    sound.soundData = std::vector<float> {0.25f, -0.5f, 0.125f};
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Stop here on failure, or the reads below would judge whatever the clipboard held before.
    ASSERT_TRUE(sound.writeToClipboard(clipboard));
    const auto read = QZPastedSound::readFromClipboard(clipboard);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, sound);
    EXPECT_EQ(read->pasteCount(), 3);
    // The calls reader must see nothing in a clipboard that holds only an excerpt.
    EXPECT_FALSE(QZPastedCalls::readFromClipboard(clipboard));
}

TEST(PastedSound, MissingFieldsKeepTheirNewValues)
{
    // Only samples: start 0 and size 0, so a paste inserts nothing.
    const auto onlySamples = QZPastedSound::decode(
        Record(4).add<uint64_t>(2).add(0.5f).add(-0.25f).bytes);
    ASSERT_TRUE(onlySamples);
    EXPECT_EQ(onlySamples->startSample, 0);
    EXPECT_EQ(onlySamples->sizeSamples, 0);
    EXPECT_EQ(onlySamples->soundData, (std::vector<float> {0.5f, -0.25f}));
    EXPECT_EQ(onlySamples->pasteCount(), 0);

    // A header without fields is a valid record; its samples are absent, not an empty vector.
    const auto nothing = QZPastedSound::decode(Record(0).bytes);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->soundData);
    EXPECT_EQ(nothing->pasteCount(), 0);

    // A size above the sample count is kept as read; a paste takes only what is there.
    const auto tooLarge = QZPastedSound::decode(
        Record(2 | 4).add<int64_t>(50).add<uint64_t>(2).add(0.5f).add(0.5f).bytes);
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->sizeSamples, 50);
    EXPECT_EQ(tooLarge->pasteCount(), 2);
}

// The first decode proves the base record good. Without it, the cases cut from or added to it
// could be refused for some other reason and prove nothing.
TEST(PastedSound, BadBytesGiveNoObject)
{
    QZPastedSound good;
    good.sizeSamples = 2;
    good.soundData = std::vector<float> {0.1f, 0.2f};
    const QByteArray valid = good.encode();
    ASSERT_TRUE(QZPastedSound::decode(valid));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The header takes 12 bytes, so 10 cut into the flags. "Count beyond the bytes" announces
    // three samples and brings one. The huge count must be checked against the bytes left, since a
    // vector of that size would throw and fail the test. The infinite sample stands second, so a
    // check of the first sample alone would miss it.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"text of another program", QByteArray("hello, clipboard")},
        {"wrong magic", Record(0, "SVXC").bytes},
        {"wrong version", Record(0, "SVXS", 2).bytes},
        {"unknown flag", Record(8).bytes},
        {"truncated header", valid.left(10)},
        {"truncated start", Record(1).add<uint16_t>(7).bytes},
        {"truncated samples", valid.left(valid.size() - 1)},
        {"trailing byte", valid + QByteArray(1, '\0')},
        {"negative size", Record(2).add<int64_t>(-1).bytes},
        {"negative start", Record(1).add<int64_t>(-5).bytes},
        {"count beyond the bytes", Record(4).add<uint64_t>(3).add(0.5f).bytes},
        {"huge count", Record(4).add<uint64_t>(std::numeric_limits<uint64_t>::max()).bytes},
        {"NaN sample", Record(4).add<uint64_t>(1).add(nan).bytes},
        {"infinite sample", Record(4).add<uint64_t>(2).add(0.0f).add(-inf).bytes},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(QZPastedSound::decode(c.bytes)) << c.name;

    // A clipboard with the bytes under another type has no excerpt.
    QMimeData other;
    // These bytes decode well, as shown above, so only the type can be the reason for the refusal.
    other.setData(QStringLiteral("application/octet-stream"), valid);
    EXPECT_FALSE(QZPastedSound::fromMimeData(&other));
    EXPECT_FALSE(QZPastedSound::fromMimeData(nullptr));
}

TEST(PastedCalls, ThreeCallsRoundTripWithEveryKeyBitExact)
{
    const auto calls = threeCalls();
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(QZPastedCalls::fromCalls(calls).writeToClipboard(clipboard));
    EXPECT_FALSE(QZPastedSound::readFromClipboard(clipboard));
    const auto read = QZPastedCalls::readFromClipboard(clipboard);
    ASSERT_TRUE(read);
    const auto back = read->calls();
    // Checked before the loop, which indexes back without a bounds check.
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].callNumber, calls[i].callNumber);
        EXPECT_EQ(back[i].callData.keys(), calls[i].callData.keys());
        for (auto it = calls[i].callData.cbegin(); it != calls[i].callData.cend(); ++it) {
            // memcmp needs an address, so the value goes into a variable first. A key that got
            // lost would read as a default value here; the comparison of the keys above reports it
            // by itself.
            const float got = back[i].callData.value(it.key());
            // Comparing bytes is stricter than ==, which takes 0 and -0 for equal.
            EXPECT_EQ(std::memcmp(&got, &it.value(), sizeof(float)), 0) << it.key().toStdString();
        }
    }
}

// Three of the payloads are well-formed property lists with the wrong content: a dictionary as
// root, an entry that is no dictionary, and a call without its "Call" number.
TEST(PastedCalls, PayloadsThatAreNotAListOfCallsGiveNoObject)
{
    const QByteArray dictRoot = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                "<dict><key>Call</key><integer>1</integer></dict></plist>";
    const QByteArray strings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                               "<array><string>a</string></array></plist>";
    const QByteArray noNumber = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                                "<array><dict><key>Start</key><real>1</real></dict></array></plist>";
    const QByteArray valid = callsfile::encode(threeCalls());
    QByteArray hugeValue = valid;
    // 1e100 fits a double but not a float, whose largest value is about 3.4e38. The text to
    // replace depends on how encode() writes 2500.
    hugeValue.replace("<real>2500</real>", "<real>1e100</real>");
    // replace() changes nothing when it finds no match, and the case would then hold valid calls.
    ASSERT_NE(hugeValue, valid);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The garbage starts with a zero byte, so its length of 10 is given explicitly; measured as a
    // C string it would be empty and repeat the first case.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("\x00\x01\x02garbage", 10)},
        {"truncated", valid.left(valid.size() / 2)},
        {"dictionary root", dictRoot},
        {"array of strings", strings},
        {"call without number", noNumber},
        {"a sound excerpt", QZPastedSound {}.encode()},
        {"value beyond the float range", hugeValue},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(QZPastedCalls::decode(c.bytes)) << c.name;
    // A list of no calls is still a list: it decodes, unlike the payload of no bytes above.
    EXPECT_TRUE(QZPastedCalls::decode(callsfile::encode({})));
}
