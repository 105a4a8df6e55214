#pragma once
// The marks drawn over the chosen region before it is stored, the list
// with undo and redo, and their drawing into the picture.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

namespace pictorum::markup {

enum class Tool { None, Rectangle, Arrow, FreeLine, Text, Pixelate };

// Points are in the frozen picture's coordinates, so a mark stays where it
// was drawn when the region moves.
struct Mark {
    Tool tool = Tool::None;
    QColor colour = Qt::red;
    int width = 4;
    // Rectangle, arrow, pixelate: from the press to the release point;
    // free line: every point; text: its top-left corner.
    std::vector<QPoint> points;
    // Drawn as the characters it holds, never read as markup.
    QString text;
};

// What a rectangle or a pixelate mark covers.
QRect markRect(const Mark &mark);
// Whether the mark draws anything at all (a drag of no length does not).
bool hasExtent(const Mark &mark);

class MarkList {
public:
    // A new mark: what was undone cannot come back any more.
    void add(Mark mark);
    bool undo();
    bool redo();
    bool canUndo() const { return !marks_.empty(); }
    bool canRedo() const { return !undone_.empty(); }
    const std::vector<Mark> &marks() const { return marks_; }

private:
    std::vector<Mark> marks_;
    std::vector<Mark> undone_;
};

// The pixel size of a text mark's letters.
int textPixelSize(int width);

// The marks, in order, drawn into image, whose (0, 0) lies at origin of the
// picture. A pixelate mark turns what is drawn below it so far into blocks
// on the image's own grid.
void drawMarks(QImage &image, QPoint origin, const std::vector<Mark> &marks);

// region of picture with the marks drawn into it: what is stored.
QImage renderRegion(const QImage &picture, const QRect &region, const std::vector<Mark> &marks);

} // namespace pictorum::markup
