#pragma once
// How the call-inspection windows join the application: the call inspector as the sound document's
// "Inspector" child window, the call overlay window behind Analysis ▸ Call Overlay, the "Call list"
// command of the Analysis menu (one list per document, shown beside its sonagram strip), the calls
// document's call values window, and measurement tables opened from the open dialog, the recent
// documents and the command line. Main thread.

#include "framework/ChildWindowRegistry.h"

#include <QString>

class CallListPopover;
class SoundDocument;

namespace inspectwindows {
// The call overlay, a child window of the sound document.
inline constexpr ChildWindowId CallOverlay {"inspect.calloverlay"};
} // namespace inspectwindows

namespace inspectactions {

// Registers the windows and commands, and the calls document's call values window; run once at
// start-up (or by a test before it opens a window).
void registerInspectActions();

// The document's call list, made on first use (its window must exist); closed with the document.
CallListPopover* callListOf(SoundDocument& document);
// Shows the document's call list beside its sonagram strip (a detached list is raised).
void showCallList(SoundDocument& document);

// Opens the measurement table at `path` read-only in a window of its own (an open window of the
// same file is brought forward); false with the message in `error` when it cannot be read.
bool openMeasurementTable(const QString& path, QString* error);

} // namespace inspectactions
