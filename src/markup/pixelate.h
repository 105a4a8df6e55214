#pragma once
// Coarse blocks over a part of a picture, so that what lay there cannot be
// read back: each block becomes the mean colour of the picture's own pixels
// under it, nothing else (no blur that could be reversed, no neighbours).
#include <QImage>
#include <QRect>

namespace pictorum::markup {

// The side of a block for a mark drawn with this width.
int pixelateBlock(int width);

// image: Format_RGB32. Blocks of block x block pixels on a grid that starts
// at the image's (0, 0); where area cuts a block, only the pixels inside
// area are averaged and changed. Nothing outside area changes.
void pixelate(QImage &image, const QRect &area, int block);

} // namespace pictorum::markup
