/*
 * Checks that sonagram and spectrum markers survive being written to a binary property list and
 * read back, and that anything malformed is refused as a whole. Markers pass through their own
 * encoding into dictionaries, then through the archive into a file, and come back as an optional
 * list that is empty of value on failure. Damaged input is made by editing a valid dictionary and
 * encoding it directly with the codec, past the archive's own writer. Writes that fail are also
 * checked for leaving the earlier file readable.
 */
#include "sound/MarkerArchive.h"

#include "sound/PlistCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Builds a marker with every stored field set, varied by the seed. Seed 3, for example, gives
// attachment 3, a label oriented to the right and an FFT size of 512 << 3 = 4096. The seed must
// not be negative, as it is used as a shift count.
SonagramMarker sonagramMarker(int seed)
{
    SonagramMarker m;
    m.origin = QPointF(10.25 + seed, 20.5);
    m.corners = {QPointF(1, 2), QPointF(3, 4)};
    m.sampleFreq
        = {QPointF(12345.0 + seed, 45000.125), QPointF(12999.0, 0.1), QPointF(-1.0, 1e-300)};
    m.labelPosition = QPointF(0.1, -7.75);
    m.labelOrientationRight = seed % 2 == 1;
    m.labelAttach = SonagramMarkerAttach(seed % 4);
    // The dash and the check mark lie outside Latin-1, so the comment only survives if the text is
    // stored as Unicode.
    m.comment = QStringLiteral("Myotis – Rufe ✓ %1").arg(seed);
    m.lastFFTSize = 512 << seed;
    m.lastOverlap = QStringLiteral("93.75");
    // Fills the label layer, so that the round trip can show that it is not stored.
    m.updateLabelLayer();
    return m;
}

// Compares the stored fields only; corners and the label layer are left out because reading does
// not restore them.
void expectSameCodedFields(const SonagramMarker& a, const SonagramMarker& b)
{
    EXPECT_EQ(a.origin, b.origin);
    EXPECT_EQ(a.sampleFreq, b.sampleFreq);
    EXPECT_EQ(a.labelPosition, b.labelPosition);
    EXPECT_EQ(a.labelOrientationRight, b.labelOrientationRight);
    EXPECT_EQ(a.labelAttach, b.labelAttach);
    EXPECT_EQ(a.comment, b.comment);
    EXPECT_EQ(a.lastFFTSize, b.lastFFTSize);
    EXPECT_EQ(a.lastOverlap, b.lastOverlap);
}

// Encodes any root value, including ones the archive would not write, so that the decoders can be
// given malformed lists.
QByteArray fileOf(const QVariant& root)
{
    return plistcodec::encode(root, plistcodec::Format::Binary);
}

} // namespace

TEST(MarkerArchive, SonagramMarkersRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("markers.plist"));
    // These seeds cover three of the four attachments (0, 1 and 3) and both label orientations.
    const std::vector<SonagramMarker> markers {
        sonagramMarker(0), sonagramMarker(1), sonagramMarker(3)};
    ASSERT_TRUE(markerarchive::write(path, markers));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("bplist00"));
    // The root is an array of dictionaries that hold exactly the coded keys.
    const auto root = plistcodec::decode(bytes);
    ASSERT_TRUE(root);
    const QVariantMap first = root->toList().at(0).toMap();
    // QVariantMap keeps its keys sorted, so the expected names are in alphabetical order, and an
    // additional key would fail the comparison.
    EXPECT_EQ(first.keys(),
        (QStringList {"comment", "labelAttach", "labelOrientationRight", "labelPosition",
            "lastFFTSize", "lastOverlap", "origin", "sampleFreq"}));
    EXPECT_EQ(first.value(QStringLiteral("origin")), QVariant(QVariantList {10.25, 20.5}));
    // The stored types matter as well as the values: strict decoding refuses an integer where the
    // orientation is expected.
    EXPECT_EQ(first.value(QStringLiteral("labelOrientationRight")).typeId(), QMetaType::Bool);
    EXPECT_EQ(first.value(QStringLiteral("lastFFTSize")).typeId(), QMetaType::LongLong);

    const auto back = markerarchive::readSonagramMarkers(path);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        expectSameCodedFields((*back)[i], markers[i]);
        // Drawing state is not stored: no corners, a label that is not laid out yet.
        EXPECT_TRUE((*back)[i].corners.isEmpty());
        EXPECT_TRUE((*back)[i].labelLayer.string.isEmpty());
        EXPECT_EQ((*back)[i].labelLayer.frame, QRectF());
    }

    // An empty list is a valid file. It has to give an engaged optional holding no markers, not
    // the empty optional that means failure.
    const auto none = markerarchive::decodeSonagramMarkers(
        markerarchive::encode(std::vector<SonagramMarker> {}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(MarkerArchive, SpectrumMarkersRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("spectrum.plist"));
    SpectrumMarker m;
    m.origin = QPointF(3.5, 4.25);
    m.corners = {QPointF(9, 9)};
    // Has more digits than a float can hold, so a detour through single precision would fail the
    // exact comparison below.
    m.markerFreq = 45123.456789012345;
    m.labelPosition = QPointF(-1, 2);
    m.comment = QStringLiteral("peak");
    // The marker is stored twice and the second copy is examined, so an element after the first is
    // covered too.
    ASSERT_TRUE(markerarchive::write(path, std::vector<SpectrumMarker> {m, m}));
    const auto back = markerarchive::readSpectrumMarkers(path);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1].origin, m.origin);
    EXPECT_EQ((*back)[1].markerFreq, m.markerFreq);
    EXPECT_EQ((*back)[1].labelPosition, m.labelPosition);
    EXPECT_EQ((*back)[1].comment, m.comment);
    EXPECT_TRUE((*back)[1].corners.isEmpty());
    // A spectrum file is no sonagram file: its dictionaries lack the sonagram keys.
    EXPECT_FALSE(markerarchive::readSonagramMarkers(path).has_value());
}

