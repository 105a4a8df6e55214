#pragma once
// Factory of the desktop implementations. Everything that talks to X11 or
// the desktop session is reached through these interfaces.
#include "platform/autostart.h"
#include "platform/clipboard.h"
#include "platform/grab_probe.h"
#include "platform/instance_lock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/secret.h"
#include "platform/shell.h"
#include <QStringList>
#include <memory>

namespace pictorum {

struct Platform {
    std::unique_ptr<IScreen> screen;
    std::unique_ptr<IKeyboardState> keyboard;
    std::unique_ptr<IClipboard> clipboard;
    std::unique_ptr<IShell> shell;
    std::unique_ptr<IAutostart> autostart;
    std::unique_ptr<ISecretProtector> secrets;
    // May be null: no warning about combinations other programs hold.
    std::unique_ptr<IGrabProbe> grabProbe;
};

// Needs no display; usable before the application object exists.
std::unique_ptr<IInstanceLock> createInstanceLock();
// The socket beside the lock of that name, where the lock holder takes
// requests; empty when there is no private folder for it.
QString instanceChannelPath(const QString &name);
// Where a second copy looks for that socket: the display's, when DISPLAY
// is set, else every display's of this user; in $XDG_RUNTIME_DIR, else in
// each private folder the running copy may have used (existing paths only).
QStringList instanceChannelPaths(const QString &name);
std::unique_ptr<IShell> createShell();
std::unique_ptr<ISecretProtector> createSecretProtector();
std::unique_ptr<IAutostart> createAutostart();

// Needs a QGuiApplication on the X11 platform.
Platform createDesktopPlatform();
// No desktop at all: see platform/null/null_platform.h.
Platform createNullPlatform();
// The one the program runs on: platform/platform_choice.h.

} // namespace pictorum
