#pragma once
// The sound document's editing commands: copy the selected samples to the clipboard, paste the
// clipboard's excerpt at the insert mark, cut the selection, and copy the sound file's name. Each
// edit changes a copy of the sound and installs it on the document; the calls and their marker
// points keep to their samples. Copy and paste show the progress sheet while the window has no
// other sheet, and close only the sheet they opened. The call generator pastes its call through
// cutSound and paste. Main thread.

class SoundDocument;

namespace soundediting {

// The selected samples of the shown channel go to the clipboard (beep when it refuses them).
// Nothing without a complete selection inside the sound.
void copy(SoundDocument& document);
// Inserts the clipboard's sound excerpt at the insert mark. A sound of two channels refuses it with
// a beep and stays as it was; nothing on the clipboard (or no excerpt of ours): nothing happens.
void paste(SoundDocument& document);
// Removes the selected samples; nothing without a complete selection.
void cutSound(SoundDocument& document);
// Puts the sound file's name (with its extension) on the clipboard; an untitled document clears it.
void copyFilename(SoundDocument& document);

// Adds Edit ▸ Cut, Copy, Paste (standard shortcuts) and Copy File Name to the sound window's menus.
void registerEditActions();

} // namespace soundediting
