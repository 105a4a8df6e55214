#pragma once
// Turns a device frame into the program's bitmap. Frames that the
// conversion cannot take safely come out as the empty bitmap, never as a
// crash: Qt's own converter writes past the rows of packed 4:2:2 frames of
// odd width and corrupts the heap.
#include "platform/types.h"
#include <QVideoFrame>

namespace pictorum {

// The frame in 24-bit colour (kBitmapFormat); null when the frame is
// invalid, of a format not taken, of a size its format cannot have, or
// shorter than its own rows say; null too for all but JPEG frames when
// the process has no QGuiApplication.
Bitmap bitmapFromFrame(const QVideoFrame &frame);

} // namespace pictorum
