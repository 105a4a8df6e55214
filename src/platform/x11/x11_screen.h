#pragma once
// The X11 screen: root grabs through shared memory, window grabs through
// XComposite, the cursor through XFixes, the window list through EWMH.
//
// Coordinates: "screen coordinates" (cursor position) are relative to the
// top-left corner of the primary output, the origin of grabPrimaryScreen().
// Nothing is redirected while idle: a window grab redirects that one frame
// (automatic compositing) and waits, by Damage events and bounded, for its
// program to draw what was covered. A frame redirected already (a
// compositing manager) is read as it is.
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
