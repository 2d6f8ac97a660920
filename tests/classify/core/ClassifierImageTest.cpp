// The classifier image: its sound window, placement, quality number, spread corrections and the
// 8-bit filter chain.

#include "calls/CallMeasurements.h"
#include "classify/ClassifierImage.h"
#include "classify/ImageClassifier.h"
#include "classify/SpreadCorrection.h"
#include "sound/SettingsStore.h"
#include "sound/SoundContainer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <limits>
#include <set>

using namespace classifier;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A grey image of `width` × 512, white except for `count` pixels of `level`.
QImage greyWithPixels(int count, uchar level, int width = 100)
{
    // The marked pixels fill the rows from the top left, so `count` must not exceed width × 512.
    // At width 100, 450 pixels cover four rows and half of the fifth.
    QImage image(width, 512, QImage::Format_Grayscale8);
    image.fill(255);
    for (int i = 0; i < count; ++i)
        image.scanLine(i / width)[i % width] = level;
    return image;
}

// 100 ms at 500 kHz: a tone of `hz` from sample 20000 on for `length` samples in noise loud enough
// to show in every column.
SoundContainer toneSound(double hz = 200000, int64_t length = 2000)
{
    std::vector<float> samples = testsupport::noise(50000, 0.05f, 3);
    const auto tone = testsupport::sine(hz, 500000, length, 0.5f);
    // The tone is added onto the noise, so start plus length must stay within the 50000 samples,
    // which leaves room for at most 30000 samples of tone.
    for (int64_t i = 0; i < length; ++i)
        samples[size_t(20000 + i)] += tone[size_t(i)];
    return SoundContainer(std::move(samples), 500000);
}

// One pixel that is not exactly white is enough to make the column count as drawn. That is why the
// helper sound carries noise: a silent stretch could leave a drawn column looking like margin.
bool columnIsWhite(const QImage& image, int x)
{
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) != qRgb(255, 255, 255))
            return false;
    return true;
}

// The row of the darkest pixel of column x.
int darkestRow(const QImage& image, int x)
{
    // The comparison is strict, so the topmost of equally dark pixels wins, and a wholly white
    // column gives -1, which no expected row can match.
    int best = 0, row = -1;
    for (int y = 0; y < image.height(); ++y) {
        const int darkness = 255 - qGray(image.pixel(x, y));
        if (darkness > best) {
            best = darkness;
            row = y;
        }
    }
    return row;
}

} // namespace

TEST(ClassifierImage, SoundWindow)
{
    // The expected windows begin 2500 samples before the call, but not below 0, and span its size
    // plus 5000: a start of 10000 and a size of 2000 give 7500 and 7000. Near the end the last
    // sample is inclusive: with 7000 samples it is 6998, so 6998 − 2500 + 1 = 4499 remain. A size
    // of -6000 would leave a length of -1000, hence no window.
    struct Case {
        const char* what;
        double start, size;
        int64_t count;
        std::optional<SoundWindow> expected;
    } cases[] = {
        {"start at 1000 begins at 0", 1000, 2000, 100000, SoundWindow {0, 7000}},
        {"window inside the sound", 10000, 2000, 100000, SoundWindow {7500, 7000}},
        {"near the end: last sample count − 2", 5000, 1000, 7000, SoundWindow {2500, 4499}},
        {"negative start begins at 0", -100, 10, 100000, SoundWindow {0, 5010}},
        {"start past the end", 5000, 100, 1000, std::nullopt},
        {"negative size", 10000, -6000, 100000, std::nullopt},
        {"not a number", kNaN, 100, 100000, std::nullopt},
        {"infinite size", 100, kInf, 100000, std::nullopt},
        {"huge start", 1e300, 100, 100000, std::nullopt},
        {"empty sound", 0, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(classifierSoundWindow(c.start, c.size, c.count), c.expected);
    }
    // The border belongs to the fine side: 8000 samples still get the fine overlap, and one more
    // switches to the coarse one.
    EXPECT_FLOAT_EQ(containerOverlap(8000), overlapFine);
    EXPECT_FLOAT_EQ(containerOverlap(8001), overlapCoarse);
}

TEST(ClassifierImage, CallIsCentredWithWhiteMargins)
{
    const SoundContainer sound = toneSound();
    const auto image = makeCallImage(sound, 20000, 2000, ClassifierImageSettings {});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->window, (SoundWindow {17500, 7000}));
    // The width fits frames of 1024 samples, 16 apart: (7000 − 1024) / 16 = 373.5, so 373 full
    // steps after the first frame make 374 columns.
    EXPECT_EQ(image->sonagram.width(), 374);
    ASSERT_EQ(image->image.size(), QSize(512, 512));
    // The margin is (512 − 374) / 2 = 69 columns, so the sonagram takes columns 69 to 442. The
    // four checks sit on both sides of each border, so a shift by one column in either direction
    // fails.
    EXPECT_TRUE(columnIsWhite(image->image, 68));
    EXPECT_FALSE(columnIsWhite(image->image, 69));
    EXPECT_FALSE(columnIsWhite(image->image, 69 + 373));
    EXPECT_TRUE(columnIsWhite(image->image, 69 + 374));
    // 200 kHz is bin 409.6 of 512: near the top, 511 − 409 = row 102.
    EXPECT_NEAR(darkestRow(image->image, 256), 102, 2);
}

