#pragma once
// The X11 screen: root grabs through shared memory, window grabs through
// XComposite, the cursor through XFixes, the window list through EWMH.
#include "platform/screen.h"
#include <memory>

namespace pictorum {

// Connects to $DISPLAY; throws std::runtime_error when there is no display.
std::unique_ptr<IScreen> createX11Screen();

} // namespace pictorum
