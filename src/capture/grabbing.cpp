#include "capture/grabbing.h"
#include <QPainter>
#include <cstring>

namespace pictorum {

void ScreenGrabber::GrabWindow(WindowId window, Bitmap &bitmap)
{
    if (window == screen_.desktopWindow()) {
        bitmap = screen_.grabPrimaryScreen();
        return;
    }
    PrintWindowToBitmap(window, bitmap);
}

void ScreenGrabber::GrabScreenOrActiveWindow(bool active, Bitmap &bitmap)
{
    const WindowId window = active ? screen_.activeWindow() : screen_.desktopWindow();
    if (window == 0) {
        bitmap = Bitmap();
        return;
    }
    GrabWindow(window, bitmap);
}

bool ScreenGrabber::PrintWindowToBitmap(WindowId window, Bitmap &bitmap)
{
    Bitmap rendered = screen_.grabWindowWithFrame(window);
    if (rendered.isNull())
        return false;
    bitmap = std::move(rendered);
    return true;
}

void ScreenGrabber::DrawCursor(Bitmap &bitmap)
{
    if (bitmap.isNull())
        return;
    const std::optional<CursorImage> cursor = screen_.cursor();
    if (!cursor || cursor->image.isNull())
        return;
    const QPoint topLeft = cursor->position - cursor->hotspot;
    if (!bitmap.rect().intersects(QRect(topLeft, cursor->image.size())))
        return;
    QPainter painter(&bitmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(topLeft, cursor->image);
}

Bitmap ScreenGrabber::GrabRange(const QRect &rect, bool withCursor)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return {};
    Bitmap desktop;
    GrabScreenOrActiveWindow(false, desktop);
    // No screen image at all is no snapshot, not a black one.
    if (desktop.isNull())
        return {};
    if (withCursor)
        DrawCursor(desktop);

    Bitmap result(rect.size(), kBitmapFormat);
    if (result.isNull())
        return {};
    result.fill(Qt::black);  // what lies outside the screen image
    const QRect source = rect & desktop.rect();
    if (source.isEmpty())
        return result;
    const QPoint target = source.topLeft() - rect.topLeft();
    const Bitmap from = desktop.convertToFormat(kBitmapFormat);
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(result.scanLine(target.y() + y),
                    from.constScanLine(source.y() + y) + std::size_t(source.x()) * 4,
                    std::size_t(source.width()) * 4);
    return result;
}

} // namespace pictorum
