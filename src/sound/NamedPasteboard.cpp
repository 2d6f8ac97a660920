/*
 * Keeps one item list and change count per name for the whole process. withName finds or makes a
 * store under the registry's lock; each store then guards its own data, so a clear and the write
 * after it are two steps, and a reader may see the store empty between them.
 */
#include "sound/NamedPasteboard.h"

#include <map>
#include <memory>

NamedPasteboard::Item NamedPasteboard::Item::text(const QString& text)
{
    Item item;
    item.data.insert(QString::fromLatin1(textType), text.toUtf8());
    return item;
}

NamedPasteboard::Item NamedPasteboard::Item::tiff(const QByteArray& bytes)
{
    Item item;
    item.data.insert(QString::fromLatin1(tiffType), bytes);
    return item;
}

NamedPasteboard& NamedPasteboard::withName(const QString& name)
{
    static std::mutex registryLock;
    static std::map<QString, std::unique_ptr<NamedPasteboard>> stores;
    std::lock_guard guard(registryLock);
    auto& store = stores[name];
    // Looking up a new name has just inserted a null pointer.
    if (!store)
        store.reset(new NamedPasteboard);
    return *store;
}

void NamedPasteboard::clearContents()
{
    std::lock_guard guard(m_lock);
    m_items.clear();
    ++m_changeCount;
}

void NamedPasteboard::writeItems(const std::vector<Item>& items)
{
    std::lock_guard guard(m_lock);
    m_items.insert(m_items.end(), items.begin(), items.end());
    ++m_changeCount;
}

std::vector<NamedPasteboard::Item> NamedPasteboard::items() const
{
    std::lock_guard guard(m_lock);
    // The copy is made before the lock is released.
    return m_items;
}

int NamedPasteboard::changeCount() const
{
    std::lock_guard guard(m_lock);
    return m_changeCount;
}
