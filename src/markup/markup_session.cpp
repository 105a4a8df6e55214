#include "markup/markup_session.h"

#include <algorithm>

namespace pictorum::markup {

namespace {

const QColor kColours[] = {QColor(230, 30, 30), QColor(255, 212, 0), QColor(30, 180, 60),
                           QColor(30, 120, 255), QColor(0, 0, 0), QColor(255, 255, 255)};
const int kWidths[] = {2, 4, 8};

bool isPrintable(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

} // namespace

std::optional<Tool> toolOfKey(int key)
{
    switch (key) {
    case Qt::Key_R: return Tool::Rectangle;
    case Qt::Key_A: return Tool::Arrow;
    case Qt::Key_D: return Tool::FreeLine;
    case Qt::Key_T: return Tool::Text;
    case Qt::Key_P: return Tool::Pixelate;
    default: return std::nullopt;
    }
}

std::span<const QColor> markColours()
{
    return kColours;
}

std::span<const int> markWidths()
{
    return kWidths;
}

MarkupSession::MarkupSession(QSize picture, std::vector<QRect> frames, std::optional<QRect> offered)
    : bounds_(QPoint(0, 0), picture), frames_(std::move(frames)), colour_(kColours[0]), width_(kWidths[1])
{
    if (offered)
        region_ = *offered & bounds_;
}

void MarkupSession::chooseTool(Tool tool)
{
    finishTyping();
    tool_ = tool_ == tool ? Tool::None : tool;
}

void MarkupSession::nextColour()
{
    const auto at = std::find(std::begin(kColours), std::end(kColours), colour_);
    colour_ = at == std::end(kColours) || at + 1 == std::end(kColours) ? kColours[0] : *(at + 1);
    if (draft_)
        draft_->colour = colour_;
}

void MarkupSession::nextWidth()
{
    const auto at = std::find(std::begin(kWidths), std::end(kWidths), width_);
    width_ = at == std::end(kWidths) || at + 1 == std::end(kWidths) ? kWidths[0] : *(at + 1);
    if (draft_)
        draft_->width = width_;
}

std::vector<Mark> MarkupSession::visibleMarks() const
{
    std::vector<Mark> all = marks_.marks();
    if (draft_)
        all.push_back(*draft_);
    return all;
}

bool MarkupSession::undo()
{
    finishTyping();
    return marks_.undo();
}

bool MarkupSession::redo()
{
    finishTyping();
    return marks_.redo();
}

void MarkupSession::finishTyping()
{
    if (!typing())
        return;
    if (hasExtent(*draft_))
        marks_.add(*draft_);
    draft_.reset();
}

void MarkupSession::press(QPoint p)
{
    // A press without the release of the one before (another screen's view
    // took it): that drag ends here first.
    if (drag_ != Drag::None)
        release(p);
    finishTyping();
    pressedAt_ = p;
    regionAtPress_ = region_;
    zone_ = zoneAt(region_, p);
    if (zone_ == Zone::Outside) {
        drag_ = Drag::Select;
        return;
    }
    if (zone_ != Zone::Inside || tool_ == Tool::None) {
        drag_ = Drag::Reshape;
        return;
    }
    Mark mark;
    mark.tool = tool_;
    mark.colour = colour_;
    mark.width = width_;
    mark.points = {p};
    if (tool_ != Tool::FreeLine && tool_ != Tool::Text)
        mark.points.push_back(p);
    draft_ = mark;
    // A text mark waits for its letters; the others follow the pointer.
    drag_ = tool_ == Tool::Text ? Drag::None : Drag::Draw;
}

void MarkupSession::move(QPoint p)
{
    switch (drag_) {
    case Drag::None:
        break;
    case Drag::Select:
        if ((p - pressedAt_).manhattanLength() > kClickSlop)
            region_ = dragRect(pressedAt_, p) & bounds_;
        break;
    case Drag::Reshape:
        region_ = dragged(regionAtPress_, zone_, p - pressedAt_, bounds_);
        break;
    case Drag::Draw:
        if (draft_->tool == Tool::FreeLine) {
            if (draft_->points.back() != p)
                draft_->points.push_back(p);
        } else {
            draft_->points.back() = p;
        }
        break;
    }
}

void MarkupSession::release(QPoint p)
{
    move(p);
    switch (drag_) {
    case Drag::None:
        break;
    case Drag::Select:
        if ((p - pressedAt_).manhattanLength() <= kClickSlop) {
            // A click: the window under it, else what was there before.
            region_ = frameAt(frames_, p, bounds_).value_or(regionAtPress_);
        } else if (region_.isEmpty()) {
            region_ = regionAtPress_;  // a drag along a line has no area
        }
        break;
    case Drag::Reshape:
        if (zone_ == Zone::Inside && (p - pressedAt_).manhattanLength() <= kClickSlop)
            region_ = frameAt(frames_, p, bounds_).value_or(regionAtPress_);  // a click, as outside
        else if (region_.isEmpty())
            region_ = regionAtPress_;
        break;
    case Drag::Draw:
        if (hasExtent(*draft_))
            marks_.add(*draft_);
        draft_.reset();
        break;
    }
    drag_ = Drag::None;
}

Outcome MarkupSession::doubleClick(QPoint p)
{
    // Normally the press and release of the first click ended any drag.
    if (drag_ != Drag::None)
        release(p);
    finishTyping();
    return hasRegion() ? Outcome::Accept : Outcome::None;
}

Outcome MarkupSession::key(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    if (key == Qt::Key_Escape)
        return Outcome::Cancel;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (typing()) {
        if (enter)
            finishTyping();
        else if (key == Qt::Key_Backspace)
            draft_->text.chop(1);
        else if (!ctrl && !(modifiers & Qt::AltModifier) && isPrintable(text)
                 && draft_->text.size() + text.size() <= kMaxTextLength)
            draft_->text += text;
        return Outcome::None;
    }
    if (enter)
        return hasRegion() ? Outcome::Accept : Outcome::None;
    if (ctrl) {
        if (key == Qt::Key_Z && (modifiers & Qt::ShiftModifier))
            redo();
        else if (key == Qt::Key_Z)
            undo();
        else if (key == Qt::Key_Y)
            redo();
        else if (key == Qt::Key_C && hasRegion())
            return Outcome::Copy;
        else if (key == Qt::Key_A)
            region_ = bounds_;
        return Outcome::None;
    }
    if (drag_ != Drag::None)
        return Outcome::None;
    if (const auto tool = toolOfKey(key); tool && !(modifiers & Qt::AltModifier)) {
        chooseTool(*tool);
        return Outcome::None;
    }
    int dx = 0, dy = 0;
    switch (key) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    default: return Outcome::None;
    }
    region_ = keyed(region_, dx, dy, modifiers & Qt::ShiftModifier, bounds_);
    return Outcome::None;
}

std::optional<QRect> MarkupSession::frameUnder(QPoint p) const
{
    const Zone zone = zoneAt(region_, p);
    if (drag_ != Drag::None || (zone != Zone::Outside && (zone != Zone::Inside || tool_ != Tool::None)))
        return std::nullopt;
    return frameAt(frames_, p, bounds_);
}

Qt::CursorShape MarkupSession::cursorAt(QPoint p) const
{
    const Zone zone = drag_ == Drag::None ? zoneAt(region_, p) : zone_;
    if (drag_ == Drag::Select)
        return Qt::CrossCursor;
    if (zone == Zone::Inside && tool_ != Tool::None)
        return tool_ == Tool::Text ? Qt::IBeamCursor : Qt::CrossCursor;
    return cursorOf(zone);
}

QImage MarkupSession::result(const QImage &picture) const
{
    if (!hasRegion())
        return {};
    return renderRegion(picture, region_, visibleMarks());
}

} // namespace pictorum::markup
