/*
 * Turns a stretch of sound samples into the picture handed to the image models and can attach a
 * time and frequency scale to it. A call's start and size become a padded window, the window a
 * grey sonagram, and the sonagram is drawn through a 256-entry colour table built from the filter
 * chain. No state is kept between calls, so overlap, spread and settings are handed in each time.
 */
#include "classify/ClassifierImage.h"

#include "sound/ColorMaps.h"
#include "sound/DefaultsKey.h"
#include "sound/FFTAnalyzer.h"
#include "sound/SettingsStore.h"
#include "sound/SonagramSettings.h"
#include "sound/SoundContainer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

float readOrWriteDefault(SettingsStore& store, const char* key, float fallback)
{
    const QString name = QString::fromLatin1(key);
    if (const auto value = store.floatValue(name))
        return *value;
    store.setValue(name, double(fallback));
    return fallback;
}

uint8_t toLevel(float v)
{
    // Rounding takes 0.5 to 127.5 and on to 128, where a plain cast would give 127; the clamp
    // keeps the result within a byte.
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

} // namespace

ClassifierImageSettings ClassifierImageSettings::fromStore(SettingsStore& store)
{
    ClassifierImageSettings s;
    s.brightness = readOrWriteDefault(store, SettingsKey::ExtraSonaViewBrightness, s.brightness);
    s.contrast = readOrWriteDefault(store, SettingsKey::ExtraSonaViewContrast, s.contrast);
    s.gamma = readOrWriteDefault(store, SettingsKey::ExtraSonaViewGamma, s.gamma);
    s.baseSpread = store.floatSetting(DefaultsKey::CoreMLSonaSpread);
    s.autoCorrect = store.boolSetting(DefaultsKey::CoreMLSonaSpreadAutoCorrect);
    return s;
}

namespace classifier {

std::optional<SoundWindow> classifierSoundWindow(double start, double size, int64_t sampleCount)
{
    // Call values come from files: anything not finite or beyond any real sound is corrupt.
    constexpr double limit = double(std::numeric_limits<int64_t>::max() / 4);
    if (!std::isfinite(start) || !std::isfinite(size) || std::abs(start) > limit || size < 0 || size > limit)
        return std::nullopt;
    SoundWindow w;
    // The limit above leaves room for these additions without overflow. With start 10000, size 300
    // and 12000 samples, the window starts at 7500 with length 5300; that would end at 12800, so
    // the length becomes 12000 − 7500 − 1 = 4499.
    w.start = std::max<int64_t>(int64_t(start) - 2500, 0);
    w.length = int64_t(size) + 5000;
    if (w.start + w.length > sampleCount)
        w.length = sampleCount - w.start - 1;
    // A window starting on the last sample ends up with length 0 and is dropped here too.
    if (w.start >= sampleCount || w.length <= 0)
        return std::nullopt;
    return w;
}

float containerOverlap(int64_t windowLength)
{
    return windowLength < 8001 ? overlapFine : overlapCoarse;
}

int sonaImageQuality(const QImage& sonagram)
{
    if (sonagram.isNull())
        return -1;
    const QImage grey = sonagram.format() == QImage::Format_Grayscale8
        ? sonagram
        : sonagram.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return -1;
    int64_t count = 0;
    const int width = grey.width(), height = grey.height();
    for (int y = 0; y < height; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < width; ++x)
            count += row[x] >= 80 && row[x] <= 127;
    }
    return int(std::min<int64_t>(count, std::numeric_limits<int>::max()));
}

std::array<ClassifierFilter, 3> classifierImageFilters(const ClassifierImageSettings& settings)
{
    std::array<ClassifierFilter, 3> chain;
    // chainColors compares with these exact names; one it does not know leaves the level as it is.
    chain[0].name = QStringLiteral("colorControls");
    chain[0].brightness = settings.brightness;
    chain[0].contrast = settings.contrast;
    chain[1].name = QStringLiteral("colorGamma");
    chain[1].power = settings.gamma;
    chain[2].name = QStringLiteral("colorMap");
    chain[2].gradient = colormaps::levelColors(QStringLiteral("colormapbw2"));
    return chain;
}

std::array<QRgb, 256> chainColors(std::span<const ClassifierFilter> filters)
{
    std::array<QRgb, 256> colors;
    for (int g = 0; g < 256; ++g) {
        uint8_t level = uint8_t(g);
        QRgb color = qRgb(g, g, g);
        for (const ClassifierFilter& f : filters) {
            // Each step starts from the byte the previous one left, so rounding carries over. With
            // contrast 1.5, brightness 0 and power 2, level 51 is 0.2, becomes 0.05 and is stored
            // as 13; gamma then gives 13² / 255 = 0.66, stored as 1.
            const float v = level / 255.0f;
            if (f.name == QLatin1String("colorControls")) {
                level = toLevel((v - 0.5f) * f.contrast + 0.5f + f.brightness);
            } else if (f.name == QLatin1String("colorGamma")) {
                level = toLevel(std::pow(v, f.power));
            } else if (f.name == QLatin1String("colorMap")) {
                // The map sets the colour but not the level, and the continue skips the grey
                // assignment below that would overwrite it. A level filter placed after the map
                // would bring back grey, so the map belongs last.
                color = f.gradient[level];
                continue;
            }
            color = qRgb(level, level, level);
        }
        colors[size_t(g)] = color;
    }
    return colors;
}