TEST(ClassifierImage, LongWindowIsCutOnBothSides)
{
    // The window is 4216 + 5000 = 9216 samples, and (9216 − 1024) / 16 + 1 = 513 columns is one
    // more than the image can hold. This is the smallest overflow, where a wrong offset would
    // leave a white column at an edge.
    const SoundContainer sound = toneSound(100000, 4216);
    const auto image = makeSelectionImage(sound, 20000, 4216, ClassifierImageSettings {});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->window.length, 9216);
    EXPECT_EQ(image->sonagram.width(), 513);
    EXPECT_FALSE(columnIsWhite(image->image, 0));
    EXPECT_FALSE(columnIsWhite(image->image, 511));
}

TEST(ClassifierImage, ActiveChannelIsDrawn)
{
    // Channel 0 silent, channel 1 with the tone.
    const SoundContainer mono = toneSound();
    // The samples are planar: all of channel 0 first, then all of channel 1. The container is
    // first built as one channel of twice the length, and the new header then divides it into two.
    // The active channel is chosen last, when the header already describes both.
    std::vector<float> planar(size_t(mono.sampleCount()), 0.0f);
    const auto channel = mono.channel(0);
    planar.insert(planar.end(), channel.begin(), channel.end());
    SoundContainer stereo(std::move(planar), 500000);
    audioHeader h = stereo.header();
    h.channelCount = 2;
    h.sampleCount = mono.sampleCount();
    stereo.setHeader(h);
    stereo.setActiveChannel(1);
    const auto fromStereo = makeCallImage(stereo, 20000, 2000, ClassifierImageSettings {});
    const auto fromMono = makeCallImage(mono, 20000, 2000, ClassifierImageSettings {});
    ASSERT_TRUE(fromStereo && fromMono);
    // Equality holds pixel for pixel, so any share of the silent channel in the drawing would show
    // as a difference.
    EXPECT_EQ(fromStereo->image, fromMono->image);
}

TEST(ClassifierImage, BadCallValuesGiveNoImage)
{
    const SoundContainer sound = toneSound();
    // By the window rule a call at 100 of size 100 gets samples 0 to 498 here. These 499 samples
    // cannot fill one frame of 1024, so there is nothing to draw although the call values
    // themselves are fine.
    const SoundContainer tiny(std::vector<float>(500, 0.1f), 500000);
    const ClassifierImageSettings settings;
    // Builds a call from just the given keys, so that a key can be missing altogether and not
    // merely hold a bad value.
    auto call = [](std::initializer_list<std::pair<const char*, float>> values) {
        CallMeasurements::Values data;
        for (const auto& [k, v] : values)
            data.insert(QString::fromLatin1(k), v);
        return CallMeasurements(data, 1, QString(), 0, 0, std::nullopt);
    };
    EXPECT_FALSE((makeCallImage(sound, call({{"Sizesample", 2000}}), settings)));
    EXPECT_FALSE((makeCallImage(sound, call({{"Startsample", 20000}}), settings)));
    EXPECT_FALSE((makeCallImage(sound, call({{"Startsample", float(kNaN)}, {"Sizesample", 2000}}), settings)));
    // 3e38 is still a finite float, so a check for NaN and infinity alone would let it through; it
    // must also be refused as a sample position, since it is far beyond the range of int64_t.
    EXPECT_FALSE((makeCallImage(sound, call({{"Startsample", 3e38f}, {"Sizesample", 2000}}), settings)));
    // The size must be below -5000 to test this, because the window adds 5000 samples: -9000
    // leaves a length of -4000.
    EXPECT_FALSE((makeCallImage(sound, call({{"Startsample", 20000}, {"Sizesample", -9000}}), settings)));
    EXPECT_FALSE((makeCallImage(tiny, call({{"Startsample", 100}, {"Sizesample", 100}}), settings)));
    // A fractional start is valid input, since measurements are stored as floats.
    EXPECT_TRUE((makeCallImage(sound, call({{"Startsample", 20000.7f}, {"Sizesample", 2000}}), settings)));
}

