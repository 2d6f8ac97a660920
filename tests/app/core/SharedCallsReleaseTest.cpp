#include "app/core/SharedCalls.h"
#include "calls/CallsDisposal.h"

#include "support/BusySharedPool.h"

#include <gtest/gtest.h>

namespace {

SharedCalls manyCalls(int count)
{
    std::vector<CallMeasurements> calls;
    for (int i = 0; i < count; ++i)
        calls.emplace_back(CallMeasurements::Values {{QStringLiteral("Size"), float(i)}}, i + 1,
            QString(), 0.0f, 0.0f, std::nullopt);
    return sharedcalls::make(std::move(calls));
}

} // namespace

// A release by the last holder frees the calls even while Qt's shared pool is busy; one that
// another holder outlives frees nothing. A copy of a call's values that shared them with the
// freed call is then their only holder.
TEST(SharedCallsRelease, TheLastHolderFreesThemOffTheSharedPool)
{
    testsupport::BusySharedPool busy;

    SharedCalls last = manyCalls(1200);
    const CallMeasurements::Values values = sharedcalls::list(last)[0].callData;
    sharedcalls::release(std::move(last));
    CallsDisposal::shared().waitForDone();
    EXPECT_TRUE(values.isDetached());

    SharedCalls first = manyCalls(1200);
    const SharedCalls other = first;
    const CallMeasurements::Values held = sharedcalls::list(other)[0].callData;
    sharedcalls::release(std::move(first));
    CallsDisposal::shared().waitForDone();
    EXPECT_FALSE(held.isDetached());
    EXPECT_EQ(sharedcalls::list(other).size(), 1200u);
}
