#include "markup/marks.h"

#include "markup/pixelate.h"

#include <QFont>
#include <QFontMetrics>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace pictorum::markup {

namespace {

void drawArrow(QPainter &painter, const Mark &mark)
{
    const QLineF line(mark.points.front(), mark.points.back());
    const double head = std::max(12.0, mark.width * 4.0);
    // The shaft ends inside the head, so its flat end never shows past the tip.
    const double length = line.length();
    QLineF shaft = line;
    if (length > head / 2)
        shaft.setLength(length - head / 2);
    painter.setPen(QPen(mark.colour, mark.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(shaft);
    const double angle = std::atan2(-line.dy(), -line.dx());
    const double spread = M_PI / 7;
    const QPointF tip = line.p2();
    QPolygonF arrowHead;
    arrowHead << tip << tip + QPointF(std::cos(angle + spread) * head, std::sin(angle + spread) * head)
              << tip + QPointF(std::cos(angle - spread) * head, std::sin(angle - spread) * head);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark.colour);
    painter.drawPolygon(arrowHead);
    painter.setBrush(Qt::NoBrush);
}

void drawOne(QPainter &painter, const Mark &mark)
{
    switch (mark.tool) {
    case Tool::Rectangle:
        painter.setPen(QPen(mark.colour, mark.width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawRect(QRectF(markRect(mark)));
        break;
    case Tool::Arrow:
        drawArrow(painter, mark);
        break;
    case Tool::FreeLine: {
        painter.setPen(QPen(mark.colour, mark.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path(mark.points.front());
        for (std::size_t i = 1; i < mark.points.size(); ++i)
            path.lineTo(mark.points[i]);
        painter.drawPath(path);
        break;
    }
    case Tool::Text: {
        QFont font = painter.font();
        font.setPixelSize(textPixelSize(mark.width));
        painter.setFont(font);
        painter.setPen(mark.colour);
        // The plain-text overload: no tags, no entities, no mnemonics.
        painter.drawText(QPointF(mark.points.front()) + QPointF(0, QFontMetrics(font).ascent()), mark.text);
        break;
    }
    case Tool::Pixelate:
    case Tool::None:
        break;
    }
}

} // namespace

QRect markRect(const Mark &mark)
{
    if (mark.points.size() < 2)
        return {};
    const QPoint a = mark.points.front(), b = mark.points.back();
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y())));
}

bool hasExtent(const Mark &mark)
{
    switch (mark.tool) {
    case Tool::Rectangle:
    case Tool::Pixelate:
        return !markRect(mark).isEmpty();
    case Tool::Arrow:
        return mark.points.size() >= 2 && mark.points.front() != mark.points.back();
    case Tool::FreeLine:
        return mark.points.size() >= 2;
    case Tool::Text:
        return !mark.points.empty() && !mark.text.isEmpty();
    case Tool::None:
        break;
    }
    return false;
}

void MarkList::add(Mark mark)
{
    marks_.push_back(std::move(mark));
    undone_.clear();
}

bool MarkList::undo()
{
    if (marks_.empty())
        return false;
    undone_.push_back(std::move(marks_.back()));
    marks_.pop_back();
    return true;
}

bool MarkList::redo()
{
    if (undone_.empty())
        return false;
    marks_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    return true;
}

int textPixelSize(int width)
{
    return 10 + width * 3;
}

void drawMarks(QImage &image, QPoint origin, const std::vector<Mark> &marks)
{
    QPainter painter;
    auto begin = [&] {
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.translate(-origin);
    };
    begin();
    for (const Mark &mark : marks) {
        if (!hasExtent(mark))
            continue;
        if (mark.tool == Tool::Pixelate) {
            // Blocks are computed from the pixels as they are now.
            painter.end();
            pixelate(image, markRect(mark).translated(-origin), pixelateBlock(mark.width));
            begin();
            continue;
        }
        drawOne(painter, mark);
    }
    painter.end();
}

QImage renderRegion(const QImage &picture, const QRect &region, const std::vector<Mark> &marks)
{
    const QRect part = region & picture.rect();
    if (part.isEmpty())
        return {};
    QImage image = picture.copy(part).convertToFormat(QImage::Format_RGB32);
    drawMarks(image, part.topLeft(), marks);
    return image;
}

} // namespace pictorum::markup
