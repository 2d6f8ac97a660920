// A sound document that closes gives the memory its calls held back to the system: tens of
// thousands of calls are millions of small blocks, which the C library would otherwise keep for the
// process. The return runs once the frees under way have ended, never while one still runs.
#include "ShownDocument.h"

#include "calls/CallsDisposal.h"
#include "sound/FreedMemory.h"
#include "support/HeldDisposal.h"
#include "support/TestSupport.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(MemoryGivenBackAfterAClose, ReturnedOnceTheFreesUnderWayHaveEnded)
{
    // Nothing of an earlier test is still freed or returned.
    testsupport::processQueued();
    CallsDisposal::shared().waitForDone();
    freedmemory::waitForReturns();

    std::vector<CallMeasurements> calls;
    for (int i = 0; i < 1200; ++i)
        calls.push_back(apptest::makeCall(i + 1, 400.0f * float(i)));
    auto shown = std::make_unique<apptest::ShownDocument>(
        SoundContainer(std::vector<float>(500000, 0.0f), 500000));
    QPointer<SoundDocument> doc = shown->doc;
    doc->setCallMeasures(std::move(calls));
    testsupport::processQueued();
    const uint64_t before = freedmemory::returnsEnded();

    testsupport::HeldDisposal held;
    doc->close();
    ASSERT_TRUE(QTest::qWaitFor([&doc] { return doc.isNull(); }, 20000));
    testsupport::processQueued();
    freedmemory::waitForReturns();
    EXPECT_EQ(freedmemory::returnsEnded(), before) << "returned while a free was under way";

    held.release();
    CallsDisposal::shared().waitForDone();
    freedmemory::waitForReturns();
    EXPECT_EQ(freedmemory::returnsEnded(), before + 1) << "not returned after the close";
}
