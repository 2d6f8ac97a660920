// The 8-bit sonagram renderers of FFTAnalyzer: grey, display, classifier and colour map.

#include "sound/FFTAnalyzer.h"

#include "sound/ColorMaps.h"
#include "sound/SonagramSchedule.h"
#include "sound/SonagramSettings.h"

#include <cmath>

namespace {

using sonagram::FrameSchedule;
using sonagram::HopRounding;

// A spread within about 0.1 of 1 counts as none: 1.05 is ignored and callers use 1.0 instead,
// while 1.2 and 0.85 are applied.
inline bool spreadApplies(float spread) { return std::abs(spread - 1.0f) > 0.1f; }

// All four renderers take their schedule from here, so the same samples, range, FFT size and
// overlap give images with the same columns and rows, whichever renderer draws them.
FrameSchedule byteSchedule(std::span<const float> samples, int64_t start, std::optional<int64_t> length,
                           int fftSize, float overlap)
{
    return sonagram::frameSchedule(int64_t(samples.size()), start, length, fftSize, fftSize, overlap,
                                   HopRounding::truncate, true);
}

// A grey image of the schedule's size with every byte `fill`; null when it cannot be allocated.
QImage greyCanvas(const FrameSchedule& s, uint8_t fill)
{
    // QImage takes an int width while the frame count is 64-bit, so a larger count is refused
    // before the cast could wrap it.
    if (s.frames > INT32_MAX)
        return {};
    QImage image(int(s.frames), s.rows, QImage::Format_Grayscale8);
    if (!image.isNull())
        image.fill(fill);
    return image;
}

// Runs the frames of a grey renderer: the levels of rows 1 … rows − 1 through `t`, each level then
// replaced by map[level] when a map is given; row 0 stays white.
QImage renderGrey(std::span<const float> samples, const FrameSchedule& s, int fftSize,
                  const std::vector<float>& window, const std::atomic<bool>* cancel,
                  const spectrumkernels::LevelTransform& t, const uint8_t* map = nullptr)
{
    QImage image = greyCanvas(s, 255);
    if (image.isNull())
        return {};
    sonagram::ColumnWriter<uint8_t> writer(image.bits(), image.bytesPerLine(), s.rows, 1);
    // The window only has to outlive this call, and the same holds for the map, which callers keep
    // on their stack.
    const bool done = sonagram::forEachFrame(samples, s, fftSize, window, 0, cancel,
                                             [&](int64_t c, PowerSpectrum& spectrum) {
        uint8_t* column = writer.column(c);
        spectrum.computeGrey(t, column);
        // The map is applied in place after the levels are complete. The loop includes row 0;
        // displaySonagram's map sends 255 to 255, so white stays white.
        if (map) {
            for (int r = 0; r < s.rows; ++r)
                column[r] = map[column[r]];
        }
    });
    // The writer works on the image's own memory, so it is flushed before the image is handed
    // back. An unfinished run gives a null image, not a partly drawn one.
    writer.flush();
    return done ? image : QImage();
}

} // namespace

// The plain rendering: the window's gain comes off once, with no spread, cut-off or user gain. An
// empty schedule returns a null image before any window is computed.
QImage FFTAnalyzer::greySonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                                 int window, float overlap, CancelFlag cancel)
{
    const FrameSchedule s = byteSchedule(samples, start, length, fftSize, overlap);
    if (s.frames == 0)
        return {};
    const auto w = windowFunction(fftSize, window);
    spectrumkernels::LevelTransform t;
    // The gain belongs to the window, so it is read after windowFunction has run; the other
    // renderers keep the same order.
    t.subtract = m_lastdBGain;
    return renderGrey(samples, s, fftSize, w, cancel, t);
}

QImage FFTAnalyzer::displaySonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                                    int window, float overlap, const SonagramSettings& settings,
                                    CancelFlag cancel)
{
    const FrameSchedule s = byteSchedule(samples, start, length, fftSize, overlap);
    if (s.frames == 0)
        return {};
    const auto w = windowFunction(fftSize, window);
    // The window's gain comes off twice: the overview images were always drawn that way.
    const float offset = m_lastdBGain + settings.dBGain != 0.0f ? 2.0f * m_lastdBGain + settings.dBGain : 0.0f;
    const float spread = spreadApplies(settings.spread) ? settings.spread : 1.0f;
    uint8_t map[256];
    // Levels above the cut-off turn white and the rest stay as they are: with a cut-off of 200,
    // level 200 is kept and 201 becomes 255.
    for (int t = 0; t < 256; ++t)
        map[t] = t > settings.cutoff ? 255 : uint8_t(t);
    spectrumkernels::LevelTransform t;
    t.subtract = offset;
    t.multiply = spread;
    // From a cut-off of 255 on, the map would change nothing, so the extra pass over each column
    // is skipped.
    return renderGrey(samples, s, fftSize, w, cancel, t, settings.cutoff < 255 ? map : nullptr);
}

