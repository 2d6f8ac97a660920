#include "calls/CallsDisposal.h"
#include "calls/CallTableModel.h"

#include "support/BusySharedPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<CallMeasurements> plainCalls(int count)
{
    std::vector<CallMeasurements> calls;
    for (int i = 0; i < count; ++i)
        calls.emplace_back(CallMeasurements::Values {{QStringLiteral("Size"), float(i)}}, i + 1,
            QString(), 0.0f, 0.0f, std::nullopt);
    return calls;
}

} // namespace

// The calls a model lets go are freed even while Qt's shared pool is busy: a copy of a call's
// values that shared them with the freed call is then their only holder.
TEST(CallsFreedOffTheSharedPool, RowsRemovedAndTheModelsOwnList)
{
    testsupport::BusySharedPool busy;

    CallTableModel model;
    model.setCalls(plainCalls(1200));
    const CallMeasurements::Values removed = model.calls()[10].callData;
    const CallMeasurements::Values kept = model.calls()[1150].callData;
    QList<int> rows;
    for (int r = 0; r < 1100; ++r)
        rows << r;
    model.removeRows(rows);
    CallsDisposal::shared().waitForDone();
    EXPECT_TRUE(removed.isDetached());
    EXPECT_FALSE(kept.isDetached());

    auto gone = std::make_unique<CallTableModel>();
    gone->setCalls(plainCalls(1200));
    const CallMeasurements::Values last = gone->calls()[0].callData;
    gone.reset();
    CallsDisposal::shared().waitForDone();
    EXPECT_TRUE(last.isDetached());
}
