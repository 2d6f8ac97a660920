#pragma once
// Qt's shared thread pool held busy for a test's length: every thread of it waits at a gate, so
// whatever is queued there behind them waits too until the object goes.

#include "support/CallsFileGates.h"

#include <QThreadPool>

#include <memory>
#include <vector>

namespace testsupport {

class BusySharedPool {
public:
    BusySharedPool()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            m_held.push_back(std::make_unique<HeldPool>(*pool));
    }
    ~BusySharedPool()
    {
        m_held.clear();
        QThreadPool::globalInstance()->waitForDone();
    }
    BusySharedPool(const BusySharedPool&) = delete;
    BusySharedPool& operator=(const BusySharedPool&) = delete;

private:
    std::vector<std::unique_ptr<HeldPool>> m_held;
};

} // namespace testsupport
