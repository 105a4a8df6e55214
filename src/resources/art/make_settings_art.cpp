// Draws the settings dialog's pictures (the tab icons, the FTP and S3
// pages' pictures) into src/resources/images. Run once after changing a drawing:
//   g++ -std=c++20 -fPIC make_settings_art.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_settings_art
//   QT_QPA_PLATFORM=offscreen /tmp/make_settings_art <path of src/resources/images>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>

namespace {

const QColor kInk(0x1b, 0x4f, 0x9c);
const QColor kLight(0x4f, 0x9d, 0xe8);

// Paints on a 64 x 64 canvas scaled to size.
QImage draw(int size, const std::function<void(QPainter &)> &paint)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    paint(p);
    return image;
}

QLinearGradient blue(double top, double bottom)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, kLight);
    g.setColorAt(1, kInk);
    return g;
}

void gear(QPainter &p)
{
    const QPointF c(32, 32);
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-5, -29, 10, 14), 2, 2);
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotateRadians(a);
        teeth.addPath(t.map(tooth));
    }
    QPainterPath ring;
    ring.addEllipse(c, 20, 20);
    QPainterPath hole;
    hole.addEllipse(c, 8, 8);
    p.setPen(QPen(kInk.darker(130), 1.5));
    p.setBrush(blue(4, 60));
    p.drawPath(teeth.united(ring).subtracted(hole));
}

void camera(QPainter &p)
{
    p.setPen(QPen(kInk.darker(130), 1.5));
    p.setBrush(blue(14, 56));
    p.drawRoundedRect(QRectF(5, 18, 54, 36), 7, 7);
    p.drawRoundedRect(QRectF(20, 10, 22, 12), 3, 3);
    p.setBrush(QColor(0xf4, 0xf8, 0xfc));
    p.drawEllipse(QPointF(32, 36), 13, 13);
    p.setBrush(QColor(0x10, 0x16, 0x1e));
    p.drawEllipse(QPointF(32, 36), 9, 9);
    p.setBrush(QColor(0xff, 0xd2, 0x4a));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(47, 22, 8, 5), 1.5, 1.5);
}

void folderUp(QPainter &p)
{
    p.setPen(QPen(QColor(0x9a, 0x6b, 0x12), 1.5));
    QLinearGradient g(0, 12, 0, 56);
    g.setColorAt(0, QColor(0xff, 0xd7, 0x6e));
    g.setColorAt(1, QColor(0xe0, 0x9b, 0x22));
    p.setBrush(g);
    QPainterPath back;
    back.moveTo(4, 16);
    back.lineTo(22, 16);
    back.lineTo(27, 21);
    back.lineTo(60, 21);
    back.lineTo(60, 56);
    back.lineTo(4, 56);
    back.closeSubpath();
    p.drawPath(back);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    QPainterPath arrow;
    arrow.moveTo(32, 25);
    arrow.lineTo(46, 39);
    arrow.lineTo(37, 39);
    arrow.lineTo(37, 51);
    arrow.lineTo(27, 51);
    arrow.lineTo(27, 39);
    arrow.lineTo(18, 39);
    arrow.closeSubpath();
    p.drawPath(arrow);
}

void cloud(QPainter &p)
{
    QPainterPath c;
    c.addEllipse(QPointF(22, 36), 13, 13);
    c.addEllipse(QPointF(36, 28), 16, 16);
    c.addEllipse(QPointF(47, 38), 11, 11);
    c.addRoundedRect(QRectF(9, 36, 49, 14), 7, 7);
    p.setPen(QPen(kInk.darker(130), 1.5));
    p.setBrush(blue(10, 52));
    p.drawPath(c.simplified());
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(32, 46), QPointF(32, 30));
    p.drawLine(QPointF(25, 36), QPointF(32, 29));
    p.drawLine(QPointF(39, 36), QPointF(32, 29));
}

void globe(QPainter &p)
{
    const QPointF c(32, 32);
    p.setPen(QPen(kInk.darker(130), 1.5));
    p.setBrush(blue(6, 58));
    p.drawEllipse(c, 26, 26);
    p.setPen(QPen(QColor(0xe8, 0xf2, 0xfc), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 11, 26);
    p.drawLine(QPointF(6, 32), QPointF(58, 32));
    p.drawLine(QPointF(32, 6), QPointF(32, 58));
    p.drawArc(QRectF(10, 8, 44, 16), 200 * 16, 140 * 16);
    p.drawArc(QRectF(10, 40, 44, 16), 20 * 16, 140 * 16);
}

// A bucket of stacked disks: object storage.
void bucket(QPainter &p)
{
    p.setPen(QPen(kInk.darker(130), 1.5));
    for (int i = 2; i >= 0; --i) {
        const double top = 12 + i * 14;
        QPainterPath slice;
        slice.moveTo(8, top + 6);
        slice.lineTo(8, top + 18);
        slice.arcTo(QRectF(8, top + 12, 48, 12), 180, 180);
        slice.lineTo(56, top + 6);
        slice.closeSubpath();
        p.setBrush(blue(top, top + 24));
        p.drawPath(slice);
        p.setBrush(QColor(0xe8, 0xf2, 0xfc));
        p.drawEllipse(QRectF(8, top, 48, 12));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xd2, 0x4a));
    p.drawEllipse(QPointF(47, 49), 2.5, 2.5);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    draw(32, gear).save(dir + "/settings_main.png");
    draw(32, camera).save(dir + "/settings_capture.png");
    draw(32, folderUp).save(dir + "/settings_ftp.png");
    draw(32, cloud).save(dir + "/settings_webservices.png");
    draw(32, globe).save(dir + "/settings_webserver.png");
    draw(128, folderUp).save(dir + "/settings_ftp_large.png");
    draw(32, bucket).save(dir + "/settings_s3.png");
    draw(128, bucket).save(dir + "/settings_s3_large.png");
    return 0;
}
