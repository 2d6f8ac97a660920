// After Save As the sound window watches the calls file of the recording's new name, as it watches
// the calls file of a recording it opened: another program's calls file written there later is
// read in, without a write or a Load Calls of the window first.
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/SoundDocument.h"
#include "calls/CallsFile.h"
#include "sound/AtomicFile.h"
#include "support/WindowWaits.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

TEST(CallsFileWatchedAfterSaveAs, AnotherProgramsCallsFileOfTheNewNameIsReadIn)
{
    apptest::NightRecording r(250000, 0.01f, {});
    r.open();
    ASSERT_TRUE(r.doc);
    ASSERT_FALSE(r.doc->callMeasures().has_value());
    const QString savedAs = r.dir.filePath(QStringLiteral("saved.wav"));
    const bool answered = testsupport::actOnWindowDuring<QFileDialog>(
        QStringLiteral("the Save As dialog"), [&] { r.trigger(MainMenu::Command::SaveAs); },
        [&](QFileDialog& dialog) { testsupport::typeIntoFileDialog(dialog, savedAs); });
    ASSERT_TRUE(answered);
    ASSERT_EQ(QFileInfo(r.doc->filePath()), QFileInfo(savedAs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.doc->isWorking(); }, 20000));

    // Another program writes the calls of the new name: two calls, read back by the file's own
    // reader before the window is asked.
    QSignalSpy reloaded(r.doc, &SoundDocument::callsFileReloaded);
    const QString callsPath = r.dir.filePath(QStringLiteral("saved.qzCalls"));
    const std::vector<CallMeasurements> two {
        apptest::makeCall(1, 2000), apptest::makeCall(2, 9000)};
    ASSERT_TRUE(atomicfile::write(callsPath, callsfile::encode(two)));
    const auto written = callsfile::read(callsPath);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->calls.size(), 2u);

    ASSERT_TRUE(reloaded.wait(20000)) << "the calls file of the new name is not watched";
    ASSERT_TRUE(r.doc->callMeasures().has_value());
    ASSERT_EQ(r.doc->callMeasures()->size(), 2u);
    EXPECT_FLOAT_EQ((*r.doc->callMeasures())[0].value(CallValue::Startsample), 2000.0f);
    EXPECT_FLOAT_EQ((*r.doc->callMeasures())[1].value(CallValue::Startsample), 9000.0f);
}
