// The amplify sheet: the factor rule, what reaches the sound, and what leaves the document unmarked.
#include "ToolsTestSupport.h"

#include "tools/AmplifyController.h"
#include "tools/SoundToolSheets.h"
#include "tools/core/AmplifyRule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

using toolstest::FakeEditTarget;

// Unit 0 reads the value as decibels, factor = 10^(value/20), so 6 gives 10^0.3 = 1.9953; unit 1
// reads it as percent and keeps the sign. Any other index, here 2 and -1, must give the neutral
// 1.0.
TEST(AmplifySheet, FactorFromValueAndUnit)
{
    struct Case {
        int unit;
        float value;
        double factor;
    };
    for (const Case c : {Case {0, 6, 1.9953}, Case {0, -6, 0.5012}, Case {1, 200, 2.0},
             Case {1, -100, -1.0}, Case {0, 0, 1.0}, Case {2, 50, 1.0}, Case {-1, 50, 1.0}}) {
        EXPECT_NEAR(amplifyrule::amplifyFactor(c.unit, c.value), c.factor, 1e-4)
            << c.unit << " " << c.value;
    }
}

TEST(AmplifySheet, WhatTheDocumentGets)
{
    struct Case {
        const char* value;
        int unit;
        bool selectionOnly;
        std::vector<float> expected; // empty: nothing installed
    };
    const std::vector<float> in {0.6f, -0.6f, 0.1f, -0.1f};
    // Doubling turns 0.6 into 1.2, which is held at 1.0, while 0.1 becomes 0.2. Factors 1 and -1
    // (100 %, 0 dB, -100 %) install nothing.
    const Case cases[] = {
        {"200", 1, false, {1.0f, -1.0f, 0.2f, -0.2f}},
        {"100", 1, false, {}},
        {"0", 0, false, {}},
        {"-100", 1, false, {}},
        {"0", 1, false, in},               // 0 %: unchanged samples, still an edit
        {"inf", 0, false, {}},             // no finite factor
        {"1000", 0, false, {}},            // 10^50 is not a float
        {"abc", 1, false, in},             // no number reads 0
        {"200", 1, true, {0.6f, -1.0f, 0.2f, -0.1f}},
    };
    for (const Case& c : cases) {
        FakeEditTarget target(SoundContainer(in, 500000));
        // Every row has samples 1 and 2 selected, so the rows without the tick also show that a
        // selection alone doesn't narrow the edit.
        target.select(1, 2);
        AmplifyController sheet(&target.window);
        sheet.amplifyValueField()->setText(QString::fromLatin1(c.value));
        sheet.amplifyType()->setCurrentIndex(c.unit);
        sheet.filterSelectionOnly()->setChecked(c.selectionOnly);
        sheet.amplify();
        EXPECT_EQ(sheet.result(), 1);
        // The sheet was built directly, so the test itself passes the result on; this call is what
        // edits the target.
        soundtools::amplifySheetDidEnd(target, sheet, sheet.result());
        // The count tells the 0 % row, an edit with equal samples, from the rows that install
        // nothing.
        EXPECT_EQ(target.replaceCount, c.expected.empty() ? 0 : 1) << c.value;
        EXPECT_EQ(*target.sound()->soundData(), c.expected.empty() ? in : c.expected) << c.value;
    }
}

TEST(AmplifySheet, SelectionOnlyScalesTheSameRangeInBothChannels)
{
    // Planar layout: values 0 to 2 are the first channel, 3 to 5 the second. Selecting frame 1
    // must therefore scale indices 1 and 4.
    FakeEditTarget target(toolstest::planarSound({0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f}, 500000, 2));
    target.select(1, 1);
    AmplifyController sheet(&target.window);
    sheet.amplifyValueField()->setText(QStringLiteral("300"));
    sheet.amplifyType()->setCurrentIndex(1);
    sheet.filterSelectionOnly()->setChecked(true);
    soundtools::amplifySheetDidEnd(target, sheet, 1);
    const std::vector<float> expected {0.1f, 0.3f, 0.1f, 0.2f, 0.6f, 0.2f};
    const auto& got = *target.sound()->soundData();
    // Compared with a tolerance because tripling a float can round, unlike the doubling in the
    // table above.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-6f) << i;
}

TEST(AmplifySheet, CancelChangesNothing)
{
    FakeEditTarget target(SoundContainer({0.5f}, 500000));
    AmplifyController* sheet = soundtools::amplifySound(target);
    ASSERT_TRUE(sheet);
    sheet->amplifyValueField()->setText(QStringLiteral("6"));
    sheet->cancelSheet();
    EXPECT_EQ(target.replaceCount, 0);
    EXPECT_EQ(*target.sound()->soundData(), std::vector<float> {0.5f});

    // The same route, accepted: amplify() alone must reach the target here, which shows that the
    // zero count above comes from cancelling and not from a sheet that was never connected.
    FakeEditTarget again(SoundContainer({0.25f}, 500000));
    AmplifyController* applied = soundtools::amplifySound(again);
    applied->amplifyValueField()->setText(QStringLiteral("200"));
    applied->amplifyType()->setCurrentIndex(1);
    applied->amplify();
    EXPECT_EQ(again.replaceCount, 1);
    EXPECT_EQ(*again.sound()->soundData(), std::vector<float> {0.5f});
}
