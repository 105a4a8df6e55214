// Pixelated blocks: one colour each, the mean of the pixels under that
// block only, on the picture's own grid, nothing outside the area touched.
#include "markup/pixelate.h"

#include <QImage>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace pictorum::markup {
namespace {

QImage Noise(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
    return image;
}

// The rounded mean of source's pixels in cell.
QRgb MeanOf(const QImage &source, const QRect &cell)
{
    qint64 r = 0, g = 0, b = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QRgb p = source.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p);
        }
    const qint64 n = qint64(cell.width()) * cell.height();
    return qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n));
}

TEST(PixelateTest, EveryBlockIsTheMeanOfItsOwnPixelsAndNothingOutsideChanges)
{
    struct Case {
        QRect area;
        int block;
    };
    // On the grid, cut by it on every side, one block, larger than the picture.
    const Case cases[] = {{QRect(16, 32, 64, 48), 16}, {QRect(13, 7, 61, 45), 16},
                          {QRect(40, 40, 8, 8), 8},    {QRect(-20, -20, 400, 400), 32}};
    const QImage source = Noise(QSize(160, 120), 7);
    for (const Case &c : cases) {
        QImage image = source;
        pixelate(image, c.area, c.block);
        const QRect part = c.area & source.rect();
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                if (part.contains(x, y))
                    continue;
                ASSERT_EQ(image.pixel(x, y), source.pixel(x, y)) << "outside at " << x << "," << y;
            }
        for (int y0 = 0; y0 < source.height(); y0 += c.block)
            for (int x0 = 0; x0 < source.width(); x0 += c.block) {
                const QRect cell = QRect(x0, y0, c.block, c.block) & part;
                if (cell.isEmpty())
                    continue;
                const QRgb mean = MeanOf(source, cell);
                for (int y = cell.top(); y <= cell.bottom(); ++y)
                    for (int x = cell.left(); x <= cell.right(); ++x)
                        ASSERT_EQ(image.pixel(x, y), mean) << "block " << x0 << "," << y0;
            }
    }
}

TEST(PixelateTest, APixelChangesOnlyTheBlockItLiesIn)
{
    // No blur: what one block shows says nothing about its neighbours.
    const QImage source = Noise(QSize(96, 96), 11);
    QImage changed = source;
    changed.setPixel(40, 40, qRgb(255, 255, 255));
    QImage a = source, b = changed;
    pixelate(a, a.rect(), 16);
    pixelate(b, b.rect(), 16);
    const QRect block(32, 32, 16, 16);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            if (!block.contains(x, y))
                ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << x << "," << y;
    EXPECT_NE(a.pixel(32, 32), b.pixel(32, 32));
}

TEST(PixelateTest, EmptyAreasAndOtherFormatsAreHandled)
{
    QImage image = Noise(QSize(32, 32), 3);
    const QImage before = image;
    pixelate(image, QRect(), 8);
    pixelate(image, QRect(100, 100, 10, 10), 8);
    EXPECT_EQ(image, before);

    QImage rgb = before.convertToFormat(QImage::Format_RGB888);
    pixelate(rgb, rgb.rect(), 32);
    EXPECT_EQ(rgb.format(), QImage::Format_RGB32);
    EXPECT_EQ(rgb.pixel(0, 0), rgb.pixel(31, 31));
    EXPECT_EQ(rgb.pixel(0, 0), MeanOf(before, before.rect()));
}

} // namespace
} // namespace pictorum::markup
