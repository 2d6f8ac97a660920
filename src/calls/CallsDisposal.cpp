#include "calls/CallsDisposal.h"

CallsDisposal& CallsDisposal::shared()
{
    static CallsDisposal disposal;
    return disposal;
}

CallsDisposal::CallsDisposal()
{
    // Two threads keep up with any window: a free is short next to what made the calls.
    m_pool.setMaxThreadCount(2);
    m_pool.setObjectName(QStringLiteral("CallsDisposal"));
}

CallsDisposal::~CallsDisposal()
{
    // Nothing is left half freed, or freed after what it uses is gone, when the program ends.
    m_pool.waitForDone();
}

void CallsDisposal::waitForDone()
{
    m_pool.waitForDone();
}
