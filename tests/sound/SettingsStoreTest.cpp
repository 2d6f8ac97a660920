/*
 * Checks how settings and property lists are stored and read back: the typed getters and defaults
 * of SettingsStore, the XML and binary forms of plistcodec, archived colours and the replacing of
 * a file by atomicfile. Store tests work on a settings file in a temporary folder of their own,
 * and persistence is tested by opening a second store on the same path. Codec tests encode and
 * decode in memory or compare the produced text. Some tests change process-wide state, the numeric
 * locale or the file-size limit, and must put it back before they go on to their checks.
 */
#include "sound/AtomicFile.h"
#include "sound/ColorArchive.h"
#include "sound/PlistCodec.h"
#include "sound/SettingsStore.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <csignal>
#include <limits>
#include <random>

#include <sys/resource.h>

namespace {
// The folder is new for each test, so no settings file exists yet and a store opened on this path
// starts without values.
QString storePath(const QTemporaryDir& dir)
{
    return dir.path() + QStringLiteral("/settings.plist");
}
} // namespace

TEST(SettingsStore, AbsentKeyGivesNoValueFromEveryGetter)
{
    QTemporaryDir dir;
    SettingsStore store(storePath(dir));
    const auto key = DefaultsKey::MainSonadBGain;
    EXPECT_FALSE(store.defaultsInt(key));
    EXPECT_FALSE(store.defaultsBool(key));
    EXPECT_FALSE(store.defaultsNumber(key));
    EXPECT_FALSE(store.defaultsFloat(key));
    EXPECT_FALSE(store.defaultsData(key));
    EXPECT_FALSE(store.defaultsString(key));
    EXPECT_FALSE(store.defaultsDouble(key));
}

TEST(SettingsStore, GettersRefuseOtherTypes)
{
    QTemporaryDir dir;
    SettingsStore store(storePath(dir));
    // The text "512" is not converted to a number: the integer getter gives nothing and only the
    // string getter returns it.
    store.setValue(keyString(DefaultsKey::OverviewSonaFFTSize), QStringLiteral("512"));
    EXPECT_FALSE(store.defaultsInt(DefaultsKey::OverviewSonaFFTSize));
    EXPECT_EQ(store.defaultsString(DefaultsKey::OverviewSonaFFTSize), QStringLiteral("512"));

    // An array is not unwrapped either, even when it holds a single number.
    store.setValue(keyString(DefaultsKey::MainSonaRed), QVariantList{qlonglong(255)});
    EXPECT_FALSE(store.defaultsNumber(DefaultsKey::MainSonaRed));

    const auto key = keyString(DefaultsKey::MainSonaSpectrumLive);
    // Besides a real boolean, only the integers 0 and 1 are taken as one. The integer 2, the
    // fraction 0.5 and the text "1" give no value rather than true.
    const std::pair<QVariant, std::optional<bool>> bools[] = {
        {qlonglong(0), false}, {qlonglong(1), true}, {true, true}, {qlonglong(2), std::nullopt},
        {0.5, std::nullopt},   {QStringLiteral("1"), std::nullopt},
    };
    for (const auto& [stored, expected] : bools) {
        store.setValue(key, stored);
        EXPECT_EQ(store.defaultsBool(DefaultsKey::MainSonaSpectrumLive), expected) << stored.toString().toStdString();
    }

    // A stored real is readable as an integer only when it is whole: 2.5 gives nothing, 3.0 gives
    // 3.
    store.setValue(keyString(DefaultsKey::MainSonadBCutoff), 2.5);
    EXPECT_FALSE(store.defaultsInt(DefaultsKey::MainSonadBCutoff));
    EXPECT_EQ(store.defaultsDouble(DefaultsKey::MainSonadBCutoff), 2.5);
    store.setValue(keyString(DefaultsKey::MainSonadBCutoff), 3.0);
    EXPECT_EQ(store.defaultsInt(DefaultsKey::MainSonadBCutoff), 3);
    EXPECT_EQ(store.defaultsFloat(DefaultsKey::MainSonadBCutoff), 3.0f);
}

