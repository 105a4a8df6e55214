#include "platform/wayland/wayland_platform.h"

#include "platform/null/null_platform.h"
#include "platform/wayland/wayland_screen.h"
#include "platform/wayland/wl_clipboard.h"
#include "platform/x11/qt_clipboard.h"

namespace pictorum {

Platform createWaylandPlatform()
{
    Platform platform;
    platform.screen = std::make_unique<WaylandScreen>();
    platform.keyboard = std::make_unique<NullKeyboard>();
    platform.clipboard = wlClipboardToolsFound() ? createWlClipboard() : createQtClipboard();
    platform.shell = createShell();
    platform.autostart = createAutostart();
    platform.secrets = createSecretProtector();
    platform.keyring = createKeyring();
    return platform;
}

} // namespace pictorum
