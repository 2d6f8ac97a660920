#pragma once
// ChildWindowRegistry: the kinds of child windows documents can open, registered by the
// subsystems that build them, so that a document opens a window it does not know. A kind is a
// name within a domain (the document class's name), declared by the subsystem that owns the
// window; its entry says how to make the window, when it may be shown and what to do when it is asked for again
// while open. One process-wide table, filled at start-up (or by tests); main thread only.

#include <QByteArray>

#include <cstring>

#include <functional>
#include <map>
#include <utility>

class DocumentBase;
class QZSubWindowController;

// The name of a kind of child window ("detail.sonagram"), declared once by its subsystem: names
// need no numbering shared between subsystems.
struct ChildWindowId {
    const char* name;
    QByteArray key() const { return QByteArray(name); }
    friend bool operator==(ChildWindowId a, ChildWindowId b) { return std::strcmp(a.name, b.name) == 0; }
};

struct ChildWindowType {
    // Makes the window for the document; the document takes it into its child windows.
    std::function<QZSubWindowController*(DocumentBase& document)> make;
    // Whether it may be shown now; empty: whenever the document has a window.
    std::function<bool(const DocumentBase& document)> canShow;
    // Run after an open window of the kind was brought forward; empty: nothing more.
    std::function<void(QZSubWindowController& window, DocumentBase& document)> shownAgain;
    // Run once after a new window was shown; empty: nothing more.
    std::function<void(QZSubWindowController& window, DocumentBase& document)> shownFirst;
};

class ChildWindowRegistry {
public:
    static ChildWindowRegistry& shared();

    // Registers (or replaces) the kind; a type without `make` removes it.
    void setType(const QByteArray& domain, const QByteArray& kind, ChildWindowType type);
    // The kind's entry; null when none is registered.
    const ChildWindowType* type(const QByteArray& domain, const QByteArray& kind) const;

    // Every registered kind, to be put back later with setTable (tests restore the table after
    // each test).
    using Table = std::map<std::pair<QByteArray, QByteArray>, ChildWindowType>;
    const Table& table() const { return m_types; }
    void setTable(Table table) { m_types = std::move(table); }

private:
    Table m_types;
};
