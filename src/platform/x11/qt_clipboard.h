#pragma once
// The CLIPBOARD selection through QClipboard. Use it on the GUI thread only:
// answering other clients' requests needs the Qt event loop.
#include "platform/clipboard.h"
#include <memory>

namespace pictorum {

// Needs a QGuiApplication on the X11 platform.
std::unique_ptr<IClipboard> createQtClipboard();

} // namespace pictorum
