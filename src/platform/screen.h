#pragma once
// Access to the screen and its top-level windows: what grabbing and the
// window list need from the desktop. Implementations must be safe to call
// from several threads at once (the web server grabs on its own threads).
#include "platform/types.h"
#include <optional>
#include <vector>

namespace pictorum {

class IScreen {
public:
    virtual ~IScreen() = default;

    // The id standing for the whole screen (the root window).
    virtual WindowId desktopWindow() const = 0;
    // The foreground window, or 0 when there is none.
    virtual WindowId activeWindow() const = 0;
    // The primary output of the root window; a null bitmap when it fails.
    virtual Bitmap grabPrimaryScreen() = 0;
    // The window with its frame, whole even when covered or off-screen.
    // Null when the window does not exist (any more).
    virtual Bitmap grabWindowWithFrame(WindowId window) = 0;
    // The cursor image and position; nullopt when it is hidden or unknown.
    virtual std::optional<CursorImage> cursor() = 0;
    // Top-level client windows, front of the Z order first.
    virtual std::vector<TopLevelWindow> topLevelWindows() = 0;
};

} // namespace pictorum
