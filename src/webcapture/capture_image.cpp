#include "webcapture/capture_image.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstring>
#include <vector>

namespace pictorum {

namespace {

// Rows between two calls of the caller's hook during a height scan.
constexpr int kRowsPerPump = 128;

Bitmap AsBitmap(const Bitmap &image)
{
    return image.format() == kBitmapFormat ? image : image.convertToFormat(kBitmapFormat);
}

// Integer product, floating division.
int ScaledSide(qint64 side, qint64 wanted, qint64 reference)
{
    if (reference == 0)
        throw std::domain_error("scaling by a side of zero pixels");
    return RoundHalfEven(double(side * wanted) / double(reference));
}

} // namespace

int RoundHalfEven(double value)
{
    const double down = std::floor(value);
    const double rest = value - down;
    double result = rest < 0.5 ? down : rest > 0.5 ? down + 1 : (std::fmod(down, 2.0) == 0 ? down : down + 1);
    return int(result);
}

int DetectedHeight(const Bitmap &image, const std::function<void()> &betweenRows)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return 0;
    const Bitmap render = AsBitmap(image);
    const int width = render.width();
    const int height = render.height();
    const QRgb reference = reinterpret_cast<const QRgb *>(render.constScanLine(height - 1))[0];
    // A whole row of the reference colour, compared with each row at once.
    const std::vector<QRgb> uniform(size_t(width), reference);
    const size_t rowBytes = size_t(width) * sizeof(QRgb);
    for (int y = height - 1; y >= 0; --y) {
        if (betweenRows && (height - 1 - y) % kRowsPerPump == kRowsPerPump - 1)
            betweenRows();
        if (std::memcmp(render.constScanLine(y), uniform.data(), rowBytes) != 0)
            return y + 6;
    }
    return 0;
}

Bitmap WithHeight(const Bitmap &image, int height)
{
    if (height <= 0 || image.isNull())
        return Bitmap();
    const Bitmap render = AsBitmap(image);
    if (height == render.height())
        return render;
    Bitmap result(render.width(), height, kBitmapFormat);
    const int kept = std::min(height, render.height());
    const size_t rowBytes = size_t(render.width()) * sizeof(QRgb);
    for (int y = 0; y < kept; ++y)
        std::memcpy(result.scanLine(y), render.constScanLine(y), rowBytes);
    for (int y = kept; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        std::fill(row, row + render.width(), qRgb(255, 255, 255));
    }
    return result;
}

QSize ScaledSize(QSize source, int type, QSize box)
{
    const qint64 w = source.width();
    const qint64 h = source.height();
    switch (type) {
    case ScaleToWidth:
        return {box.width(), ScaledSide(h, box.width(), w)};
    case ScaleToHeight:
        return {ScaledSide(w, box.height(), h), box.height()};
    case ScaleFitInside:
        // The side that reaches its bound first sets the factor.
        if (w == 0 && h == 0)
            throw std::domain_error("fitting an image of zero pixels");
        if (qint64(box.width()) * h <= qint64(box.height()) * w)
            return {box.width(), ScaledSide(h, box.width(), w)};
        return {ScaledSide(w, box.height(), h), box.height()};
    default:
        return source;
    }
}

Bitmap StretchNearest(const Bitmap &image, QSize target)
{
    if (target.isEmpty() || image.isNull() || image.width() <= 0 || image.height() <= 0)
        return Bitmap();
    const Bitmap source = AsBitmap(image);
    if (target == source.size())
        return source;
    const int sw = source.width();
    const int sh = source.height();
    const int tw = target.width();
    const int th = target.height();
    Bitmap result(tw, th, kBitmapFormat);
    // Each target column and row takes the source pixel its left or top edge falls on.
    std::vector<int> columns(static_cast<size_t>(tw));
    for (int x = 0; x < tw; ++x)
        columns[size_t(x)] = int(qint64(x) * sw / tw);
    int previous = -1;
    for (int y = 0; y < th; ++y) {
        const int sy = int(qint64(y) * sh / th);
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        if (sy == previous) {
            std::memcpy(out, result.constScanLine(y - 1), size_t(tw) * sizeof(QRgb));
            continue;
        }
        const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(sy));
        for (int x = 0; x < tw; ++x)
            out[x] = in[columns[size_t(x)]];
        previous = sy;
    }
    return result;
}

