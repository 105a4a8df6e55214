#pragma once
// The CLIPBOARD selection: images in, text out.
#include "platform/types.h"

namespace pictorum {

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
};

} // namespace pictorum
