#pragma once
// The X11 screen: root grabs through shared memory, window grabs through
// XComposite, the cursor through XFixes, the window list through EWMH.
//
// Coordinates: "screen coordinates" (cursor position) are relative to the
// top-left corner of the primary output, the origin of grabPrimaryScreen().
// While the object lives, every top-level window is redirected (automatic
// compositing), so a window grab is whole and current at once.
#include "platform/screen.h"
#include <memory>

namespace pictorum {

struct X11ScreenOptions {
    // Off: plain GetImage for the root grab, as when MIT-SHM is missing.
    bool useShm = true;
    // Off: window grabs give the visible part, as when XComposite is missing.
    bool useComposite = true;
};

// Connects to $DISPLAY; throws std::runtime_error when there is no display.
std::unique_ptr<IScreen> createX11Screen();
std::unique_ptr<IScreen> createX11Screen(const X11ScreenOptions &options);

} // namespace pictorum
