#include "platform/wayland/wayland_platform.h"

#include "platform/null/null_platform.h"
#include "platform/wayland/wayland_screen.h"
#include "platform/wayland/wl_clipboard.h"
#include "platform/x11/qt_clipboard.h"
#include <xcb/xcb.h>

namespace pictorum {

namespace {

bool x11Usable()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool usable = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return usable;
}

} // namespace

bool waylandPlatformChosen()
{
    const QString chosen = qEnvironmentVariable("PICTORUM_PLATFORM");
    if (!chosen.isEmpty())
        return chosen == QLatin1String("wayland");
    static const bool session = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !x11Usable();
    return session;
}

Platform createWaylandPlatform()
{
    Platform platform;
    platform.screen = std::make_unique<WaylandScreen>();
    platform.keyboard = std::make_unique<NullKeyboard>();
    platform.clipboard = wlClipboardToolsFound() ? createWlClipboard() : createQtClipboard();
    platform.shell = createShell();
    platform.autostart = createAutostart();
    platform.secrets = createSecretProtector();
    return platform;
}

} // namespace pictorum
