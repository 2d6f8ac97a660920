#include "calls/CallsDisposal.h"

CallsDisposal& CallsDisposal::shared()
{
    static CallsDisposal disposal;
    return disposal;
}

CallsDisposal::CallsDisposal()
{
    // Made first, the account ends after this disposal: the last of the frees it waits for at
    // the program's end still finds the thread that gives their memory back.
    freedmemory::makeAccount();
    // Two threads keep up with any window: a free is short next to what made the calls.
    m_pool.setMaxThreadCount(2);
    m_pool.setObjectName(QStringLiteral("CallsDisposal"));
}

CallsDisposal::~CallsDisposal()
{
    // Nothing is left half freed, or freed after what it uses is gone, when the program ends.
    m_pool.waitForDone();
    s_ended.store(true);
}

void CallsDisposal::waitForDone()
{
    if (!s_ended.load())
        m_pool.waitForDone();
}
