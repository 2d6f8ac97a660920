#pragma once
// Registers the sound window's own child windows (the samples viewer) with the document's
// child-window registry. Called once at start-up, before the first window opens.

namespace appviews {
void registerAppViews();
} // namespace appviews