TEST(ClassifierImage, QualityCountsLevels80To127AndItsBandEdges)
{
    // The counts stand on both sides of the band's edges, 450 and 5000, which both belong to it.
    // The levels do the same for the counted range: 80 and 127 count in full, while 3000 pixels of
    // 79 or 128 count as none.
    struct Case {
        int count;
        uchar level;
        int quality;
        bool good;
    } cases[] = {
        {449, 100, 449, false}, {450, 100, 450, true},   {5000, 80, 5000, true},
        {5001, 127, 5001, false}, {3000, 79, 0, false}, {3000, 128, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const int q = sonaImageQuality(greyWithPixels(c.count, c.level));
        EXPECT_EQ(q, c.quality);
        EXPECT_EQ(qualityInBand(q), c.good);
    }
    // -1 keeps a missing image apart from an image that has no pixel in the counted range, which
    // gives 0.
    EXPECT_EQ(sonaImageQuality(QImage()), -1);
}

TEST(ClassifierImage, AutomaticCorrection)
{
    // The first entry of `spreads`, -1, is the sonagram made before any correction. After it come
    // up to nine tries in steps of 0.02, upwards when the quality is above the band and downwards
    // when it is below.
    struct Case {
        const char* what;
        int quality;
        bool autoCorrect;
        std::vector<float> spreads;
        bool issue;
    } cases[] = {
        {"too light, never in band", 6000, true,
         {-1, 1.02f, 1.04f, 1.06f, 1.08f, 1.10f, 1.12f, 1.14f, 1.16f, 1.18f}, true},
        {"too dark, never in band", 100, true,
         {-1, 0.98f, 0.96f, 0.94f, 0.92f, 0.90f, 0.88f, 0.86f, 0.84f, 0.82f}, true},
        {"in band", 1000, true, {-1}, false},
        {"out of band, correction off", 6000, false, {-1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The function ignores the spread it is given, so the quality never changes and the loop
        // must end by its own limit on tries.
        const auto r = automaticSpreadCorrection([&](float) { return greyWithPixels(c.quality, 100, 200); },
                                                 1.0f, c.autoCorrect);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->spreads.size(), c.spreads.size());
        for (size_t i = 0; i < c.spreads.size(); ++i)
            EXPECT_FLOAT_EQ(r->spreads[i], c.spreads[i]) << i;
        EXPECT_EQ(r->sonaQualityIssueDetected, c.issue);
    }
    // The correction stops at the first sonagram in the band.
    const auto r = automaticSpreadCorrection(
        [](float spread) { return greyWithPixels(spread > 1.05f ? 2000 : 6000, 100, 200); }, 1.0f, true);
    ASSERT_TRUE(r);
    // The four are -1, 1.02, 1.04 and 1.06; the last is the first above 1.05, where the quality
    // falls from 6000 to 2000 and enters the band.
    EXPECT_EQ(r->spreads.size(), 4u);
    EXPECT_FALSE(r->sonaQualityIssueDetected);
    // A null image ends the correction without a result; it must not be taken for a sonagram that
    // is too dark and send the loop on.
    EXPECT_FALSE(automaticSpreadCorrection([](float) { return QImage(); }, 1.0f, true));
}

TEST(ClassifierImage, ManualCorrection)
{
    // Never in band: eight tries of ±0.04 … ±0.18, then the warning is hidden anyway.
    const auto r = manualSpreadCorrection([](float) { return greyWithPixels(6000, 100, 200); }, 1.0f);
    ASSERT_TRUE(r);
    // Unlike the automatic correction, the first step here is 0.04 and there are eight tries, so
    // nine entries with the uncorrected one.
    const std::vector<float> spreads {-1, 1.04f, 1.06f, 1.08f, 1.10f, 1.12f, 1.14f, 1.16f, 1.18f};
    ASSERT_EQ(r->spreads.size(), spreads.size());
    for (size_t i = 0; i < spreads.size(); ++i)
        EXPECT_FLOAT_EQ(r->spreads[i], spreads[i]) << i;
    EXPECT_EQ(r->warningVisible, std::optional<bool>(false));
    // The result reports the quality as it was measured, even though the warning is hidden.
    EXPECT_EQ(r->quality, 6000);

    // In band at once: one sonagram, the warning left alone.
    const auto good = manualSpreadCorrection([](float) { return greyWithPixels(1000, 100, 200); }, 1.0f);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->spreads.size(), 1u);
    // An empty optional means that the warning keeps its state, which differs from false, an order
    // to hide it.
    EXPECT_FALSE(good->warningVisible.has_value());

    // On real sonagrams the spreads within 0.1 of 1 change nothing; 0.10 is the first that does.
    const SoundContainer sound = toneSound();
    // This is the window that a call at 20000 of 2000 samples gets, so the spreads are tried on
    // the same stretch that a call image would show.
    const SoundWindow window {17500, 7000};
    const ClassifierImageSettings settings;
    auto make = [&](float spread) { return classifierSonagram(sound.channel(0), window, overlapFine, spread, settings); };
    const QImage base = make(-1);
    for (float s : {1.04f, 1.06f, 1.08f, 0.96f, 0.94f, 0.92f})
        EXPECT_EQ(make(s), base) << s;
    // Both directions are tried, since a correction that worked only upwards would never help a
    // sonagram that is too dark.
    EXPECT_NE(make(1.12f), base);
    EXPECT_NE(make(0.88f), base);
}

TEST(ClassifierImage, SelectionImageShowsTheWarningOutsideTheBand)
{
    const SoundContainer sound = toneSound();
    const auto image = makeSelectionImage(sound, 20000, 2000, ClassifierImageSettings {});
    ASSERT_TRUE(image);
    // The quality of this sound is not fixed here; the test only ties the warning to whatever
    // quality the image reports.
    EXPECT_EQ(image->warningVisible, std::optional<bool>(!qualityInBand(image->quality)));
    const auto corrected = makeSelectionImage(sound, 20000, 2000, ClassifierImageSettings {}, true);
    ASSERT_TRUE(corrected);
    // Once the correction has run on an image outside the band, the warning must be hidden whether
    // or not a try succeeded. An image already in the band starts no correction, so nothing is
    // asked of it.
    if (!qualityInBand(image->quality)) {
        EXPECT_EQ(corrected->warningVisible, std::optional<bool>(false));
    }
}

TEST(ClassifierImage, FilterChainOnAGreyRamp)
{
    // Column c of the ramp has grey level c; drawn from x = 256 − 128 = 128, mirrored.
    QImage ramp(256, 512, QImage::Format_Grayscale8);
    // All rows are alike, so turning the image upside down cannot change the result and the test
    // sees only the columns and the tone values.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 256; ++x)
            ramp.scanLine(y)[x] = uchar(x);
    const QImage image = renderClassifierImage(ramp, ClassifierImageSettings {});
    // Worked out by hand from the documented steps with the default settings (brightness 0.32015,
    // contrast 1.70218, power 0.6, the black-to-white map), rounding to 8 bits after each step.
    const std::pair<int, int> golden[] = {{0, 0},     {50, 124},  {80, 169},  {100, 194},
                                          {128, 227}, {150, 250}, {200, 255}, {255, 255}};
    // Level 50 is 0.196 of full scale. Contrast and brightness give (0.196 − 0.5) × 1.70218 + 0.5
    // + 0.32015 = 0.303, rounded to 77 of 255, and 77 / 255 to the power 0.6 is 0.488, or 124.
    // Level 0 comes out slightly negative and is clipped to 0, while 200 goes beyond 1 and is
    // clipped to 255.
    for (const auto& [level, out] : golden) {
        SCOPED_TRACE(level);
        EXPECT_EQ(image.pixel(128 + level, 0), qRgb(out, out, out));
        EXPECT_EQ(image.pixel(128 + level, 511), qRgb(out, out, out));
    }
    // 127 and 384 are the first columns outside the ramp, which covers 128 to 383. They must stay
    // pure white, as the margins of a call image do.
    EXPECT_EQ(image.pixel(127, 300), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(384, 300), qRgb(255, 255, 255));

    // The order is part of the contract: each step rounds and clips, so the same filters in
    // another order would give other values than those above.
    const auto chain = classifierImageFilters(ClassifierImageSettings {});
    EXPECT_EQ(chain[0].name, QStringLiteral("colorControls"));
    EXPECT_EQ(chain[1].name, QStringLiteral("colorGamma"));
    EXPECT_EQ(chain[2].name, QStringLiteral("colorMap"));
}

TEST(ClassifierImage, SettingsWriteMissingColourKeysBack)
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("s.plist")));
    // 0.8 differs from the default power of 0.6, so the check shows that a stored value wins.
    // Brightness and contrast are left out on purpose, to be filled in by the read.
    store.setValue(QStringLiteral("ExtraSonaViewGamma"), 0.8);
    store.setValue(QStringLiteral("CoreMLSonaSpread"), 1.2);
    store.setValue(QStringLiteral("CoreMLSonaSpreadAutoCorrect"), true);
    const auto s = ClassifierImageSettings::fromStore(store);
    EXPECT_FLOAT_EQ(s.gamma, 0.8f);
    EXPECT_FLOAT_EQ(s.brightness, 0.32015f);
    EXPECT_FLOAT_EQ(s.baseSpread, 1.2f);
    EXPECT_TRUE(s.autoCorrect);
    // The store holds the float default widened to double, which is not the double 0.32015, so the
    // expected value needs the f suffix for an exact comparison.
    EXPECT_EQ(store.doubleValue(QStringLiteral("ExtraSonaViewBrightness")), 0.32015f);
    EXPECT_EQ(store.doubleValue(QStringLiteral("ExtraSonaViewContrast")), 1.70218f);
}

