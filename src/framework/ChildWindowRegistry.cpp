/*
 * Stores child window types in one process-wide map under domain and kind.
 */
#include "framework/ChildWindowRegistry.h"

ChildWindowRegistry& ChildWindowRegistry::shared()
{
    static ChildWindowRegistry registry;
    return registry;
}

void ChildWindowRegistry::setType(const QByteArray& domain, const QByteArray& kind, ChildWindowType type)
{
    if (!type.make) {
        m_types.erase({domain, kind});
        return;
    }
    m_types[{domain, kind}] = std::move(type);
}

// The pointer aims into the map: it is invalid once the kind is removed or the table replaced.
const ChildWindowType* ChildWindowRegistry::type(const QByteArray& domain, const QByteArray& kind) const
{
    auto it = m_types.find({domain, kind});
    return it == m_types.end() ? nullptr : &it->second;
}
