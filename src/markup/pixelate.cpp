#include "markup/pixelate.h"

#include <algorithm>
#include <cstdint>

namespace pictorum::markup {

int pixelateBlock(int width)
{
    return std::max(4, width * 4);
}

void pixelate(QImage &image, const QRect &area, int block)
{
    const QRect part = area & image.rect();
    if (part.isEmpty() || block < 1)
        return;
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    const int firstX = part.left() / block * block;
    const int firstY = part.top() / block * block;
    for (int y0 = firstY; y0 <= part.bottom(); y0 += block) {
        const int top = std::max(y0, part.top());
        const int bottom = std::min(y0 + block - 1, part.bottom());
        for (int x0 = firstX; x0 <= part.right(); x0 += block) {
            const int left = std::max(x0, part.left());
            const int right = std::min(x0 + block - 1, part.right());
            std::uint64_t red = 0, green = 0, blue = 0;
            for (int y = top; y <= bottom; ++y) {
                const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = left; x <= right; ++x) {
                    red += qRed(row[x]);
                    green += qGreen(row[x]);
                    blue += qBlue(row[x]);
                }
            }
            const std::uint64_t count = std::uint64_t(right - left + 1) * std::uint64_t(bottom - top + 1);
            const QRgb mean = qRgb(int((red + count / 2) / count), int((green + count / 2) / count),
                                   int((blue + count / 2) / count));
            for (int y = top; y <= bottom; ++y) {
                auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
                std::fill(row + left, row + right + 1, mean);
            }
        }
    }
}

} // namespace pictorum::markup
