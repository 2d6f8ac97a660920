// Writes the seed corpus of the fuzz targets: small valid files of every format the readers take,
// made with the program's own writers. Run by scripts/make-fuzz-corpus.

#include "HostilePlists.h"

#include "calls/CallsFile.h"
#include "calls/MeasurementTable.h"
#include "sound/MarkerArchive.h"
#include "sound/PlistCodec.h"

#include "sound/SoundContainer.h"
#include "calls/QZPastedCalls.h"
#include "tools/core/CallDesignFile.h"
#include "tools/core/QZPastedSound.h"

#include <sndfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <clocale>
#include <cstdio>

namespace {

bool put(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    return true;
}

std::vector<CallMeasurements> sampleCalls()
{
    std::vector<CallMeasurements> calls;
    for (int n = 1; n <= 2; ++n) {
        CallMeasurements::Values v{
            {QStringLiteral("Start"), 100.0f * float(n)}, {QStringLiteral("Size"), 5.0f},
            {QStringLiteral("Startsample"), 50000.0f * float(n)}, {QStringLiteral("Sizesample"), 2500.0f},
            {QStringLiteral("SFreq"), 80.0f},  {QStringLiteral("EFreq"), 40.0f},
            {QStringLiteral("IPI"), n == 1 ? 0.0f : 100.0f},
        };
        for (int i = 1; i <= 10; ++i) {
            v.insert(QStringLiteral("Time%1").arg(i), 0.1f * float(i));
            v.insert(QStringLiteral("Freq%1").arg(i), 80.0f - 4.0f * float(i));
        }
        CallMeasurements::Values ident{{QStringLiteral("Fmod"), 45.5f}, {QStringLiteral("Rmin"), -0.25f}};
        calls.emplace_back(v, n, n == 2 ? QStringLiteral("Pipistrellus") : QString(), n == 2 ? 0.75f : 0.0f,
                           0.0f, ident);
    }
    return calls;
}

// A short sweep as a file written by libsndfile; the fuzz input is the picker byte plus the file.
QByteArray sndfileBytes(const QString& scratch, int format, int rate, int channels, int frames)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(scratch).constData(), SFM_WRITE, &info);
    if (!file)
        return {};
    std::vector<float> samples(size_t(frames * channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float((i * 7919) % 200) / 200.0f - 0.25f;
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    QFile f(scratch);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray le16(int v)
{
    return QByteArray{char(v & 0xFF), char((v >> 8) & 0xFF)};
}

QByteArray le32(uint32_t v)
{
    return le16(int(v & 0xFFFF)) + le16(int(v >> 16));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus <corpus folder>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    bool ok = true;

    const auto calls = sampleCalls();
    ok &= put(root + QStringLiteral("/callsfile"), QStringLiteral("two-calls.qzCalls"), callsfile::encode(calls));
    ok &= put(root + QStringLiteral("/callsfile"), QStringLiteral("empty.qzCalls"), callsfile::encode({}));

    for (bool extended : {false, true})
        ok &= put(root + QStringLiteral("/table"),
                  extended ? QStringLiteral("extended.ardilon2") : QStringLiteral("plain.ardilon2"),
                  measurementtable::measurementTableText(calls, extended, QStringLiteral("/data/night1.wav"),
                                                         QStringLiteral("."))
                      .toLatin1());

    SonagramMarker sona;
    sona.origin = QPointF(10, 20);
    sona.sampleFreq = {QPointF(1000, 45.5), QPointF(2000, 40)};
    sona.labelPosition = QPointF(12, 30);
    sona.comment = QStringLiteral("knee");
    sona.lastFFTSize = 512;
    sona.lastOverlap = QStringLiteral("93.75");
    ok &= put(root + QStringLiteral("/markers"), QStringLiteral("sonagram.plist"), markerarchive::encode({sona}));
    SpectrumMarker spectrum;
    spectrum.origin = QPointF(5, 6);
    spectrum.markerFreq = 45000;
    spectrum.comment = QStringLiteral("peak");
    ok &= put(root + QStringLiteral("/markers"), QStringLiteral("spectrum.plist"), markerarchive::encode({spectrum}));

    ok &= put(root + QStringLiteral("/plist"), QStringLiteral("calls.xml"), callsfile::encode(calls));

    // Sound files: the first byte picks the name the reader sees (0 .wav, 1 .raw, 3 .flac, 4 .mp3).
    const QString scratch = QDir::tempPath() + QStringLiteral("/make_fuzz_corpus.snd");
    const QString sounds = root + QStringLiteral("/soundfile");
    struct Snd {
        const char* name;
        char picker;
        int format, rate, channels, frames;
    };
    const Snd snds[] = {
        {"wav16-mono-500k", 0, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 500000, 1, 200},
        {"wav8-stereo-44k", 0, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100, 2, 100},
        {"wav24-stereo-384k", 0, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 384000, 2, 100},
        {"wavfloat-mono-250k", 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 250000, 1, 100},
        {"wavex-32-mono-96k", 0, SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 96000, 1, 100},
        {"flac-stereo-192k", 3, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 192000, 2, 300},
        {"mp3-mono-44k", 4, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1, 1200},
    };
    for (const Snd& snd : snds) {
        const QByteArray file = sndfileBytes(scratch, snd.format, snd.rate, snd.channels, snd.frames);
        if (!file.isEmpty())
            ok &= put(sounds, QLatin1String(snd.name), QByteArray(1, snd.picker) + file);
    }
    QFile::remove(scratch);
    QByteArray raw(1, '\1');
    for (int i = 0; i < 101; ++i)
        raw += char(i * 37);
    ok &= put(sounds, QStringLiteral("raw-odd"), raw);
    // The hand-parsed variant: "fmt ", channels at 8, rate at 12, "data" at 24, samples from 28.
    QByteArray variant = QByteArray(1, '\0') + "fmt " + le32(16) + le16(1) + le16(2) + le32(250000) +
                         QByteArray(8, '\0') + "data";
    for (int v : {1, -1, 32767, -32768, 1000, -1000})
        variant += le16(v);
    ok &= put(sounds, QStringLiteral("handparsed-stereo"), variant);
    // A float WAVE holding NaN and infinity, and a WAVE stating 1 bit per sample.
    const auto wave = [](uint16_t tag, uint16_t bits, uint16_t blockAlign, const QByteArray& data) {
        return QByteArray(1, '\0') + "RIFF" + le32(uint32_t(36 + data.size())) + "WAVEfmt " + le32(16)
            + le16(tag) + le16(1) + le32(44100) + le32(44100u * blockAlign) + le16(blockAlign)
            + le16(bits) + "data" + le32(uint32_t(data.size())) + data;
    };
    QByteArray nonFinite;
    for (uint32_t v : {0x3F000000u, 0x7FC00000u, 0x7F800000u, 0xFF800000u, 0xBE800000u})
        nonFinite += le32(v);
    ok &= put(sounds, QStringLiteral("wavfloat-nan"), wave(3, 32, 4, nonFinite));
    ok &= put(sounds, QStringLiteral("wav1-mono"), wave(1, 1, 1, QByteArray(16, '\x55')));

    // WAVE files with metadata chunks for the chunk reader: one before the data, odd-sized with its
    // pad byte, and one after it; a second file ends in a chunk that claims more than it holds.
    const QString riffs = root + QStringLiteral("/riffchunks");
    const auto chunk = [](const char* id, const QByteArray& payload) {
        QByteArray c = QByteArray(id, 4) + le32(uint32_t(payload.size())) + payload;
        return payload.size() % 2 ? c + '\0' : c;
    };
    const QByteArray fmt = chunk("fmt ", le16(1) + le16(1) + le32(384000) + le32(768000) + le16(2) + le16(16));
    const QByteArray body = QByteArray("WAVE") + fmt + chunk("guan", "GUANO|Version:1.0\nTE:1\n")
        + chunk("data", le16(100) + le16(-100) + le16(7) + le16(0))
        + chunk("LIST", QByteArray("INFO") + chunk("ISFT", "Rec 1"));
    ok &= put(riffs, QStringLiteral("guan-list"), QByteArray("RIFF") + le32(uint32_t(body.size())) + body);
    const QByteArray cut = QByteArray("WAVE") + fmt + QByteArray("data") + le32(1000) + le16(5);
    ok &= put(riffs, QStringLiteral("cut-short"), QByteArray("RIFF") + le32(uint32_t(cut.size())) + cut);

    // Raw import: the sheet's answers on the first line, then the samples.
    const QString imports = root + QStringLiteral("/rawimport");
    QByteArray samples;
    for (int i = 0; i < 64; ++i)
        samples += char(i * 11);
    ok &= put(imports, QStringLiteral("16-intel-stereo"), "384000|16-bit Intel|Stereo|interleaved\n" + samples);
    ok &= put(imports, QStringLiteral("8-bit-mono"), "96000|8-bit|Mono|interleaved\n" + samples);
    ok &= put(imports, QStringLiteral("ppc-planar"), "500000|16-bit PPC|Stereo|planar\n" + samples);
    ok &= put(imports, QStringLiteral("float"), "250000|32-bit Float|Mono|interleaved\n" + samples);

    // Clipboard objects: a sound excerpt and call lists as the copy commands write them.
    QZPastedSound excerpt;
    excerpt.startSample = 1000;
    excerpt.sizeSamples = 3;
    excerpt.soundData = std::vector<float> {0.25f, -0.5f, 0.125f};
    ok &= put(root + QStringLiteral("/pastedsound"), QStringLiteral("three-samples"), excerpt.encode());
    ok &= put(root + QStringLiteral("/pastedsound"), QStringLiteral("no-samples"), QZPastedSound {}.encode());
    ok &= put(root + QStringLiteral("/pastedcalls"), QStringLiteral("two-calls"),
        QZPastedCalls::fromCalls(calls).callData);
    ok &= put(root + QStringLiteral("/pastedcalls"), QStringLiteral("no-calls"), QZPastedCalls::fromCalls({}).callData);

    // Call designs: a straight one and one with a point of every kind.
    const calldesignfile::Settings designSettings {80, 2, 100, 2};
    ok &= put(root + QStringLiteral("/calldesign"), QStringLiteral("straight.calldesign"),
        calldesignfile::encode(calldesignfile::arrays({60, 150}, {}, {300, 90}, designSettings)));
    const std::vector<callMarker> points {{QPointF(100, 140), MarkerType::linear, {}},
        {QPointF(150, 120), MarkerType::quadratic, {QPointF(140, 110)}},
        {QPointF(200, 100), MarkerType::cubic, {QPointF(190, 90), QPointF(210, 110)}}};
    ok &= put(root + QStringLiteral("/calldesign"), QStringLiteral("three-kinds.calldesign"),
        calldesignfile::encode(calldesignfile::arrays({60, 150}, points, {300, 90}, designSettings)));

    // Settings files: one of every type of value, and the same with one value that cannot be read
    // (the reader then goes entry by entry).
    const QVariantMap settings {{QStringLiteral("MainSonaFFTSize"), qlonglong(512)},
        {QStringLiteral("MainSonadBCutoff"), -36.5}, {QStringLiteral("MainSonaCallsColored"), true},
        {QStringLiteral("DiscrSpecies"), QStringLiteral("Myotis")},
        {QStringLiteral("MainSonaRed"), QVariantList {qlonglong(255), 0.5}},
        {QStringLiteral("Window"),
            QVariantMap {{QStringLiteral("frame"), QByteArray("\x01\x02", 2)}}}};
    const QByteArray settingsXml = plistcodec::encode(settings, plistcodec::Format::Xml);
    ok &= put(root + QStringLiteral("/settings"), QStringLiteral("settings.plist"), settingsXml);
    ok &= put(root + QStringLiteral("/settings"), QStringLiteral("one-bad-value.plist"),
        QByteArray(settingsXml).replace("<integer>512</integer>", "<integer>5x2</integer>"));

    // Every property-list reader gets a list nested far too deep, one that refers to its values
    // far too often (16 references at each of 8 levels, so that no single changed byte brings its
    // expanded size within the codec's bound) and one that refers to a text of 4 KB 300 times.
    for (const char* target : {"plist", "callsfile", "calldesign", "markers", "pastedcalls"}) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(target);
        ok &= put(folder, QStringLiteral("nested-1000"), hostileplists::nested(1000));
        ok &= put(folder, QStringLiteral("reference-bomb"), hostileplists::referenceBomb(16, 8));
        ok &= put(folder, QStringLiteral("text-references"), hostileplists::stringReferences(300, 4096));
    }
    // Lists a few bytes of which stand for a value of a hundred, small enough to read: references
    // to one number or one call, empty dictionaries, and an XML list that declares an entity.
    for (const char* target :
        {"plist", "callsfile", "calldesign", "markers", "pastedcalls", "settings"}) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(target);
        ok &= put(
            folder, QStringLiteral("number-references"), hostileplists::numberReferences(20000));
        ok &= put(
            folder, QStringLiteral("call-references"), hostileplists::callReferences(2000, 3));
        ok &= put(folder, QStringLiteral("empty-dictionaries.xml"),
            hostileplists::emptyDictionariesXml(2000));
        ok &= put(folder, QStringLiteral("entity-references.xml"),
            hostileplists::entityReferencesXml(100, 200));
    }
    ok &= put(root + QStringLiteral("/settings"), QStringLiteral("settings-bomb"),
        hostileplists::settingsBomb(20000));
    return ok ? 0 : 1;
}
