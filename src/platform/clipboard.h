#pragma once
// The CLIPBOARD selection: images in, text out.
#include "platform/types.h"
#include <cstdint>
#include <functional>

namespace pictorum {

// Tells one content of the clipboard from the next: who put it there and
// when. Equal stamps are the same content; a new copy, even of the same
// picture by the same program, gets a new stamp.
struct ClipboardStamp {
    std::uint64_t owner = 0;  // 0: no owner, or the platform knows none
    std::uint64_t time = 0;   // when the owner took it; 0 when not seen
    bool operator==(const ClipboardStamp &) const = default;
};

class IClipboard {
public:
    virtual ~IClipboard() = default;
    virtual bool hasImage() = 0;
    // The image on the clipboard converted to the bitmap format; null if none.
    virtual Bitmap image() = 0;
    // Gives up ownership, so the clipboard is empty afterwards.
    virtual void clear() = 0;
    virtual void setText(const QString &text) = 0;
    virtual QString text() = 0;
    // Called on the clipboard's thread when another owner takes the
    // clipboard (an image may have come); an empty hook ends the watch.
    // Implementations that cannot tell ignore it and answer false in
    // watchesChanges(): then only asking finds a new image.
    virtual void setChangeWatch(std::function<void()> changed) { (void)changed; }
    virtual bool watchesChanges() const { return false; }
    // Puts an image of the program's own there, for the user to paste.
    virtual void setOwnImage(const Bitmap &image) { (void)image; }
    // True while the clipboard still holds that image: it is nothing to
    // capture.
    virtual bool holdsOwnImage() { return false; }
    // The stamp of what the clipboard holds now. Cheap: it is asked at
    // every tick.
    virtual ClipboardStamp stamp() = 0;
};

} // namespace pictorum