TEST(SettingsStore, ValuesAndTypesSurviveANewInstance)
{
    QTemporaryDir dir;
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end and leave the array empty.
    const QByteArray blob("\x00\x01\x02", 3);
    {
        // The inner scope destroys this store before the file is opened again. sync() is not
        // called, so the values have to be written by the time the scope ends.
        SettingsStore store(storePath(dir));
        store.setValue(QStringLiteral("anInt"), qlonglong(300));
        store.setValue(QStringLiteral("aDouble"), 0.04);
        store.setValue(QStringLiteral("aBool"), true);
        store.setValue(QStringLiteral("aString"), QStringLiteral("-36 dB"));
        store.setValue(QStringLiteral("anArray"), QVariantList{qlonglong(255)});
        store.setValue(QStringLiteral("aData"), blob);
        store.setValue(QStringLiteral("aDict"), QVariantMap{{QStringLiteral("k"), 1.5}});
    }
    SettingsStore again(storePath(dir));
    // The type is compared along with the value, because a boolean that came back as the integer 1
    // or a real that came back as text could still convert to the right number.
    EXPECT_EQ(again.object(QStringLiteral("anInt"))->typeId(), QMetaType::LongLong);
    EXPECT_EQ(again.intValue(QStringLiteral("anInt")), 300);
    EXPECT_EQ(again.object(QStringLiteral("aDouble"))->typeId(), QMetaType::Double);
    EXPECT_EQ(again.doubleValue(QStringLiteral("aDouble")), 0.04);
    EXPECT_EQ(again.object(QStringLiteral("aBool"))->typeId(), QMetaType::Bool);
    EXPECT_EQ(again.stringValue(QStringLiteral("aString")), QStringLiteral("-36 dB"));
    EXPECT_EQ(again.object(QStringLiteral("anArray"))->toList(), QVariantList{qlonglong(255)});
    EXPECT_EQ(again.dataValue(QStringLiteral("aData")), blob);
    EXPECT_EQ(again.object(QStringLiteral("aDict"))->toMap().value(QStringLiteral("k")).toDouble(), 1.5);
}

TEST(SettingsStore, EmitsTheChangedKey)
{
    QTemporaryDir dir;
    SettingsStore store(storePath(dir));
    QStringList seen;
    // The lambda has no receiver object, so Qt calls it directly during the emit and `seen` is
    // filled by the time setValue or remove returns. Removing a key announces it just as setting
    // does, hence the same name twice.
    QObject::connect(&store, &SettingsStore::valueChanged, [&](const QString& k) { seen << k; });
    store.setValue(QStringLiteral("MainSonaCallsColored"), true);
    store.remove(QStringLiteral("MainSonaCallsColored"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("MainSonaCallsColored"), QStringLiteral("MainSonaCallsColored")}));
}

