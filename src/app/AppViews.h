#pragma once
// Registers the sound window's own child windows (the samples viewer), its view commands (display
// settings, sample rate, cutting the intervals between calls) and the tutorial window with the
// document's registries. Called once at start-up, before the first window opens.

namespace appviews {
void registerAppViews();
} // namespace appviews
