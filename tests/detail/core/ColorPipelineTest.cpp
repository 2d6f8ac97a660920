// The colour pipeline's lookup table and the subtraction of call marks.

#include "detail/core/ColorPipeline.h"
#include "sound/ColorMaps.h"

#include <gtest/gtest.h>

#include <cmath>

// Checks the lookup table that turns grey levels into ARGB colours, and the two image steps around
// it. The table is compared with a second calculation written out in the test, then used to colour
// a small picture. A picture of marks is then taken away from another picture channel by channel.
// The image results are read back pixel by pixel.
TEST(ColorPipelineTest, ColourMapByPopupIndex)
{
    // Index 3 is the last one with a map of its own; 4, 5 and -1 all fall back to SonaBright.
    const std::pair<int, const char*> cases[] = {{0, "SonaGrey"}, {1, "SonaRed"}, {2, "SonaBright"},
        {3, "NewColors"}, {4, "SonaBright"}, {5, "SonaBright"}, {-1, "SonaBright"}};
    for (const auto& [index, name] : cases)
        EXPECT_EQ(colorpipeline::colorMapName(index), QString::fromLatin1(name)) << index;
}

TEST(ColorPipelineTest, GreyRampFollowsTheDocumentedFormulas)
{
    const ColorPipelineSettings cases[] = {
        {},
        {0.0f, 1.0f, 1.0f, 0, false},
        {-0.2f, 2.5f, 0.4f, 3, true},
        {0.5f, 0.5f, 2.0f, 1, false},
    };
    for (const auto& s : cases) {
        const auto table = colorpipeline::lookupTable(s);
        const auto& colors = colormaps::levelColors(colorpipeline::colorMapName(s.colorIndex));
        // Steps of 15 hit both ends of the table, since 17 × 15 = 255.
        for (int x = 0; x < 256; x += 15) {
            const float v = float(x) / 255.0f;
            // Contrast turns about the middle level 0.5. The clamp must come before the power,
            // because a negative base with a fractional gamma gives NaN.
            const float v1 = std::clamp((v - 0.5f) * s.contrast + 0.5f + s.brightness, 0.0f, 1.0f);
            const float v2 = std::pow(v1, s.gamma);
            uint32_t expected = colors[size_t(std::lround(v2 * 255.0f))];
            // Inversion acts on the mapped colour, not on the grey level, and keeps alpha at 0xff.
            if (s.invert)
                expected = 0xff000000u | (~expected & 0x00ffffffu);
            EXPECT_EQ(table[size_t(x)], expected) << x << " map " << s.colorIndex;
        }
    }
    // With no change of brightness, contrast and gamma the grey map is the identity.
    const auto identity = colorpipeline::lookupTable({0.0f, 1.0f, 1.0f, 0, false});
    EXPECT_EQ(qGray(identity[0]), 0);
    EXPECT_EQ(qGray(identity[128]), 128);
    EXPECT_EQ(qGray(identity[255]), 255);
}

TEST(ColorPipelineTest, ApplyAndSubtract)
{
    QImage grey(4, 2, QImage::Format_Grayscale8);
    grey.fill(200);
    const auto table = colorpipeline::lookupTable({0.0f, 1.0f, 1.0f, 0, false});
    const QImage out = colorpipeline::apply(grey, table);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qGray(out.pixel(3, 1)), 200);
    EXPECT_TRUE(colorpipeline::apply(QImage(), table).isNull());
    std::atomic<bool> cancel {true};
    EXPECT_TRUE(colorpipeline::apply(grey, table, &cancel).isNull());

    QImage base(2, 1, QImage::Format_ARGB32_Premultiplied);
    base.fill(QColor(200, 100, 50));
    QImage marks(2, 1, QImage::Format_ARGB32_Premultiplied);
    marks.fill(Qt::transparent);
    marks.setPixelColor(0, 0, QColor(255, 45, 85));
    colorpipeline::subtract(base, marks);
    // Each channel stops at zero: 200 − 255 gives 0, 100 − 45 gives 55, 50 − 85 gives 0. Alpha
    // stays opaque, and the transparent mark leaves its pixel unchanged.
    EXPECT_EQ(base.pixelColor(0, 0), QColor(0, 55, 0));
    EXPECT_EQ(base.pixelColor(1, 0), QColor(200, 100, 50));
}
