#pragma once
// The sound document's openers of the editing sheets and the completion of the amplify sheet: the
// Edit menu calls these with the document's models handle. Each sheet opens window-modal on the
// target's window and deletes itself when it ends; none opens without that window or a sound.
// Main thread.

#include <optional>

class AmplifyController;
class FilterSound;
class GenerateSound;
class GraphicalFilter;
class SoundDocumentModels;

namespace soundtools {

// Edit ▸ Filter…
FilterSound* showFilterSheet(SoundDocumentModels& target);
// Edit ▸ Graphical Filter…
GraphicalFilter* showGraphicalFilterSheet(SoundDocumentModels& target);
// Edit ▸ Generate ▸ Silence / White Noise / Sine: `tab` is the menu item's tag (0, 1, 2). A sound
// of more than one channel is refused with the beep.
GenerateSound* showGenerateSheet(SoundDocumentModels& target, std::optional<int> tab);
// Edit ▸ Amplify…; its completion runs amplifySheetDidEnd.
AmplifyController* amplifySound(SoundDocumentModels& target);

// Code 1: the factor from the sheet; nothing when it is not finite or within 0.0001 of ±1,
// otherwise the amplified sound (selection only when the box is on and there is a selection)
// goes to the target, which counts the change even for a factor of 0.
void amplifySheetDidEnd(SoundDocumentModels& target, const AmplifyController& sheet, int returnCode);

} // namespace soundtools
