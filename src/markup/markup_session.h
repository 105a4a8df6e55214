#pragma once
// What the user does on the frozen desktop, without the window that shows
// it: choosing the region (drag, window frame click, edges, corners, arrow
// keys), drawing and typing marks with the chosen tool, colour and width,
// undo and redo, and how it ends. The window feeds it pointer and key
// events in the frozen picture's coordinates and paints what it holds.
#include "markup/marks.h"
#include "markup/region_geometry.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <optional>
#include <qnamespace.h>
#include <span>
#include <vector>

namespace pictorum::markup {

enum class Outcome { None, Accept, Cancel, Copy };

// A press and release closer than this is a click, not a drag.
constexpr int kClickSlop = 2;
// Longest text of one text mark.
constexpr int kMaxTextLength = 500;

// The letter that chooses a tool while no text is typed: R rectangle,
// A arrow, D free line, T text, P pixelate.
std::optional<Tool> toolOfKey(int key);

// The colours and widths the tool bar steps through.
std::span<const QColor> markColours();
std::span<const int> markWidths();

class MarkupSession {
public:
    // picture: the frozen desktop's size; frames: the windows' frames,
    // front first; offered: the region chosen last time, if any.
    MarkupSession(QSize picture, std::vector<QRect> frames, std::optional<QRect> offered);

    QRect bounds() const { return bounds_; }
    // Empty until one is chosen; never larger than the bounds.
    QRect region() const { return region_; }
    bool hasRegion() const { return !region_.isEmpty(); }

    Tool tool() const { return tool_; }
    // The tool that is on already goes off again (the inside then moves).
    void chooseTool(Tool tool);
    QColor colour() const { return colour_; }
    void nextColour();
    int width() const { return width_; }
    void nextWidth();

    const MarkList &marks() const { return marks_; }
    // The list's marks and the one being drawn or typed.
    std::vector<Mark> visibleMarks() const;
    bool typing() const { return draft_ && draft_->tool == Tool::Text; }
    bool undo();
    bool redo();

    // The left button, in picture coordinates.
    bool dragging() const { return drag_ != Drag::None; }
    void press(QPoint p);
    void move(QPoint p);
    void release(QPoint p);
    Outcome doubleClick(QPoint p);
    Outcome key(int key, Qt::KeyboardModifiers modifiers, const QString &text);

    // The frame a click at p would choose, while nothing is being dragged.
    std::optional<QRect> frameUnder(QPoint p) const;
    Qt::CursorShape cursorAt(QPoint p) const;

    // The region of picture with every mark: what is stored or copied.
    QImage result(const QImage &picture) const;

private:
    enum class Drag { None, Select, Reshape, Draw };
    void finishTyping();

    QRect bounds_;
    std::vector<QRect> frames_;
    QRect region_;
    Tool tool_ = Tool::None;
    QColor colour_;
    int width_;
    MarkList marks_;
    std::optional<Mark> draft_;

    Drag drag_ = Drag::None;
    QPoint pressedAt_;
    QRect regionAtPress_;
    Zone zone_ = Zone::Outside;
};

} // namespace pictorum::markup
