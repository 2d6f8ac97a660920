#pragma once
// Places a document's child window beside its parent window and remembers where the user left it,
// under a settings key of the window's own: the offset of the child's lower-left corner from the
// parent's, y upwards, as "{x, y}". Without a stored offset the child stands 15 points right of the
// parent's left edge with its top level with the parent's top. Shared by the spectrum window, the
// detail sonagram and the call inspector. Main thread.

#include <QString>

class QWidget;
class SettingsStore;

namespace childwindowplacement {
// Moves `child` (already sized) relative to `parent`; nothing without a parent.
void place(QWidget* child, const QWidget* parent, const QString& key, SettingsStore& settings);
// Stores where `child` stands relative to `parent`; nothing without a parent.
void remember(const QWidget* child, const QWidget* parent, const QString& key, SettingsStore& settings);
} // namespace childwindowplacement