QSize BrowserFrame::around() const
{
    const int sides = border ? 2 * kBorder : 0;
    return QSize(sides + (scrollBars ? kScrollBar : 0), sides);
}

QSize BrowserFrame::pageArea(QSize browser) const
{
    const QSize room = browser - around();
    return QSize(std::max(1, room.width()), std::max(1, room.height()));
}

namespace {

// The classic browser frame's shades.
constexpr QRgb kShadow = 0xffa0a0a0;
constexpr QRgb kHighlight = 0xffffffff;
constexpr QRgb kDarkShadow = 0xff696969;
constexpr QRgb kLight = 0xffe3e3e3;
constexpr QRgb kTrack = 0xfff1f1f1;
constexpr QRgb kThumb = 0xffc1c1c1;
constexpr QRgb kArrow = 0xff505050;
constexpr QRgb kArrowOff = 0xffa3a3a3;

void DrawSunkenBorder(QPainter &p, QRect r)
{
    // Outer line: shadow top and left, highlight bottom and right; inner: dark and light.
    for (const auto &[inset, topLeft, bottomRight] :
         {std::tuple{0, kShadow, kHighlight}, std::tuple{1, kDarkShadow, kLight}}) {
        const QRect e = r.adjusted(inset, inset, -inset, -inset);
        p.setPen(QColor::fromRgb(topLeft));
        p.drawLine(e.topLeft(), e.topRight());
        p.drawLine(e.topLeft(), e.bottomLeft());
        p.setPen(QColor::fromRgb(bottomRight));
        p.drawLine(e.bottomLeft(), e.bottomRight());
        p.drawLine(e.topRight(), e.bottomRight());
    }
}

void DrawArrow(QPainter &p, QRect button, bool up, bool enabled)
{
    const QPoint c = button.center();
    const QPolygon arrow = up ? QPolygon({QPoint(c.x() - 4, c.y() + 2), QPoint(c.x() + 4, c.y() + 2), QPoint(c.x(), c.y() - 2)})
                              : QPolygon({QPoint(c.x() - 4, c.y() - 2), QPoint(c.x() + 4, c.y() - 2), QPoint(c.x(), c.y() + 2)});
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(enabled ? kArrow : kArrowOff));
    p.drawPolygon(arrow);
}

void DrawScrollBar(QPainter &p, QRect bar, int shown, int documentHeight)
{
    p.fillRect(bar, QColor::fromRgb(kTrack));
    const int side = bar.width();
    const bool scrolls = documentHeight > shown && bar.height() > 2 * side;
    DrawArrow(p, QRect(bar.topLeft(), QSize(side, side)), true, false);
    DrawArrow(p, QRect(QPoint(bar.left(), bar.bottom() - side + 1), QSize(side, side)), false, scrolls);
    if (!scrolls)
        return;
    // At the top of the document: the thumb starts under the up button.
    const int track = bar.height() - 2 * side;
    const int length = std::clamp(int(qint64(track) * shown / documentHeight), std::min(track, side), track);
    p.fillRect(QRect(bar.left() + 2, bar.top() + side, side - 4, length), QColor::fromRgb(kThumb));
}

} // namespace

Bitmap WithBrowserFrame(const Bitmap &page, const BrowserFrame &frame, int documentHeight)
{
    if (page.isNull() || (!frame.border && !frame.scrollBars))
        return page;
    const int sides = frame.border ? BrowserFrame::kBorder : 0;
    const int bar = frame.scrollBars ? BrowserFrame::kScrollBar : 0;
    Bitmap framed(page.width() + 2 * sides + bar, page.height() + 2 * sides, kBitmapFormat);
    framed.fill(Qt::white);
    QPainter p(&framed);
    p.drawImage(QPoint(sides, sides), page);
    if (frame.scrollBars)
        DrawScrollBar(p, QRect(sides + page.width(), sides, bar, page.height()), page.height(), documentHeight);
    if (frame.border)
        DrawSunkenBorder(p, framed.rect());
    return framed;
}

} // namespace pictorum
