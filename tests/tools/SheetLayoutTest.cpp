// The editing sheets lay out their controls visibly; with SONVEXA_SCREENSHOT_DIR set their grabs are
// kept there for a look.
#include "ToolsTestSupport.h"

#include "tools/AmplifyController.h"
#include "tools/FilterSound.h"
#include "tools/GenerateSound.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

TEST(SheetLayout, SheetsShowTheirControls)
{
    toolstest::FakeEditTarget target(SoundContainer(SoundContainer::Samples(1000), 500000));
    target.select(10, 100);
    FilterSound filter(target, &target.window);
    GenerateSound generate(target, &target.window);
    AmplifyController amplify(&target.window);
    const QString dir = qEnvironmentVariable("SONVEXA_SCREENSHOT_DIR");
    const std::pair<QWidget*, const char*> sheets[] = {
        {&filter, "filter-sheet.png"}, {&generate, "tone-generator.png"}, {&amplify, "amplify.png"}};
    for (const auto& [sheet, name] : sheets) {
        sheet->show();
        QApplication::processEvents();
        EXPECT_GE(sheet->width(), sheet->minimumSizeHint().width()) << name;
        EXPECT_GE(sheet->height(), sheet->minimumSizeHint().height()) << name;
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            EXPECT_TRUE(sheet->grab().save(dir + QLatin1Char('/') + QLatin1String(name)));
        }
        sheet->hide();
    }
}
