#pragma once
// Settings keys of the detail windows that the shared key table does not list yet; read and written
// by their literal names, spelt only here.

namespace DetailKey {
// A child window's origin minus its parent's origin, as "{x, y}" (y upwards).
inline constexpr const char* SpectrumWindowRelativePosition = "SpectrumWindowRelativePosition";
} // namespace DetailKey

namespace DetailKey {
// The detail sonagram window's offset from its parent, as for the spectrum window.
inline constexpr const char* SonagramWindowRelativePosition = "SonagramWindowRelativePosition";
// Title of the blend mode of a pasted sonagram piece.
inline constexpr const char* ExtraSonaOverlayComposite = "ExtraSonaOverlayComposite";
} // namespace DetailKey