TEST(MarkerArchive, InfiniteAndNaNValuesRoundTrip)
{
    QTemporaryDir dir;
    const double inf = std::numeric_limits<double>::infinity();
    SonagramMarker m = sonagramMarker(1);
    m.origin = QPointF(inf, -inf);
    m.sampleFreq = {QPointF(std::nan(""), 1.0), QPointF(2.0, -inf)};
    const QString path = dir.filePath(QStringLiteral("inf.plist"));
    ASSERT_TRUE(markerarchive::write(path, std::vector<SonagramMarker> {m}));
    const auto back = markerarchive::readSonagramMarkers(path);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    // (QPointF's own comparison is fuzzy and never equal for infinities.)
    EXPECT_EQ(back->front().origin.x(), inf);
    EXPECT_EQ(back->front().origin.y(), -inf);
    // NaN compares unequal even to itself, so it needs isnan instead of an equality check.
    EXPECT_TRUE(std::isnan(back->front().sampleFreq.at(0).x()));
    EXPECT_EQ(back->front().sampleFreq.at(1).y(), -inf);

    // The spectrum marker has its own fields, so its frequency and its label position are tested
    // with such values separately.
    SpectrumMarker s;
    s.markerFreq = -inf;
    s.labelPosition = QPointF(std::nan(""), inf);
    const QString spectrumPath = dir.filePath(QStringLiteral("spectrum.plist"));
    ASSERT_TRUE(markerarchive::write(spectrumPath, std::vector<SpectrumMarker> {s}));
    const auto spectrum = markerarchive::readSpectrumMarkers(spectrumPath);
    ASSERT_TRUE(spectrum);
    EXPECT_EQ(spectrum->front().markerFreq, -inf);
    EXPECT_TRUE(std::isnan(spectrum->front().labelPosition.x()));
    EXPECT_EQ(spectrum->front().labelPosition.y(), inf);
}