TEST(SettingsStore, ValueThatWouldNotReadBackIsRefusedAndTheFileStays)
{
    QTemporaryDir dir;
    const QString path = storePath(dir);
    {
        SettingsStore store(path);
        ASSERT_TRUE(store.setValue(QStringLiteral("DiscrSpecies"), QStringLiteral("Myotis")));
        ASSERT_TRUE(store.sync());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        SettingsStore store(path);
        QStringList seen;
        QObject::connect(&store, &SettingsStore::valueChanged, [&](const QString& k) { seen << k; });
        // XML 1.0 cannot carry these control characters. The second and third values hide them
        // inside a list and a map, so a check of the top-level string alone would let them
        // through.
        const QVariant bad[] = {
            QStringLiteral("Myo\u0001tis"),
            QVariantList{QStringLiteral("ok"), QStringLiteral("\u0002")},
            QVariantMap{{QStringLiteral("k"), QString(QChar(0))}},
        };
        for (const QVariant& value : bad) {
            QString error;
            EXPECT_FALSE(store.setValue(QStringLiteral("DiscrSpecies"), value, &error));
            EXPECT_FALSE(error.isEmpty());
        }
        // A refused value must leave no trace: no signal, the old value still in memory, and a
        // later sync() that succeeds.
        EXPECT_TRUE(seen.isEmpty());
        EXPECT_EQ(store.stringValue(QStringLiteral("DiscrSpecies")), QStringLiteral("Myotis"));
        EXPECT_TRUE(store.sync());
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The comparison is byte for byte, so even rewriting the same settings in another form would
    // fail.
    EXPECT_EQ(file.readAll(), before);
    SettingsStore again(path);
    EXPECT_EQ(again.stringValue(QStringLiteral("DiscrSpecies")), QStringLiteral("Myotis"));
}

TEST(PlistCodec, ReadsRealsUnderACommaLocale)
{
    // 0.015625 is 1/64, which a double holds exactly, so the result can be compared for equality.
    const QByteArray xml = plistcodec::encode(QVariantMap{{QStringLiteral("x"), 0.015625}},
                                              plistcodec::Format::Xml);
    // A null locale only asks for the current name. The returned text may be overwritten by the
    // next setlocale call, which is why it is copied into a string.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma locale installed";
    // In these locales the C library's number parsing expects a comma and would stop at the point,
    // turning 0.015625 into 0.
    const auto decoded = plistcodec::decode(xml);
    // The locale is restored before the assertion, which returns from the test on failure and
    // would otherwise leave the comma locale to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->toMap().value(QStringLiteral("x")).toDouble(), 0.015625);
}

TEST(PlistCodec, RoundTripsAndRefusals)
{
    const QVariantList value{qlonglong(-5), 1.0f / 3.0f, QStringLiteral("é"), true,
                             QVariantMap{{QStringLiteral("a"), QVariantList{}}}};
    for (auto format : {plistcodec::Format::Xml, plistcodec::Format::Binary}) {
        const auto back = plistcodec::decode(plistcodec::encode(value, format));
        ASSERT_TRUE(back);
        const QVariantList list = back->toList();
        ASSERT_EQ(list.size(), 5);
        EXPECT_EQ(list[0].toLongLong(), -5);
        EXPECT_EQ(float(list[1].toDouble()), 1.0f / 3.0f); // floats survive bit for bit
        EXPECT_EQ(list[2].toString(), QStringLiteral("é"));
        EXPECT_EQ(list[3].toBool(), true);
    }
    QString error;
    EXPECT_FALSE(plistcodec::decode(QByteArray(), &error));
    EXPECT_FALSE(plistcodec::decode(QByteArray("not a plist at all"), &error));
    // The arrays are never closed, so the text is malformed as well as deep. The expected message
    // requires the nesting to be noticed ahead of the missing end tags.
    QByteArray deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 10000; ++i)
        deep += "<array>";
    EXPECT_FALSE(plistcodec::decode(deep, &error));
    EXPECT_EQ(error, QStringLiteral("Property list nests too deeply"));
}

