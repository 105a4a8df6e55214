#pragma once
// The interactive capture's hand-over: the trigger loop grabs the whole
// desktop and gives it, frozen, to the overlay the windows provide; the
// overlay gives back the marked-up region, or nothing. The loop is paused
// meanwhile, like for any dialog, but stays responsive: the overlay is
// shown and returns at once, and its answer comes later.
#include "platform/types.h"

#include <QRect>
#include <functional>
#include <vector>

namespace pictorum {

struct FrozenDesktop {
    // Every screen, in the desktop's coordinates (the root window's).
    Bitmap picture;
    // The windows' frames in the same coordinates, front first; empty where
    // the desktop cannot tell them.
    std::vector<QRect> frames;
};

// How the overlay ended.
enum class InteractiveEnd { Cancelled, Accepted, Copied };

class IInteractiveOverlay {
public:
    using Done = std::function<void(InteractiveEnd end, const Bitmap &picture)>;
    virtual ~IInteractiveOverlay() = default;
    // Shows desktop and returns; done is called once, when it ends.
    virtual void open(FrozenDesktop desktop, Done done) = 0;
    // Ends it as if cancelled (the program ends); nothing when it is closed.
    virtual void dismiss() = 0;
};

} // namespace pictorum