TEST(MarkerArchive, CommentThatWouldNotReadBackIsRefusedAndTheOldFileStays)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.plist"));
    ASSERT_TRUE(markerarchive::write(path, std::vector<SonagramMarker> {sonagramMarker(2)}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The exact bytes are kept, so that a refused write can be shown to have left the file
    // untouched and not merely readable.
    const QByteArray before = file.readAll();
    file.close();
    // A NUL would cut the text short. A control character is kept: a binary list holds it.
    {
        SonagramMarker kept = sonagramMarker(3);
        kept.comment = QStringLiteral("a\u0001b");
        QString error;
        ASSERT_TRUE(markerarchive::write(path, std::vector<SonagramMarker> {kept}, &error))
            << error.toStdString();
        const auto back = markerarchive::readSonagramMarkers(path, &error);
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_EQ(back->front().comment, kept.comment);
        // Puts the first marker back, since the accepted write replaced it. The byte comparison
        // below relies on equal markers being encoded to equal bytes.
        ASSERT_TRUE(markerarchive::write(path, std::vector<SonagramMarker> {sonagramMarker(2)}));
    }
    // The NUL is appended as a character of its own, giving a string of length 2 whose second
    // character is NUL.
    for (const QString& comment : {QString(QStringLiteral("x")).append(QChar(0))}) {
        SonagramMarker bad = sonagramMarker(3);
        bad.comment = comment;
        QString error;
        EXPECT_FALSE(markerarchive::write(path, std::vector<SonagramMarker> {bad}, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("read back"))) << error.toStdString();
        SpectrumMarker spectrum;
        spectrum.comment = comment;
        EXPECT_FALSE(markerarchive::write(path, std::vector<SpectrumMarker> {spectrum}, &error));
        // The file is opened anew for each comparison, so it reads what is at the path after both
        // refused writes.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
    }
}

// Each case breaks one thing in an otherwise valid list and expects no markers at all, not just
// the loss of the bad one.
TEST(MarkerArchive, StrictDecodingRejectsTheWholeFile)
{
    const QVariantMap good = sonagramMarker(1).encode();
    using Edit = std::function<void(QVariantMap&)>;
    // Each edit changes a fresh copy of the valid dictionary, so a refusal can be traced to that
    // one change. The loop adds one edit per stored key, which makes every key mandatory.
    std::vector<std::pair<std::string, Edit>> edits;
    for (const QString& key : good.keys())
        edits.emplace_back(
            "without " + key.toStdString(), [key](QVariantMap& d) { d.remove(key); });
    // The returned function copies the value but keeps only the pointer to the key, which is fine
    // for the string literals passed here.
    const auto set = [](const char* key, QVariant value) {
        return [key, value](QVariantMap& d) { d.insert(QString::fromLatin1(key), value); };
    };
    // Valid attachments are 0 to 3, so 4 and -1 lie just outside the range, and 1.5 is a number
    // without an integral value.
    edits.emplace_back("labelAttach 4", set("labelAttach", qlonglong(4)));
    edits.emplace_back("labelAttach -1", set("labelAttach", qlonglong(-1)));
    edits.emplace_back("labelAttach 1.5", set("labelAttach", 1.5));
    edits.emplace_back("origin a string", set("origin", QStringLiteral("0,0")));
    edits.emplace_back("origin of three", set("origin", QVariantList {1.0, 2.0, 3.0}));
    edits.emplace_back("origin of strings", set("origin", QVariantList {QStringLiteral("1"), 2.0}));
    edits.emplace_back("sampleFreq of reals", set("sampleFreq", QVariantList {1.0, 2.0}));
    edits.emplace_back("comment a number", set("comment", 5.0));
    edits.emplace_back("orientation an integer", set("labelOrientationRight", qlonglong(1)));
    edits.emplace_back("FFT size a string", set("lastFFTSize", QStringLiteral("512")));
    // 2 to the power of 40 fits the stored 64-bit integer but not an int; cut down to 32 bits it
    // would silently become 0. The cast comes before the shift so that the shift is done in 64
    // bits.
    edits.emplace_back("FFT size beyond int", set("lastFFTSize", qlonglong(1) << 40));
    edits.emplace_back("overlap a number", set("lastOverlap", 93.75));

    for (const auto& [name, edit] : edits) {
        QVariantMap bad = good;
        edit(bad);
        QString error;
        // The valid marker comes first, so the decoder has already met a good element when it
        // reaches the bad one and must still give nothing back.
        EXPECT_FALSE(markerarchive::decodeSonagramMarkers(fileOf(QVariantList {good, bad}), &error))
            << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }

    // These are broken at the level of the file or its root. The garbage case has the right 8-byte
    // signature followed by 3 meaningless bytes, hence the explicit length of 11.
    const std::pair<const char*, QByteArray> files[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("bplist00\xff\xff\xff", 11)},
        {"dictionary root", fileOf(good)},
        {"element not a dictionary", fileOf(QVariantList {good, QStringLiteral("marker")})},
    };
    for (const auto& [name, bytes] : files) {
        EXPECT_FALSE(markerarchive::decodeSonagramMarkers(bytes)) << name;
        EXPECT_FALSE(markerarchive::decodeSpectrumMarkers(bytes)) << name;
    }

    // Accepted forms: extra keys are ignored, a real with an integral value reads as an integer,
    // integers serve as reals.
    QVariantMap lenient = good;
    lenient.insert(QStringLiteral("corners"), QVariantList {});
    // A real is accepted here because 1024.0 converts to an integer without loss, unlike the 1.5
    // refused above.
    lenient.insert(QStringLiteral("lastFFTSize"), 1024.0);
    lenient.insert(QStringLiteral("origin"), QVariantList {qlonglong(3), 4.5});
    const auto ok = markerarchive::decodeSonagramMarkers(fileOf(QVariantList {lenient}));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->front().lastFFTSize, 1024);
    EXPECT_EQ(ok->front().origin, QPointF(3, 4.5));

    // A default marker already encodes all of its keys, so removing them one at a time covers each
    // required key of this type.
    const QVariantMap spectrum = SpectrumMarker().encode();
    for (const QString& key : spectrum.keys()) {
        QVariantMap bad = spectrum;
        bad.remove(key);
        EXPECT_FALSE(markerarchive::decodeSpectrumMarkers(fileOf(QVariantList {bad})))
            << key.toStdString();
    }
    QVariantMap badFreq = spectrum;
    badFreq.insert(QStringLiteral("markerFreq"), QStringLiteral("45 kHz"));
    EXPECT_FALSE(markerarchive::decodeSpectrumMarkers(fileOf(QVariantList {badFreq})));
}

