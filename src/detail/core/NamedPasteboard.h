#pragma once
// NamedPasteboard: a process-wide store of ordered items under a name, beside the system clipboard,
// through which windows and tools hand each other data of their own ("SonvexaCallOverlay": a piece
// of a sonagram with its resolution). Each item offers one or more representations by type. Main
// thread (guarded, so a background reader cannot see a half-written list).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class NamedPasteboard {
public:
    static constexpr const char* plainTextType = "public.utf8-plain-text";
    static constexpr const char* tiffType = "public.tiff";
    static constexpr const char* callOverlayName = "SonvexaCallOverlay";

    struct Item {
        std::vector<std::pair<QString, QByteArray>> representations;
        QStringList types() const;
        std::optional<QByteArray> data(const QString& type) const;
        static Item text(const QString& text);
        static Item bytes(const QString& type, QByteArray data);
    };

    // The pasteboard of this name (made on first use; lives as long as the process).
    static NamedPasteboard& withName(const QString& name);

    const QString& name() const { return m_name; }
    // Empties the pasteboard; every change counts.
    void clearContents();
    // Appends the items in order.
    void writeObjects(std::vector<Item> items);
    std::vector<Item> items() const;
    int changeCount() const;

private:
    explicit NamedPasteboard(QString name);
    QString m_name;
    std::vector<Item> m_items;
    int m_changeCount = 0;
};
