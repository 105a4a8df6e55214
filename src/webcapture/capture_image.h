#pragma once
// What happens to a page render after it is drawn: the automatic height
// (the uniform band at the bottom cut away), the target size of a rescale
// and the nearest-neighbour stretch to it.
#include "platform/types.h"
#include <QSize>
#include <functional>
#include <stdexcept>

namespace pictorum {

// Nearest integer, halves to the even neighbour.
int RoundHalfEven(double value);

// The height the render keeps: the lowest row that differs from the colour
// of the bottom-left pixel, plus the five rows below it (so H + 5 when the
// bottom row differs), or 0 when every row has that colour. betweenRows is
// called now and then during the scan, so a caller can keep its window alive.
int DetectedHeight(const Bitmap &render, const std::function<void()> &betweenRows = {});

// render with its top rows kept up to height; rows added below are white.
Bitmap WithHeight(const Bitmap &render, int height);

// The frame the browser draws around a page: a sunken 3-D border and a
// vertical scroll bar at the right, inside the border.
struct BrowserFrame {
    static constexpr int kBorder = 2;
    static constexpr int kScrollBar = 15;

    bool border = false;
    bool scrollBars = false;

    // What the frame adds around a page.
    QSize around() const;
    // What the frame leaves of a browser of the given size: the page's room.
    QSize pageArea(QSize browser) const;
};

// page inside the frame: as wide as the browser again, the border's rows
// above and below it. documentHeight: the height of the whole document, for
// the scroll bar's thumb (none when the page shows all of it). A null page
// stays null.
Bitmap WithBrowserFrame(const Bitmap &page, const BrowserFrame &frame, int documentHeight);

// Scale types of "ImageScaleType".
enum ScaleType { ScaleFitInside = 1, ScaleToWidth = 2, ScaleToHeight = 3 };

// The size a render of source is scaled to with box ("ImageScaleWidth" x
// "ImageScaleHeight"): to the width, to the height, or fitted inside the box,
// always keeping the aspect ratio; an unknown type keeps source. Throws
// std::domain_error where the size depends on a division by zero.
QSize ScaledSize(QSize source, int type, QSize box);

// source stretched over target: whole rows and columns dropped or repeated,
// no filtering. An empty target gives the empty bitmap.
Bitmap StretchNearest(const Bitmap &source, QSize target);

} // namespace pictorum
