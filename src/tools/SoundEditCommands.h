#pragma once
// The sound document's editing commands: copy the selected samples to the clipboard, paste the
// clipboard's excerpt at the insert mark, cut the selection, and copy the sound file's name. Each
// edit changes a copy of the sound and installs it on the document; the calls and their marker
// points keep to their samples. Copy, paste and cut take their turn among the document's edits and
// read the selection, insert mark, channel and clipboard when it comes, so that keys pressed while
// the document works do what they do one after another; a long copy is encoded and a long paste
// decoded in the background behind the edit's sheet. A paste waits for the copies asked before it,
// in any document, and pastes what they copied. Copy and paste at once show the progress sheet
// while the window has no other sheet, and close only the sheet they opened. The call generator
// pastes its call through cutSound and paste. Main thread.

class SoundDocument;

namespace soundediting {

// The selected samples of the shown channel go to the clipboard (beep when it refuses them).
// Nothing without a complete selection inside the sound at the copy's turn.
void copy(SoundDocument& document);
// Inserts the clipboard's sound excerpt at the insert mark. A sound of two channels refuses it with
// a beep and stays as it was; nothing on the clipboard (or no excerpt of ours): nothing happens,
// but a paste that waited for a copy that put nothing there says so.
void paste(SoundDocument& document);
// Removes the selected samples; nothing without a complete selection at the cut's turn (a beep
// when there was one as it was asked for).
void cutSound(SoundDocument& document);
// Puts the sound file's name (with its extension) on the clipboard; an untitled document clears it.
void copyFilename(SoundDocument& document);

// Adds Edit ▸ Cut, Copy, Paste (standard shortcuts) and Copy File Name to the sound window's menus.
void registerEditActions();

} // namespace soundediting
