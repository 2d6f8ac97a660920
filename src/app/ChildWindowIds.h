#pragma once
// The child windows the application shell opens from its own menus and buttons, though other
// subsystems build them (they register their factories under these ids). A subsystem's other
// child windows are declared in its own Actions header.

#include "framework/ChildWindowRegistry.h"

namespace childwindows {

inline constexpr ChildWindowId Sonagram {"detail.sonagram"};
inline constexpr ChildWindowId Spectrum {"detail.spectrum"};
inline constexpr ChildWindowId WaveStats {"detail.wavestats"};
inline constexpr ChildWindowId SampleViewer {"app.samples"};
inline constexpr ChildWindowId Inspector {"inspect.inspector"};
inline constexpr ChildWindowId NeuronalSpecies {"classify.species"};

} // namespace childwindows
