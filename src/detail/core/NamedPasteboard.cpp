/*
 * Keeps named lists of typed byte items in one process-wide map reached through withName. A single
 * mutex guards the map and the contents of every board. Each call is atomic by itself, but
 * clearing and then writing are two steps, each raising the change count, and a reader may see the
 * empty board in between.
 */
#include "detail/core/NamedPasteboard.h"

#include <QMutex>

#include <map>
#include <memory>

namespace {
QMutex& lock()
{
    static QMutex mutex;
    return mutex;
}
} // namespace

QStringList NamedPasteboard::Item::types() const
{
    QStringList list;
    for (const auto& r : representations)
        list << r.first;
    return list;
}

std::optional<QByteArray> NamedPasteboard::Item::data(const QString& type) const
{
    // The first match wins if a type was added twice.
    for (const auto& r : representations)
        if (r.first == type)
            return r.second;
    return std::nullopt;
}

NamedPasteboard::Item NamedPasteboard::Item::text(const QString& text)
{
    return bytes(QString::fromLatin1(plainTextType), text.toUtf8());
}

NamedPasteboard::Item NamedPasteboard::Item::bytes(const QString& type, QByteArray data)
{
    Item item;
    item.representations.emplace_back(type, std::move(data));
    return item;
}

NamedPasteboard::NamedPasteboard(QString name)
    : m_name(std::move(name))
{
}

NamedPasteboard& NamedPasteboard::withName(const QString& name)
{
    static std::map<QString, std::unique_ptr<NamedPasteboard>> boards;
    QMutexLocker locker(&lock());
    auto& board = boards[name];
    // A new name yields an empty pointer, filled here; the private constructor rules out
    // make_unique.
    if (!board)
        board.reset(new NamedPasteboard(name));
    return *board;
}

void NamedPasteboard::clearContents()
{
    QMutexLocker locker(&lock());
    m_items.clear();
    ++m_changeCount;
}

void NamedPasteboard::writeObjects(std::vector<Item> items)
{
    QMutexLocker locker(&lock());
    for (auto& item : items)
        m_items.push_back(std::move(item));
    ++m_changeCount;
}

std::vector<NamedPasteboard::Item> NamedPasteboard::items() const
{
    QMutexLocker locker(&lock());
    // The copy is made under the lock, so callers can walk it while others write.
    return m_items;
}

int NamedPasteboard::changeCount() const
{
    QMutexLocker locker(&lock());
    return m_changeCount;
}
