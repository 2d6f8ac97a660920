#pragma once
// The sound document's Add Call command and the completion of its sheet. This is the one place of
// the manual call sheet that knows the sound document: the sheet itself takes plain data.
// Main thread.

#include "framework/ChildWindowRegistry.h"

class QZAddCall;
class SoundDocument;

namespace toolwindows {
// The child window of this subsystem that documents open.
inline constexpr ChildWindowId AddCall {"tools.addcall"};
} // namespace toolwindows

namespace soundtools {

// Registers the sheet as the document's AddCall child window and the command Analysis ▸ Add Call…
// (document action "AddCall"), which runs addCallManually through SoundDocument::showChildWindow.
// Run once at start-up, before the first window opens (registerToolActions does), and by tests.
void registerAddCallWindow();

// Without a selection of positive size: the beep. With a selected call, or with the first call
// not ending before the selection overlapping it: the alert "Call within selection". Otherwise a
// new sheet for the document's selection, its completion connected (not yet shown). Null when
// refused.
QZAddCall* addCallManually(SoundDocument& document);

// Code 0: the sheet's record becomes a call among the document's calls (numbers renumbered, the
// derived parameters computed, the marks rebuilt); the document is not marked edited. Every code:
// the sheet is removed 0.5 s later.
void addCallSheetDidEnd(SoundDocument& document, QZAddCall& sheet, int returnCode);

} // namespace soundtools