TEST(MarkerArchive, KeysAttachAndLabel)
{
    EXPECT_EQ(SonagramMarker::codingKey(QStringLiteral("lastOverlap")),
        SonagramMarker::CodingKeys::lastOverlap);
    // The lookup is case-sensitive, and a member that is not stored, such as corners, has no key.
    EXPECT_FALSE(SonagramMarker::codingKey(QStringLiteral("Origin")));
    EXPECT_FALSE(SonagramMarker::codingKey(QStringLiteral("corners")));
    EXPECT_EQ(SpectrumMarker::codingKey(QStringLiteral("markerFreq")),
        SpectrumMarker::CodingKeys::markerFreq);
    EXPECT_FALSE(SpectrumMarker::codingKey(QStringLiteral("sampleFreq")));

    for (int raw = 0; raw <= 3; ++raw)
        EXPECT_EQ(sonagramMarkerAttachFromRaw(raw), SonagramMarkerAttach(raw));
    EXPECT_FALSE(sonagramMarkerAttachFromRaw(4));
    EXPECT_FALSE(sonagramMarkerAttachFromRaw(-1));

    SonagramMarker m;
    // The frame starts with a position and a size of 1 by 1, to show that the update keeps the
    // position and replaces only the size.
    m.labelLayer.frame = QRectF(5, 6, 1, 1);
    // The expected width is 9 per visible character: 10 digits give 90 and an empty comment gives
    // 0. The last text has 4 UTF-16 units but 3 characters, so it gives 27 and not 36. The height
    // is 24 even for an empty comment.
    const std::pair<QString, double> labels[] = {
        {QStringLiteral("0123456789"), 90.0}, {QString(), 0.0},
        {QStringLiteral("e\u0301t\u00e9"), 27.0}, // a combining accent is part of its character
    };
    for (const auto& [comment, width] : labels) {
        m.comment = comment;
        m.updateLabelLayer();
        EXPECT_EQ(m.labelLayer.string, comment);
        EXPECT_EQ(m.labelLayer.frame, QRectF(5, 6, width, 24)) << comment.toStdString();
    }
}

TEST(MarkerArchive, FailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.plist"));
    ASSERT_TRUE(markerarchive::write(path, std::vector<SonagramMarker> {sonagramMarker(2)}));
    QString error;
    // The path treats the existing file as a directory, so nothing can be created below it and the
    // write has to fail.
    EXPECT_FALSE(markerarchive::write(path + QStringLiteral("/sub.plist"),
        std::vector<SonagramMarker> {sonagramMarker(1)}, &error));
    EXPECT_FALSE(error.isEmpty());
    const auto back = markerarchive::readSonagramMarkers(path);
    ASSERT_TRUE(back);
    // The marker written first must still be there, compared with a newly built one of the same
    // seed.
    expectSameCodedFields(back->front(), sonagramMarker(2));
}
