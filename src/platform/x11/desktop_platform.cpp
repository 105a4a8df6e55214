#include "platform/platform.h"

#include "platform/x11/qt_clipboard.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_screen.h"

namespace pictorum {

Platform createDesktopPlatform()
{
    Platform platform;
    platform.screen = createX11Screen();
    platform.keyboard = createX11KeyboardState();
    platform.clipboard = createQtClipboard();
    platform.shell = createShell();
    platform.autostart = createAutostart();
    platform.secrets = createSecretProtector();
    platform.keyring = createKeyring();
    platform.grabProbe = createGrabProbe();
    return platform;
}

} // namespace pictorum
