#pragma once
// Hangs the folder browser on Window ▸ File Browser: one browser for the program's life, made on
// first use; the recordings it opens go to the shared document controller. Called once at start-up.

namespace browseractions {
void registerBrowserActions();
} // namespace browseractions
