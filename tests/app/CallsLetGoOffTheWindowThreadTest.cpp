// Tens of thousands of calls take seconds to free, and the heap's locks are taken meanwhile: a
// Save Calls whose write ends after the window has let go of the calls it wrote (an edit made
// during the write) hands them to the disposal's threads, never frees them on the window's thread;
// nor does the sonagram strip free the marks of the calls before once it shows those of new calls.
#include "AppTestSupport.h"
#include "FakeOverviewDocument.h"

#include "app/SoundDocument.h"
#include "app/core/CompanionFiles.h"
#include "calls/CallsDisposal.h"
#include "support/CallsFileGates.h"
#include "support/HeldDisposal.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>


TEST(CallsLetGoOffTheWindowThread, ASaveCallsThatOutlivesItsCallsHandsThemToTheDisposal)
{
    // No calls file beside the recording: the write replaces nothing and asks nothing.
    apptest::NightRecording r {250000, 0.01f, QByteArray()};
    r.open();
    ASSERT_NE(r.doc, nullptr);
    // Enough calls for the disposal to take them (a handful is freed where it is let go).
    std::vector<CallMeasurements> calls;
    for (int i = 0; i < 1500; ++i)
        calls.push_back(apptest::makeCall(i + 1, float(i * 10)));
    r.doc->setCallMeasures(std::move(calls));
    const std::weak_ptr<const std::optional<std::vector<CallMeasurements>>> written
        = r.doc->callsModel().sharedCallMeasures();

    testsupport::CallsFileGate gate(testsupport::CallsFileGate::At::Rename, r.callsPath);
    ASSERT_TRUE(r.doc->saveqzCalls());
    ASSERT_TRUE(gate.waitReached());
    // An edit during the write: the window holds other calls now, the write alone the clicked.
    r.doc->setCallMeasures(std::nullopt);

    testsupport::HeldDisposal held;
    ASSERT_EQ(held.holding(), CallsDisposal::shared().threadCount());
    gate.release();
    // The write's job lets go of its share on its own thread first; the window hears of the end
    // after it.
    r.doc->companionFiles().callsFilePool().waitForDone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.doc->companionFiles().isWritingCalls(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(written.expired()) << "the window's thread freed the calls the write held";

    held.release();
    CallsDisposal::shared().waitForDone();
    EXPECT_TRUE(written.expired()) << "the calls the write held were never freed";
    apptest::closeAndWait(r.doc);
}

TEST(CallsLetGoOffTheWindowThread, TheSonagramStripHandsTheMarksItShowedBeforeToTheDisposal)
{
    apptest::FakeDocument doc;
    doc.samples = std::make_shared<std::vector<float>>(1000000, 0.0f);
    doc.info = OverviewSoundInfo {1000000, 500000, 1};
    SoundOverviewPanel panel;
    doc.panel = &panel;
    panel.setDocument(&doc);
    panel.resize(1000, 400);
    panel.setSonaHeight(250);
    panel.show();
    QCoreApplication::processEvents();
    panel.setStripWidth(1000);
    auto marksAt = [](double sample) {
        auto marks = std::make_shared<OverviewCallMarks>();
        marks->callSamplesArray = {sample};
        marks->callFreqsArray = {50};
        return marks;
    };
    doc.calls = {{100000, 1000, std::nullopt}};
    doc.marks = marksAt(100500);
    apptest::grabWithCallMarks(panel);
    // The document lets go of the marks shown: the strip's picture holds them alone.
    const std::weak_ptr<const OverviewCallMarks> before = doc.marks;
    doc.calls = {{600000, 1000, std::nullopt}};
    doc.marks = marksAt(600500);

    testsupport::HeldDisposal held;
    ASSERT_EQ(held.holding(), CallsDisposal::shared().threadCount());
    panel.sonaOverviewController()->redrawCalls();
    apptest::grabWithCallMarks(panel);
    EXPECT_FALSE(before.expired()) << "the window's thread freed the marks shown before";

    held.release();
    CallsDisposal::shared().waitForDone();
    EXPECT_TRUE(before.expired()) << "the marks shown before were never freed";
}