namespace {

// A white classifier image of a recording at `rate` drawn with hops of `hop` samples, with one dark
// line at `kHz` from `fromMs` to `toMs` about the image's centre.
QImage lineImage(int64_t rate, int hop, double kHz, double fromMs, double toMs)
{
    QImage image(512, 512, QImage::Format_RGB32);
    image.fill(Qt::white);
    // At 500 kHz and a hop of 16 a row is 0.488 kHz and a column 0.032 ms, so 50 kHz lies
    // round(102.4) = 102 rows above the bottom, in row 409, and 4 ms cover about 125 columns.
    const double kHzPerRow = double(rate) / 1000.0 / 1024.0, msPerColumn = hop / (double(rate) / 1000.0);
    const int y = 511 - int(std::lround(kHz / kHzPerRow));
    for (int x = 0; x < 512; ++x) {
        // The time is taken at the middle of the column, which places zero between columns 255 and
        // 256 and keeps a line from -2 to 2 ms symmetric. A frequency at or above half the rate
        // gives a negative row and is not drawn.
        const double ms = (x + 0.5 - 256) * msPerColumn;
        if (y >= 0 && ms >= fromMs && ms < toMs)
            image.setPixel(x, y, qRgb(0, 0, 0));
    }
    // The scale travels with the image. Without it the model input would be cut as if the image
    // had been drawn at 500 kHz, and the line would land in other cells for other rates.
    setImageAxes(image, imageAxesFor(rate, 1.0f - float(hop) / 1024.0f));
    return image;
}

// The cells of the model input's red plane darker than white, as (row, column) pairs.
std::set<std::pair<int, int>> darkCells(const std::vector<float>& tensor)
{
    // The tensor holds one colour plane after the other, so its first s × s values are the red
    // plane. The threshold sits a little below 1 so that rounding in the averages of white pixels
    // does not count as dark.
    const int s = ImageClassifier::inputSize;
    std::set<std::pair<int, int>> cells;
    for (int i = 0; i < s * s; ++i)
        if (tensor[size_t(i)] < 0.999f)
            cells.insert({i / s, i % s});
    return cells;
}

} // namespace

