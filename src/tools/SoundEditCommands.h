#pragma once
// The sound document's editing commands: copy the selected samples to the clipboard, paste the
// clipboard's excerpt at the insert mark, cut the selection, and copy the sound file's name. Each
// edit changes a copy of the sound and installs it on the document; the calls and their marker
// points keep to their samples. Copy and paste take their turn among the document's edits: a long
// copy is encoded and a long paste decoded in the background behind the edit's sheet, and a paste
// reads the clipboard when its turn comes. Copy and paste at once show the progress sheet while
// the window has no other sheet, and close only the sheet they opened. The call generator pastes
// its call through cutSound and paste. Main thread.

class SoundDocument;

namespace soundediting {

// The selected samples of the shown channel go to the clipboard (beep when it refuses them).
// Nothing without a complete selection inside the sound. The selection is the one of now, the
// samples those of the sound when the copy's turn comes.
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