void drawClassifierImage(QImage& bitmap, const QImage& sonagram, const QRect& rect,
                         std::span<const ClassifierFilter> filters)
{
    if (bitmap.isNull() || sonagram.isNull())
        return;
    const QRect crop = rect.intersected(sonagram.rect());
    if (crop.isEmpty())
        return;
    const QImage grey = sonagram.format() == QImage::Format_Grayscale8
        ? sonagram
        : sonagram.convertToFormat(QImage::Format_Grayscale8);
    if (bitmap.format() != QImage::Format_ARGB32_Premultiplied)
        bitmap = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::array<QRgb, 256> colors = chainColors(filters);
    // Centring uses the full rectangle; the last term makes up for columns cropped away at its
    // left. A rectangle 300 wide in a 512-wide bitmap starts at 256 − 150 = 106; one 600 wide
    // starts at −44, so its first 44 columns fail the range test below.
    const int x0 = bitmap.width() / 2 - rect.width() / 2 + (crop.x() - rect.x());
    const int height = rect.height();
    for (int r = crop.top(); r <= crop.bottom(); ++r) {
        // Mirrored: the rectangle's first row lands in the bitmap's last.
        const int y = height - 1 - (r - rect.y());
        if (y < 0 || y >= bitmap.height())
            continue;
        const uchar* src = grey.constScanLine(r);
        auto* dst = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int c = crop.left(); c <= crop.right(); ++c) {
            const int x = x0 + (c - crop.left());
            if (x >= 0 && x < bitmap.width())
                dst[x] = colors[src[c]];
        }
    }
}

QImage renderClassifierImage(const QImage& sonagram, const ClassifierImageSettings& settings)
{
    QImage bitmap(imageSize, imageSize, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(qRgb(255, 255, 255));
    const auto filters = classifierImageFilters(settings);
    // The rectangle is 512 rows high whatever the sonagram's height, so row 0 lands in the bottom
    // row. Rows from 512 on are cropped, and a shorter sonagram leaves white at the top. A null
    // sonagram gives a plain white image.
    drawClassifierImage(bitmap, sonagram, QRect(0, 0, sonagram.width(), imageSize), filters);
    return bitmap;
}

QImage classifierSonagram(std::span<const float> samples, const SoundWindow& window, float overlap, float spread,
                          const ClassifierImageSettings& settings)
{
    if (window.start < 0 || window.length <= 0 || window.start >= int64_t(samples.size()))
        return {};
    SonagramSettings sona;
    sona.classifierSpread = settings.baseSpread;
    FFTAnalyzer analyzer;
    return analyzer.classifierSonagram(samples, window.start, window.length, fftSize, windowType, overlap,
                                       spread, sona);
}

std::span<const float> classifierSamples(const SoundContainer& sound)
{
    return sound.channel(sound.activeChannel());
}

namespace {

const QString kHzPerRowKey = QStringLiteral("kHzPerRow");
const QString msPerColumnKey = QStringLiteral("msPerColumn");

} // namespace

ImageAxes imageAxesFor(int64_t realTimeRate, float overlap)
{
    const double kHz = double(realTimeRate) / 1000.0;
    // Rounding recovers the hop in whole samples: 1024 · (1 − 0.96875) = 32. At 500000 samples per
    // second that gives 500 / 1024 ≈ 0.488 kHz per row and 32 / 500 = 0.064 ms per column.
    const double hop = std::round(double(fftSize) * (1.0 - double(overlap)));
    return {kHz / double(fftSize), hop / kHz};
}

void setImageAxes(QImage& image, const ImageAxes& axes)
{
    image.setText(kHzPerRowKey, QString::number(axes.kHzPerRow, 'g', 17));
    image.setText(msPerColumnKey, QString::number(axes.msPerColumn, 'g', 17));
}

std::optional<ImageAxes> imageAxes(const QImage& image)
{
    bool rowOk = false, columnOk = false;
    const ImageAxes axes {image.text(kHzPerRowKey).toDouble(&rowOk), image.text(msPerColumnKey).toDouble(&columnOk)};
    // Only a plausible scale: a damaged or foreign text leaves the image as it is.
    if (!rowOk || !columnOk || !(axes.kHzPerRow > 1e-3 && axes.kHzPerRow < 10) || !(axes.msPerColumn > 1e-4 && axes.msPerColumn < 100))
        return std::nullopt;
    return axes;
}

} // namespace classifier