TEST(ClassifierImage, ModelInputShowsEveryRateAtOneScale)
{
    // A 50 kHz line of 4 ms: the same cells at every rate and hop, though it is drawn at another
    // height and width in each image.
    const auto reference = darkCells(ImageClassifier::inputTensor(lineImage(500000, 16, 50, -2, 2)));
    // Two empty sets would be equal too, so the comparisons below mean something only if the
    // reference has cells.
    ASSERT_FALSE(reference.empty());
    // At 192 kHz and a hop of 16, for instance, the line is in row 244 and about 48 columns wide,
    // against row 409 and 125 columns in the reference image.
    for (const auto& [rate, hop] : std::vector<std::pair<int64_t, int>> {{192000, 16}, {250000, 16}, {384000, 32},
                                                                         {441000, 16}, {500000, 32}}) {
        const auto cells = darkCells(ImageClassifier::inputTensor(lineImage(rate, hop, 50, -2, 2)));
        EXPECT_EQ(cells, reference) << rate << " Hz, hop " << hop;
    }
    // 50 kHz is row 63 - 50 / (125 / 64) = 38; 4 ms are the 16 columns of 0.256 ms about the centre.
    EXPECT_EQ(reference.begin()->first, 38);
    // The set is ordered by row first, so its first entry holds the topmost dark row; 16 cells in
    // all then fit one row of 16 columns with no spill into a second.
    EXPECT_EQ(reference.size(), 16u);
}