TEST(PlistCodec, NonFiniteRealsInEverySpelling)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The text of one <real> element and the number it must be read as.
    struct Case {
        const char* text;
        double value; // NaN: any NaN
    };
    // Sign, letter case, the short forms and surrounding spaces may vary. The two ordinary numbers
    // at the end show that normal text is still read.
    const Case cases[] = {
        {"+infinity", inf}, {"-infinity", -inf}, {"infinity", inf}, {"Infinity", inf}, {"-INFINITY", -inf},
        {"+Infinity", inf}, {"inf", inf}, {"-inf", -inf}, {"nan", std::nan("")}, {"NaN", std::nan("")},
        {"NAN", std::nan("")}, {" +infinity ", inf}, {"1e3", 1000.0}, {"-0.5", -0.5},
    };
    for (const Case& c : cases) {
        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><real>") + c.text
            + "</real></array></plist>";
        const auto decoded = plistcodec::decode(xml);
        ASSERT_TRUE(decoded) << c.text;
        const double v = decoded->toList().value(0).toDouble();
        // NaN is unequal even to itself, so it needs its own check.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v)) << c.text;
        else
            EXPECT_EQ(v, c.value) << c.text;
    }
    // Near misses such as a cut-off word, a doubled sign, a trailing letter or no text at all must
    // fail the whole decode, not yield 0 or the part that could be read.
    for (const char* bad : {"infinit", "+-infinity", "nanx", "", "++inf"}) {
        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><real>") + bad
            + "</real></plist>";
        EXPECT_FALSE(plistcodec::decode(xml)) << bad;
    }
    // What our own writer makes of them, in both formats, reads back.
    const QVariantList values{inf, -inf, std::nan(""), double(std::numeric_limits<float>::infinity())};
    for (auto format : {plistcodec::Format::Xml, plistcodec::Format::Binary}) {
        const auto back = plistcodec::decode(plistcodec::encode(values, format));
        ASSERT_TRUE(back) << int(format);
        const QVariantList list = back->toList();
        ASSERT_EQ(list.size(), 4);
        EXPECT_EQ(list[0].toDouble(), inf);
        EXPECT_EQ(list[1].toDouble(), -inf);
        EXPECT_TRUE(std::isnan(list[2].toDouble()));
        EXPECT_EQ(list[3].toDouble(), inf);
    }
}

TEST(PlistCodec, RealTextIsTheXmlWritersText)
{
    // Values at the edges of the formats, then seeded random bit patterns of doubles and of floats
    // widened to double (what calls files hold), against the text of the XML writer.
    QVariantList values {0.0, -0.0, 1.0, -1.0, 0.1, double(0.1f), 1234.5, 1e16, 1e17, 1e21, 1e-5,
        123456789012345678.0, 0.000123, 4.9406564584124654e-324, 2.2250738585072014e-308,
        1.7976931348623157e308, double(1e-45f), double(3.4028235e38f), std::nan(""),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 4000; ++i) {
        // Raw bit patterns reach subnormals, huge exponents, infinities and NaNs, which evenly
        // spread numbers would hardly touch. The next line takes the low 32 bits of a fresh draw
        // as a float.
        values << std::bit_cast<double>(random());
        values << double(std::bit_cast<float>(uint32_t(random())));
    }
    const QByteArray xml = plistcodec::encode(values, plistcodec::Format::Xml);
    const QList<QByteArray> lines = xml.split('\n');
    qsizetype line = 0;
    for (const QVariant& value : values) {
        // This skips the prologue and the opening <array> line. `line` moves past each match
        // below, so the nth value is compared with the nth <real> line.
        while (line < lines.size() && !lines[line].startsWith("\t<real>"))
            ++line;
        ASSERT_LT(line, lines.size());
        char text[plistcodec::kRealTextCapacity];
        // realText fills the caller's buffer and returns the end of the text. The length is taken
        // from that pointer, so no terminating zero is relied on.
        const char* end = plistcodec::realText(value.toDouble(), text);
        EXPECT_EQ(QByteArray("\t<real>") + QByteArray(text, end - text) + "</real>", lines[line])
            << value.toDouble();
        ++line;
    }
    // Prologue, array lines and epilogue must join up exactly as in the encoded text, so that a
    // file put together from these pieces matches the XML writer's.
    EXPECT_TRUE(xml.startsWith(plistcodec::xmlPrologue() + "<array>\n"));
    EXPECT_TRUE(xml.endsWith("</array>\n" + plistcodec::xmlEpilogue()));
    EXPECT_TRUE(plistcodec::xmlPrologue().endsWith("<plist version=\"1.0\">\n"));
}

TEST(ColorArchive, RoundTrip)
{
    QColor red = colorarchive::systemRed();
    // QColor keeps alpha in 16 bits, so 0.33 is slightly rounded and is compared with a tolerance.
    red.setAlphaF(0.33f);
    const auto back = colorarchive::unarchive(colorarchive::archive(red));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->red(), 255);
    EXPECT_NEAR(back->alphaF(), 0.33, 1e-3);
    EXPECT_FALSE(colorarchive::unarchive(QByteArray("xyz")));
}

