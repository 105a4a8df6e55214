#pragma once
// Access to the screen and its top-level windows: what grabbing and the
// window list need from the desktop. Implementations must be safe to call
// from several threads at once (the web server grabs on its own threads).
#include "platform/types.h"
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pictorum {

// A rectangle of the primary output: rect-sized, black where the output
// does not cover it; visible is the covered part in the bitmap's coordinates.
struct ScreenPart {
    Bitmap bitmap;
    QRect visible;
};

// rect out of a screen whose pixels cover bounds, black where they do not:
// read(source) gives the pixels of a rectangle inside bounds, or a null
// bitmap when it fails (then the part is empty too).
ScreenPart cutScreenPart(const QRect &bounds, const QRect &rect,
                         const std::function<Bitmap(const QRect &source)> &read);
// The part of screen (an output's grab) under rect, black elsewhere.
ScreenPart cutScreenPart(const Bitmap &screen, const QRect &rect);

// What a desktop lets the program do beyond grabbing the whole screen;
// controls of the missing features are disabled.
enum ScreenCapability : unsigned {
    kScreenActiveWindow = 1,  // the foreground window and its grab
    kScreenWindows = 2,       // the window list and a window grabbed by title
    kScreenCursor = 4,        // the cursor painted into snapshots
    kScreenVideoDesktop = 8,  // the desktop as a video source
    kScreenGlobalKeys = 16,   // key combinations pressed in other programs seen (hotkeys)
    kScreenAll = 31,
};

class IScreen {
public:
    virtual ~IScreen() = default;

    virtual unsigned capabilities() const { return kScreenAll; }
    // Where the screen tells the user of a missing feature or a failed
    // grab; called on any thread.
    virtual void setNoticeHandler(std::function<void(const QString &)> handler) { (void)handler; }

    // The id standing for the whole screen (the root window).
    virtual WindowId desktopWindow() const = 0;
    // The foreground window, or 0 when there is none.
    virtual WindowId activeWindow() const = 0;
    // The primary output of the root window; a null bitmap when it fails.
    virtual Bitmap grabPrimaryScreen() = 0;
    // Only rect (primary-output coordinates) of the primary output; a null
    // bitmap when the grab fails. Implementations read just that rectangle.
    virtual ScreenPart grabPrimaryPart(const QRect &rect)
    {
        return cutScreenPart(grabPrimaryScreen(), rect);
    }
    // The window with its frame, whole even when covered or off-screen.
    // Null when the window does not exist (any more).
    virtual Bitmap grabWindowWithFrame(WindowId window) = 0;
    // The cursor image and position; nullopt when it is hidden or unknown.
    virtual std::optional<CursorImage> cursor() = 0;
    // Top-level client windows, front of the Z order first.
    virtual std::vector<TopLevelWindow> topLevelWindows() = 0;
    // A mark of what the screen shows now, the cursor included: when two
    // marks are equal, nothing on the screen changed between the calls. A
    // grab made after a call shows the screen as the mark stands for it.
    // nullopt when the desktop cannot tell.
    virtual std::optional<std::uint64_t> changeMark() { return std::nullopt; }
};

} // namespace pictorum
