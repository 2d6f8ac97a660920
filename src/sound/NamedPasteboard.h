#pragma once
// NamedPasteboard: a process-wide store of pasteboard items under a name, for data that one window
// leaves for another (the detail sonagram's copied piece for the call generator's tracing
// template). Each item offers its data under one or more types, like the clipboard's mime data.
// The stores live for the process; every access takes the store's lock, so any thread may use it.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <mutex>
#include <vector>

class NamedPasteboard {
public:
    // The store the detail sonagram's copy fills and the call generator reads.
    static constexpr const char* callOverlayName = "SonvexaCallOverlay";
    // Item types: UTF-8 text and TIFF image bytes.
    static constexpr const char* textType = "text/plain";
    static constexpr const char* tiffType = "image/tiff";

    struct Item {
        QMap<QString, QByteArray> data; // type → bytes
        bool offers(const QString& type) const { return data.contains(type); }
        static Item text(const QString& text);
        static Item tiff(const QByteArray& bytes);
    };

    // The store of that name, made on first use.
    static NamedPasteboard& withName(const QString& name);

    void clearContents();
    // Appends items after the ones already there.
    void writeItems(const std::vector<Item>& items);
    std::vector<Item> items() const;
    // Raised by every clear and write.
    int changeCount() const;

private:
    NamedPasteboard() = default;
    mutable std::mutex m_lock;
    std::vector<Item> m_items;
    int m_changeCount = 0;
};