TEST(PlistCodec, InputsThatOnceCrashedTheReader)
{
    // Each file made libplist abort or overflow before the reader guarded against it.
    const char* files[] = {"plist-nul-in-key.xml", "markers-nul-in-binary-key.plist"};
    for (const char* name : files) {
        QFile file(QStringLiteral(SONVEXA_TEST_DATA "/fuzz-regressions/") + QLatin1String(name));
        // Opening is asserted because an unreadable file would hand the decoder empty data, and
        // the test would pass without trying the input.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        plistcodec::decode(file.readAll()); // must simply return
    }
}

TEST(AtomicFile, AFailedWriteKeepsTheOldFile)
{
    // A file-size limit makes the write fail whoever runs the test (root ignores permissions). The
    // file is smaller than Qt's write buffer, where a failed final flush once went unnoticed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    ASSERT_TRUE(atomicfile::write(path, QByteArray("old")));
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, the write returns an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Starting from the old limits keeps the hard limit as it was. Only the soft one is lowered,
    // so it can be raised again without privileges.
    rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    // 9000 bytes cannot fit under the limit of 1024, while the three bytes of "old" were written
    // before it was set.
    const bool written = atomicfile::write(path, QByteArray(9000, 'x'), &error);
    // Limit and handler go back before the checks, so that output written by the test program
    // itself is not cut off.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    // The one remaining entry is f.bin, so the failed write must not leave a temporary file beside
    // it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(SettingsStore, EveryReaderTakesTheKeysOneDefault)
{
    QTemporaryDir dir;
    SettingsStore store(storePath(dir));
    // Absent, and stored as a type the reader cannot take: both give the table's default.
    for (const QVariant& unusable : {QVariant(), QVariant(QStringLiteral("text"))}) {
        if (unusable.isValid())
            for (DefaultsKey k : {DefaultsKey::DetailSonaWindowType, DefaultsKey::OverviewSonaFFTSize,
                     DefaultsKey::MainSonaBlueBool, DefaultsKey::SourceLevelDistance, DefaultsKey::DetailSonaGamma})
                store.setValue(keyString(k), unusable);
        EXPECT_EQ(store.intSetting(DefaultsKey::DetailSonaWindowType), 6) << "the detail sonagram's window";
        EXPECT_EQ(store.intSetting(DefaultsKey::OverviewSonaFFTSize), 256);
        EXPECT_TRUE(store.boolSetting(DefaultsKey::MainSonaBlueBool)) << "blue counts as on while unset";
        EXPECT_FALSE(store.boolSetting(DefaultsKey::MainSonaRedBool));
        EXPECT_EQ(store.floatSetting(DefaultsKey::SourceLevelDistance), 118.0f);
        EXPECT_EQ(store.floatSetting(DefaultsKey::DetailSonaGamma), 0.6f);
        // The same key is read as an integer and as a float, and both must come from one default
        // of 96.
        EXPECT_EQ(store.intSetting(DefaultsKey::FullScaleDistance), 96);
        EXPECT_EQ(store.floatSetting(DefaultsKey::FullScaleDistance), 96.0f);
        EXPECT_EQ(store.stringSetting(DefaultsKey::DetailSonaOverlap), QStringLiteral("93.75"));
    }
    // A stored 0 must be told apart from an absent key: a reader that took 0 for unset would
    // return the default 6. The false below tests the same for a key whose default is true.
    store.setValue(keyString(DefaultsKey::DetailSonaWindowType), 0);
    EXPECT_EQ(store.intSetting(DefaultsKey::DetailSonaWindowType), 0) << "a stored rectangle window stays";
    store.setValue(keyString(DefaultsKey::MainSonaBlueBool), false);
    EXPECT_FALSE(store.boolSetting(DefaultsKey::MainSonaBlueBool));
}