// Of the settings only classifierSpread is used here, so the user's display gain, spread and
// cut-off do not alter what the models are given.
QImage FFTAnalyzer::classifierSonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                                       int window, float overlap, float spread, const SonagramSettings& settings,
                                       CancelFlag cancel)
{
    const FrameSchedule s = byteSchedule(samples, start, length, fftSize, overlap);
    if (s.frames == 0)
        return {};
    const auto w = windowFunction(fftSize, window);
    const float g = m_lastdBGain;
    // An argument above -1 overrides the setting, and 0 counts as a real value. Passing -1 or less
    // selects settings.classifierSpread.
    const float factor = spread > -1.0f ? spread : settings.classifierSpread;
    const float applied = spreadApplies(factor) ? factor : 1.0f;
    // Spread first, then the gain off twice in two steps: the trained models saw exactly this.
    spectrumkernels::LevelTransform t;
    // Because the gain comes off after the multiplication, it is not scaled by the spread: with a
    // spread of 2 and a gain of 3, a level of 10 becomes 20, then 17, then 14. The display
    // renderers fill subtract instead.
    t.multiply = applied;
    t.subtractAfter = g;
    t.subtractAfter2 = g;
    return renderGrey(samples, s, fftSize, w, cancel, t);
}

// Uses the same levels as displaySonagram but writes 32-bit pixels, so it has its own frame loop
// in place of renderGrey. The cut-off is built into the palette and needs no separate map.
QImage FFTAnalyzer::colorMapSonagram(Samples samples, int64_t start, std::optional<int64_t> length, int fftSize,
                                     int window, float overlap, const SonagramSettings& settings,
                                     CancelFlag cancel)
{
    const FrameSchedule s = byteSchedule(samples, start, length, fftSize, overlap);
    if (s.frames == 0)
        return {};

    // Stays null for a colorSpace below 2, which selects the palette made from the red, green and
    // blue switches; values of 4 and up share one map.
    const std::array<uint32_t, 256>* colors = nullptr;
    if (settings.colorSpace == 2)
        colors = &colormaps::levelColors(QStringLiteral("SonaGrey"));
    else if (settings.colorSpace == 3)
        colors = &colormaps::levelColors(QStringLiteral("SonaRed"));
    else if (settings.colorSpace >= 4)
        colors = &colormaps::levelColors(QStringLiteral("SonaBright"));

    // Every level's colour, the cut-off included, made once per image.
    const int flags = int(settings.redOn) + int(settings.greenOn) + int(settings.blueOn);
    uint32_t palette[256];
    for (int x = 0; x < 256; ++x) {
        if (colors) {
            // Levels above the cut-off take the map's last entry: with a cut-off of 180, level 200
            // gets the colour of 255.
            palette[x] = (*colors)[size_t(x > settings.cutoff ? 255 : x)];
        } else if (x > settings.cutoff || flags == 0) {
            palette[x] = qRgb(255, 255, 255);
        } else if (flags == 1) {
            // The one switched-on channel is held at 255 while the others follow the level. With
            // red on, level 0 is pure red, 128 is (255, 128, 128) and 255 is white. Two or three
            // switches give plain grey, and none gives white throughout.
            palette[x] = qRgb(settings.redOn ? 255 : x, settings.greenOn ? 255 : x, settings.blueOn ? 255 : x);
        } else {
            palette[x] = qRgb(x, x, x);
        }
    }

    const auto w = windowFunction(fftSize, window);
    // Must stay the same formula as in displaySonagram, or the coloured and grey images would show
    // different levels. A window gain of 2 and a dBGain of 3 give an offset of 7.
    const float offset = m_lastdBGain + settings.dBGain != 0.0f ? 2.0f * m_lastdBGain + settings.dBGain : 0.0f;
    const float spread = spreadApplies(settings.spread) ? settings.spread : 1.0f;

    if (s.frames > INT32_MAX)
        return {};
    QImage image(int(s.frames), s.rows, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // qRgb sets alpha to 255, so this is opaque black, and colours made with it are valid
    // premultiplied pixels as they stand.
    image.fill(qRgb(0, 0, 0));
    // The stride is given in pixels here, hence the division by 4; renderGrey passes bytes because
    // its pixels are one byte wide.
    sonagram::ColumnWriter<uint32_t> writer(reinterpret_cast<uint32_t*>(image.bits()), image.bytesPerLine() / 4,
                                            s.rows, 1);
    spectrumkernels::LevelTransform t;
    t.subtract = offset;
    t.multiply = spread;
    // One buffer, zeroed at the start, serves every frame, so the callback must not run for two
    // frames at once.
    std::vector<uint8_t> levels(static_cast<size_t>(s.rows));
    const bool done = sonagram::forEachFrame(samples, s, fftSize, w, 0, cancel, [&](int64_t c, PowerSpectrum& spectrum) {
        spectrum.computeGrey(t, levels.data());
        uint32_t* column = writer.column(c);
        for (int r = 0; r < s.rows; ++r)
            column[r] = palette[levels[size_t(r)]];
    });
    writer.flush();
    return done ? image : QImage();
}
