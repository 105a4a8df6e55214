#pragma once
// The clipboard of a Wayland session through wl-copy and wl-paste (the
// data-control protocol): unlike a Qt client's, it works without keyboard
// focus and from any thread, except stamp(), which follows a
// "wl-paste --watch" of its own on the thread that made the clipboard.
#include "platform/clipboard.h"
#include <memory>

namespace pictorum {

// True when wl-copy and wl-paste are on the PATH.
bool wlClipboardToolsFound();
std::unique_ptr<IClipboard> createWlClipboard();

} // namespace pictorum
