// Draws the program's pictures (tray icon frames, offline banner) into
// src/resources/images. Run once after changing a drawing:
//   g++ -std=c++20 -fPIC make_art.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_art
//   QT_QPA_PLATFORM=offscreen /tmp/make_art <path of src/resources/images>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace {

// A camera aperture on a rounded blue tile; phase turns the blades.
QImage trayIcon(int size, double phase)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, QColor(0x4f, 0x9d, 0xe8));
    tile.setColorAt(1, QColor(0x1b, 0x4f, 0x9c));
    p.setPen(QPen(QColor(0x12, 0x36, 0x6e), 2));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(3, 3, 58, 58), 13, 13);

    // Lens ring.
    const QPointF c(32, 33);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf4, 0xf8, 0xfc));
    p.drawEllipse(c, 21, 21);
    QRadialGradient glass(c + QPointF(-5, -6), 20);
    glass.setColorAt(0, QColor(0x3b, 0x45, 0x52));
    glass.setColorAt(1, QColor(0x10, 0x16, 0x1e));
    p.setBrush(glass);
    p.drawEllipse(c, 17, 17);

    // Six aperture blades around an opening.
    p.setPen(QPen(QColor(0x7f, 0xb8, 0xf0), 2.2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 6; ++i) {
        const double a = phase + i * M_PI / 3;
        const QPointF from = c + QPointF(std::cos(a) * 15, std::sin(a) * 15);
        const QPointF to = c + QPointF(std::cos(a + 2.1) * 6, std::sin(a + 2.1) * 6);
        p.drawLine(from, to);
    }
    // Highlight.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QPointF(25, 26), 3.2, 3.2);
    // Flash.
    p.setBrush(QColor(0xff, 0xd2, 0x4a));
    p.drawRoundedRect(QRectF(45, 8, 9, 6), 2, 2);
    return image;
}

QImage offlineBanner()
{
    QImage image(468, 60, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient back(0, 0, 468, 60);
    back.setColorAt(0, QColor(0x16, 0x3a, 0x6e));
    back.setColorAt(0.6, QColor(0x1f, 0x5f, 0xa8));
    back.setColorAt(1, QColor(0x2b, 0x86, 0xc9));
    p.fillRect(image.rect(), back);
    // Soft diagonal stripes, like frames of film.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 16));
    for (int x = -60; x < 468; x += 38) {
        QPainterPath stripe;
        stripe.moveTo(x, 60);
        stripe.lineTo(x + 16, 60);
        stripe.lineTo(x + 46, 0);
        stripe.lineTo(x + 30, 0);
        stripe.closeSubpath();
        p.drawPath(stripe);
    }

    p.drawImage(QRectF(10, 6, 48, 48), trayIcon(96, 0.3));

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(22);
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(QPointF(69, 29), QStringLiteral("Pictorum"));
    p.setPen(Qt::white);
    p.drawText(QPointF(68, 28), QStringLiteral("Pictorum"));

    // "Download" button; its word and the line under the name are the
    // main window's labels over the picture, in the interface language.
    const QRectF button(350, 16, 106, 28);
    QLinearGradient face(0, button.top(), 0, button.bottom());
    face.setColorAt(0, QColor(0xff, 0xd8, 0x5c));
    face.setColorAt(1, QColor(0xf0, 0xa8, 0x1c));
    p.setPen(QPen(QColor(0x9c, 0x66, 0x06), 1));
    p.setBrush(face);
    p.drawRoundedRect(button, 6, 6);
    return image;
}

// The arrow of a spin box's button or a drop-down list, 9 x 5.
QImage arrow(QColor colour, bool up)
{
    QImage image(9, 5, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPolygonF down{QPointF(0, 0), QPointF(9, 0), QPointF(4.5, 5)};
    const QPolygonF upward{QPointF(0, 5), QPointF(9, 5), QPointF(4.5, 0)};
    p.drawPolygon(up ? upward : down);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    for (int frame = 0; frame < 4; ++frame) {
        trayIcon(32, frame * M_PI / 12).save(out + QStringLiteral("/tray%1.png").arg(frame));
    }
    trayIcon(64, 0).save(out + QStringLiteral("/pictorum.png"));
    // The icon theme sizes of an installed program.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        trayIcon(size, 0).save(out + QStringLiteral("/../icons/pictorum-%1.png").arg(size));
    offlineBanner().save(out + QStringLiteral("/banner_offline.png"));
    // Arrows of the skins: dark on light skins, green on the dark one; "off" when disabled.
    const struct {
        const char *name;
        QColor colour;
    } arrows[] = {{"dark", QColor(0x3c, 0x3c, 0x3c)},
                  {"dark-off", QColor(0xa8, 0xa8, 0xa8)},
                  {"green", QColor(0x33, 0xff, 0x66)},
                  {"green-off", QColor(0x14, 0x66, 0x28)}};
    for (const auto &a : arrows) {
        arrow(a.colour, true).save(out + QStringLiteral("/../skins/arrow-up-%1.png").arg(QLatin1String(a.name)));
        arrow(a.colour, false).save(out + QStringLiteral("/../skins/arrow-down-%1.png").arg(QLatin1String(a.name)));
    }
    return 0;
}