TEST(ClassifierImage, ModelInputOfAnImageWithoutItsScaleIsReadAsDrawnAt500kHz)
{
    // At 500 kHz and a hop of 16 samples a cell is 4 rows (1.95 kHz) by 8 columns (0.256 ms) of
    // the lower half of the image, the top row of cells at 125 kHz. An image without a scale, or
    // with a damaged one, is read so.
    QImage image(512, 512, QImage::Format_RGB32);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) % 256, (x ^ y) % 256, (x * y) % 256));
    QImage damaged = image;
    // One unusable value is enough to drop the whole scale, even though the other one is valid.
    damaged.setText(QStringLiteral("kHzPerRow"), QStringLiteral("nan"));
    damaged.setText(QStringLiteral("msPerColumn"), QStringLiteral("0.032"));
    const int s = ImageClassifier::inputSize;
    for (const QImage& unscaled : {image, damaged}) {
        const auto tensor = ImageClassifier::inputTensor(unscaled);
        ASSERT_EQ(tensor.size(), size_t(3 * s * s));
        for (int t = 0; t < s; ++t) {
            for (int c = 0; c < s; ++c) {
                double red = 0;
                // Cell row t averages image rows 256 + 4t to 259 + 4t. The red sum is divided by
                // the 32 pixels and by 255, which gives the 0 to 1 range of the tensor.
                for (int y = 256 + 4 * t; y < 260 + 4 * t; ++y)
                    for (int x = 8 * c; x < 8 * c + 8; ++x)
                        red += qRed(image.pixel(x, y));
                ASSERT_NEAR(tensor[size_t(t * s + c)], red / 32 / 255, 1e-5) << t << ", " << c;
            }
        }
    }
}

TEST(ClassifierImage, CallImagesCarryTheirScaleSoOneToneMeetsOneCell)
{
    // A 60 kHz tone in a call image and a selection image at several rates and both hops: the model
    // input shows it in one row, 63 - 60 / (125 / 64) = 33.
    struct Case {
        // With the 5000 added samples the windows are 7000, 5768, 9000, 8840 and 6000 long, so the
        // cases lie on both sides of the 8000 where the overlap changes.
        double rate;
        double ms;
        bool selection;
    } cases[] = {{500000, 4, false}, {192000, 4, false}, {500000, 8, false}, {384000, 10, false}, {250000, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.ms << " ms" << (c.selection ? ", selection" : ""));
        // The call starts 40 ms into a recording of 100 ms, which leaves room for the longest
        // call, 10 ms, and for the margins of the window at every rate.
        const auto start = int64_t(c.rate * 0.04), length = int64_t(c.rate * c.ms / 1000);
        std::vector<float> samples = testsupport::noise(size_t(c.rate / 10), 0.01f, 3);
        const auto tone = testsupport::sine(60000, c.rate, length, 0.5f);
        for (int64_t i = 0; i < length; ++i)
            samples[size_t(start + i)] += tone[size_t(i)];
        const SoundContainer sound(std::move(samples), c.rate);
        const auto image = c.selection ? makeSelectionImage(sound, start, length, ClassifierImageSettings {}, false)
                                       : makeCallImage(sound, double(start), double(length), ClassifierImageSettings {});
        ASSERT_TRUE(image);
        // A missing scale would fall back to 500 kHz. At 192 kHz the tone is drawn 320 rows above
        // the bottom, so it would then lie outside the lower half that the model input reads.
        ASSERT_TRUE(imageAxes(image->image));
        const auto tensor = ImageClassifier::inputTensor(image->image);
        const int s = ImageClassifier::inputSize;
        int darkest = -1;
        // Tensor values lie between 0 and 1, so starting at 2 makes the first row always count.
        // Only the column at the centre is searched, because the call is centred in the image.
        float least = 2;
        for (int t = 0; t < s; ++t) {
            if (tensor[size_t(t * s + s / 2)] < least) {
                least = tensor[size_t(t * s + s / 2)];
                darkest = t;
            }
        }
        EXPECT_EQ(darkest, 33);
    }
}
