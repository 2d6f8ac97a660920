#pragma once
// The sound document's Edit ▸ Call Generator… command and the completion of its sheet: the one
// place of the call generator that knows the sound document. Main thread.

#include "framework/ChildWindowRegistry.h"

class QZCallGenerator;
class SoundDocument;

namespace toolwindows {
// The child window of this subsystem that documents open.
inline constexpr ChildWindowId CallGenerator {"tools.callgenerator"};
} // namespace toolwindows

namespace soundtools {

// Registers the sheet as the document's CallGenerator child window and the command (document
// action "CallGenerator"). Run once at start-up (registerToolActions does) and by tests.
void registerCallGeneratorWindow();

// A new sheet with an empty design for the document, its completion connected (not yet shown);
// null without a sound or a window.
QZCallGenerator* showCallGenerator(SoundDocument& document);

// Code 0 (a call was generated): the overviews are laid out and rendered again and the document
// counts one change. Every code: the sheet goes.
void callGeneratorDidEnd(SoundDocument& document, QZCallGenerator& sheet, int returnCode);

} // namespace soundtools
