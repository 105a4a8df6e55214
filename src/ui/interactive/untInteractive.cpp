#include "ui/interactive/untInteractive.h"

#include "app/services.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <functional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pictorum {

using markup::Outcome;
using markup::Tool;

namespace {

const QColor kDim(0, 0, 0, 120);
const QColor kEdge(61, 174, 233);
constexpr int kHandle = 7;
constexpr int kIconSize = 20;

// The tool bar's pictures are drawn here: no icon theme or font is needed.
QIcon drawnIcon(const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(kIconSize * 2, kIconSize * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    draw(painter);
    return QIcon(pixmap);
}

void drawArrowHead(QPainter &painter, QPointF tip, QPointF from)
{
    const QLineF back(tip, from);
    QLineF a = back, b = back;
    a.setLength(6);
    b.setLength(6);
    a.setAngle(back.angle() + 30);
    b.setAngle(back.angle() - 30);
    painter.drawLine(a);
    painter.drawLine(b);
}

QIcon toolIcon(Tool tool)
{
    return drawnIcon([tool](QPainter &p) {
        switch (tool) {
        case Tool::Rectangle:
            p.drawRect(QRectF(3.5, 5.5, 13, 9));
            break;
        case Tool::Arrow:
            p.drawLine(QPointF(4, 16), QPointF(16, 4));
            drawArrowHead(p, QPointF(16, 4), QPointF(4, 16));
            break;
        case Tool::FreeLine: {
            QPainterPath path(QPointF(3, 14));
            path.cubicTo(QPointF(6, 2), QPointF(10, 20), QPointF(17, 5));
            p.drawPath(path);
            break;
        }
        case Tool::Text: {
            QFont font = p.font();
            font.setPixelSize(16);
            font.setBold(true);
            p.setFont(font);
            p.drawText(QRectF(0, 0, kIconSize, kIconSize), Qt::AlignCenter, QStringLiteral("T"));
            break;
        }
        case Tool::Pixelate:
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    p.fillRect(QRectF(3 + column * 5, 3 + row * 5, 4.5, 4.5),
                               QColor::fromHsv(0, 0, 60 + ((row * 3 + column) * 97) % 160));
            break;
        case Tool::None:
            break;
        }
    });
}

QIcon colourIcon(const QColor &colour)
{
    return drawnIcon([colour](QPainter &p) {
        p.setBrush(colour);
        p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
    });
}

QIcon widthIcon(int width)
{
    return drawnIcon([width](QPainter &p) {
        p.setPen(QPen(QColor(40, 40, 40), std::min(width, 8), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 10), QPointF(16, 10));
    });
}

enum class Command { Undo, Redo, Copy, Accept, Cancel };

QIcon commandIcon(Command picture)
{
    return drawnIcon([picture](QPainter &p) {
        switch (picture) {
        case Command::Undo:
        case Command::Redo: {
            const bool undo = picture == Command::Undo;
            QPainterPath path;
            path.moveTo(undo ? 5 : 15, 8);
            path.cubicTo(QPointF(undo ? 9 : 11, 3), QPointF(undo ? 17 : 3, 5), QPointF(undo ? 14 : 6, 15));
            p.drawPath(path);
            drawArrowHead(p, QPointF(undo ? 5 : 15, 8), QPointF(undo ? 10 : 10, 4));
            break;
        }
        case Command::Copy:
            p.drawRect(QRectF(3.5, 3.5, 9, 10));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(7.5, 7.5, 9, 10));
            break;
        case Command::Accept:
            p.setPen(QPen(QColor(20, 140, 40), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(4, 10), QPointF(8.5, 15), QPointF(16, 5)}));
            break;
        case Command::Cancel:
            p.setPen(QPen(QColor(190, 30, 30), 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5, 5), QPointF(15, 15));
            p.drawLine(QPointF(15, 5), QPointF(5, 15));
            break;
        }
    });
}

QToolButton *makeButton(QWidget *parent, const char *name, const QIcon &icon, const char *hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(icon);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setToolTip(QString::fromUtf8(hint));
    button->setAutoRaise(true);
    // The keys belong to the views: a button never takes them.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    parent->layout()->addWidget(button);
    return button;
}

struct ToolRow {
    Tool tool;
    const char *name;
    const char *hint;
};
const ToolRow kTools[] = {
    {Tool::Rectangle, "btnRectangle", "Прямоугольник (R)"},
    {Tool::Arrow, "btnArrow", "Стрелка (A)"},
    {Tool::FreeLine, "btnFreeLine", "Линия от руки (D)"},
    {Tool::Text, "btnText", "Текст (T)"},
    {Tool::Pixelate, "btnPixelate", "Скрыть квадратами: то, что под ними, не прочесть (P)"},
};

} // namespace

// ---- one screen ---------------------------------------------------------

TInteractiveView::TInteractiveView(TfrmInteractive &overlay, QScreen *screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::BypassWindowManagerHint),
      overlay_(overlay), screen_(screen)
{
    setObjectName(QStringLiteral("TInteractiveView"));
    setWindowTitle(QStringLiteral("Pictorum: interactive capture"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    fitScreen();
}

void TInteractiveView::fitScreen()
{
    const QRect geometry = screen_->geometry();
    ratio_ = screen_->devicePixelRatio();
    pixels_ = QRect((QPointF(geometry.topLeft()) * ratio_).toPoint(), (QSizeF(geometry.size()) * ratio_).toSize());
    setScreen(screen_);
    setGeometry(geometry);
    update();
}

QPoint TInteractiveView::toPicture(QPointF local) const
{
    return pixels_.topLeft() + QPointF(local * ratio_).toPoint();
}

QRectF TInteractiveView::toLocal(const QRect &picture) const
{
    return QRectF(QPointF(picture.topLeft() - pixels_.topLeft()) / ratio_, QSizeF(picture.size()) / ratio_);
}

void TInteractiveView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QImage &picture = overlay_.picture();
    // A screen added while open has no frozen pixels: black.
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(toLocal(picture.rect()), picture);

    const markup::MarkupSession *session = overlay_.session();
    const QRect region = session ? session->region() : QRect();
    QRegion dimmed(rect());
    QRectF local;
    if (!region.isEmpty()) {
        local = toLocal(region);
        dimmed -= QRegion(local.toAlignedRect());
    }
    painter.save();
    painter.setClipRegion(dimmed);
    painter.fillRect(rect(), kDim);
    painter.restore();
    if (const auto frame = overlay_.hoveredFrame()) {
        painter.setPen(QPen(kEdge, 3));
        painter.drawRect(toLocal(*frame).adjusted(1.5, 1.5, -1.5, -1.5));
    }
    if (region.isEmpty())
        return;

    painter.drawImage(local, overlay_.renderedRegion());
    painter.setPen(QPen(kEdge, 1));
    painter.drawRect(local.adjusted(-0.5, -0.5, 0.5, 0.5));
    const QPointF handles[] = {local.topLeft(), local.topRight(), local.bottomLeft(), local.bottomRight(),
                               QPointF(local.center().x(), local.top()), QPointF(local.center().x(), local.bottom()),
                               QPointF(local.left(), local.center().y()), QPointF(local.right(), local.center().y())};
    painter.setBrush(kEdge);
    for (const QPointF &h : handles)
        painter.drawRect(QRectF(h - QPointF(kHandle / 2.0, kHandle / 2.0), QSizeF(kHandle, kHandle)));

    // Size and place, above the region or inside it at the top.
    const QString label = QStringLiteral("%1 × %2   %3, %4")
                              .arg(region.width())
                              .arg(region.height())
                              .arg(region.left())
                              .arg(region.top());
    const QFontMetrics metrics(font());
    const QRectF box(0, 0, metrics.horizontalAdvance(label) + 12, metrics.height() + 6);
    QRectF at = box.translated(local.left(), local.top() - box.height() - 4);
    if (at.top() < 0)
        at.moveTop(local.top() + 4);
    at.moveLeft(std::clamp(at.left(), 0.0, std::max(0.0, width() - at.width())));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 190));
    painter.drawRoundedRect(at, 3, 3);
    painter.setPen(Qt::white);
    painter.drawText(at, Qt::AlignCenter, label);
}

void TInteractiveView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        overlay_.pressed(toPicture(event->position()));
}

void TInteractiveView::mouseMoveEvent(QMouseEvent *event)
{
    overlay_.moved(this, toPicture(event->position()), event->buttons() & Qt::LeftButton);
}

void TInteractiveView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        overlay_.released(toPicture(event->position()));
}

void TInteractiveView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        overlay_.doubleClicked(toPicture(event->position()));
}

void TInteractiveView::keyPressEvent(QKeyEvent *event)
{
    overlay_.keyPressed(event->key(), event->modifiers(), event->text());
}

// ---- the overlay and its tool bar --------------------------------------

TfrmInteractive::TfrmInteractive(Services &services)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), services_(services)
{
    setObjectName(QStringLiteral("TfrmInteractive"));
    setAttribute(Qt::WA_QuitOnClose, false);
    tmrKeys_.setSingleShot(true);
    tmrKeys_.setInterval(10);
    connect(&tmrKeys_, &QTimer::timeout, this, &TfrmInteractive::tryHoldingKeys);
    setAutoFillBackground(true);
    setCursor(Qt::ArrowCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(1);
    buildButtons();
    adjustSize();
    services_.languages.registerWindow(this);
    services_.loop.setInteractiveOverlay(this);
}

TfrmInteractive::~TfrmInteractive()
{
    services_.loop.setInteractiveOverlay(nullptr);
    dismiss();
}

void TfrmInteractive::buildButtons()
{
    for (const ToolRow &row : kTools) {
        QToolButton *button = makeButton(this, row.name, toolIcon(row.tool), row.hint);
        button->setCheckable(true);
        const Tool tool = row.tool;
        connect(button, &QToolButton::clicked, this, [this, tool] { chooseTool(tool); });
        toolButtons_.push_back({tool, button});
    }
    btnColour_ = makeButton(this, "btnColour", QIcon(), "Цвет");
    connect(btnColour_, &QToolButton::clicked, this, [this] {
        session_->nextColour();
        changed();
    });
    btnWidth_ = makeButton(this, "btnWidth", QIcon(), "Толщина линий, размер текста и квадратов");
    connect(btnWidth_, &QToolButton::clicked, this, [this] {
        session_->nextWidth();
        changed();
    });
    btnUndo_ = makeButton(this, "btnUndo", commandIcon(Command::Undo), "Отменить (Ctrl+Z)");
    connect(btnUndo_, &QToolButton::clicked, this, [this] {
        session_->key(Qt::Key_Z, Qt::ControlModifier, {});
        changed();
    });
    btnRedo_ = makeButton(this, "btnRedo", commandIcon(Command::Redo), "Повторить (Ctrl+Y)");
    connect(btnRedo_, &QToolButton::clicked, this, [this] {
        session_->key(Qt::Key_Y, Qt::ControlModifier, {});
        changed();
    });
    QToolButton *copy = makeButton(this, "btnCopy", commandIcon(Command::Copy),
                                   "Копировать в буфер обмена, не сохраняя и не публикуя (Ctrl+C)");
    connect(copy, &QToolButton::clicked, this, [this] { finish(Outcome::Copy); });
    QToolButton *accept = makeButton(this, "btnAccept", commandIcon(Command::Accept),
                                     "Сохранить и опубликовать (Enter, двойной щелчок)");
    connect(accept, &QToolButton::clicked, this, [this] { finish(Outcome::Accept); });
    QToolButton *cancel = makeButton(this, "btnCancel", commandIcon(Command::Cancel), "Отмена (Esc)");
    connect(cancel, &QToolButton::clicked, this, [this] { finish(Outcome::Cancel); });
}

std::vector<TInteractiveView *> TfrmInteractive::views() const
{
    std::vector<TInteractiveView *> all;
    for (const QPointer<TInteractiveView> &view : views_)
        if (view)
            all.push_back(view);
    return all;
}

void TfrmInteractive::open(FrozenDesktop desktop, Done done)
{
    if (isOpen())
        return;
    desktop_ = std::move(desktop);
    done_ = std::move(done);
    session_ = std::make_unique<markup::MarkupSession>(desktop_.picture.size(), desktop_.frames, lastRegion_);
    renderedStale_ = true;
    hovered_.reset();
    for (QScreen *screen : QGuiApplication::screens())
        addView(screen);
    screenWatch_.push_back(connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        addView(screen);
        changed();
    }));
    screenWatch_.push_back(connect(qApp, &QGuiApplication::screenRemoved, this, &TfrmInteractive::removeView));
    changed();

    // The keys go to the view under the pointer, whichever program had them.
    const QPoint pointer = QCursor::pos();
    const std::vector<TInteractiveView *> all = views();
    auto keyed = std::find_if(all.begin(), all.end(),
                              [&](TInteractiveView *v) { return v->geometry().contains(pointer); });
    if (keyed == all.end() && !all.empty())
        keyed = all.begin();
    if (keyed != all.end()) {
        (*keyed)->activateWindow();
        (*keyed)->setFocus(Qt::ActiveWindowFocusReason);
        holdKeys(*keyed);
    }
}

void TfrmInteractive::holdKeys(TInteractiveView *view)
{
    view->grabKeyboard();
    keysFor_ = view;
    keyTries_ = 0;
    tryHoldingKeys();
}

// A view not mapped yet cannot take the keyboard, nor any view while the
// hot key is still held (its grab has the keyboard); without it Escape
// would go to whatever has the focus.
void TfrmInteractive::tryHoldingKeys()
{
    QWindow *window = keysFor_ ? keysFor_->windowHandle() : nullptr;
    if (!isOpen() || !window || window->setKeyboardGrabEnabled(true) || ++keyTries_ > kKeyTries) {
        tmrKeys_.stop();
        return;
    }
    tmrKeys_.start();
}

void TfrmInteractive::addView(QScreen *screen)
{
    auto *view = new TInteractiveView(*this, screen);
    connect(screen, &QScreen::geometryChanged, view, [this, view] {
        view->fitScreen();
        changed();
    });
    views_.push_back(view);
    // Placed on its screen already; full screen where a compositor places windows.
    view->showFullScreen();
}

void TfrmInteractive::removeView(QScreen *screen)
{
    for (QPointer<TInteractiveView> &view : views_) {
        if (!view || view->shownOn() != screen)
            continue;
        if (parentWidget() == view) {
            hide();
            setParent(nullptr, windowFlags());
        }
        const bool hadKeys = QWidget::keyboardGrabber() == view;
        view->hide();
        view->deleteLater();
        view = nullptr;
        if (hadKeys)
            for (TInteractiveView *other : views())
                if (other->shownOn() != screen) {
                    other->activateWindow();
                    holdKeys(other);
                    break;
                }
    }
    changed();
}

void TfrmInteractive::chooseTool(Tool tool)
{
    if (!session_)
        return;
    session_->chooseTool(tool);
    changed();
}

void TfrmInteractive::pressed(QPoint p)
{
    if (!session_)
        return;
    session_->press(p);
    hovered_.reset();
    changed();
}

void TfrmInteractive::moved(TInteractiveView *view, QPoint p, bool buttonDown)
{
    if (!session_)
        return;
    if (buttonDown) {
        session_->move(p);
        changed();
    } else {
        const auto frame = session_->frameUnder(p);
        if (frame != hovered_) {
            hovered_ = frame;
            for (TInteractiveView *v : views())
                v->update();
        }
    }
    view->setCursor(session_->cursorAt(p));
}

void TfrmInteractive::released(QPoint p)
{
    if (!session_)
        return;
    session_->release(p);
    changed();
}

void TfrmInteractive::doubleClicked(QPoint p)
{
    if (session_)
        finish(session_->doubleClick(p));
}

void TfrmInteractive::keyPressed(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    if (!session_)
        return;
    const Outcome outcome = session_->key(key, modifiers, text);
    changed();
    finish(outcome);
}

const QImage &TfrmInteractive::renderedRegion()
{
    if (renderedStale_ && session_) {
        rendered_ = session_->result(desktop_.picture);
        renderedStale_ = false;
    }
    return rendered_;
}

void TfrmInteractive::changed()
{
    if (!session_)
        return;
    renderedStale_ = true;
    for (TInteractiveView *view : views())
        view->update();
    showState();
    placeToolBar();
}

void TfrmInteractive::showState()
{
    for (const ToolButton &b : toolButtons_)
        b.button->setChecked(session_->tool() == b.tool);
    btnColour_->setIcon(colourIcon(session_->colour()));
    btnWidth_->setIcon(widthIcon(session_->width()));
    btnUndo_->setEnabled(session_->marks().canUndo() || session_->typing());
    btnRedo_->setEnabled(session_->marks().canRedo());
}

void TfrmInteractive::placeToolBar()
{
    const QRect region = session_->region();
    TInteractiveView *holder = nullptr;
    if (!region.isEmpty()) {
        // The view of the region's lower right corner, else any it touches.
        const QPoint corner = region.bottomRight();
        for (TInteractiveView *view : views())
            if (view->pixels().contains(corner) || (!holder && view->pixels().intersects(region)))
                holder = view;
    }
    if (!holder) {
        hide();
        return;
    }
    if (parentWidget() != holder) {
        setParent(holder);
        adjustSize();
    }
    const QRectF local = holder->toLocal(region);
    const QSize size = sizeHint();
    const int x = std::clamp(int(local.right()) - size.width(), 0, std::max(0, holder->width() - size.width()));
    int y = int(local.bottom()) + 8;
    if (y + size.height() > holder->height())
        y = int(local.top()) - size.height() - 8;
    if (y < 0)
        y = std::max(0, int(local.bottom()) - size.height() - 8);
    setGeometry(QRect(QPoint(x, y), size));
    show();
    raise();
}

void TfrmInteractive::finish(Outcome outcome)
{
    switch (outcome) {
    case Outcome::None:
        return;
    case Outcome::Accept:
        if (session_ && session_->hasRegion())
            end(InteractiveEnd::Accepted);
        return;
    case Outcome::Copy:
        if (session_ && session_->hasRegion())
            end(InteractiveEnd::Copied);
        return;
    case Outcome::Cancel:
        end(InteractiveEnd::Cancelled);
        return;
    }
}

void TfrmInteractive::dismiss()
{
    if (isOpen())
        end(InteractiveEnd::Cancelled);
}

void TfrmInteractive::end(InteractiveEnd how)
{
    if (!session_)
        return;
    Bitmap result;
    if (how != InteractiveEnd::Cancelled)
        result = session_->result(desktop_.picture);
    if (session_->hasRegion())
        lastRegion_ = session_->region();

    for (const QMetaObject::Connection &c : screenWatch_)
        disconnect(c);
    screenWatch_.clear();
    tmrKeys_.stop();
    keysFor_ = nullptr;
    if (QWidget *grabber = QWidget::keyboardGrabber())
        grabber->releaseKeyboard();
    hide();
    setParent(nullptr, windowFlags());
    // The views may be inside one of their own handlers now.
    for (TInteractiveView *view : views()) {
        view->hide();
        view->deleteLater();
    }
    views_.clear();
    session_.reset();
    desktop_ = FrozenDesktop{};
    rendered_ = QImage();
    hovered_.reset();
#ifdef __GLIBC__
    // The frozen desktop and its copies were large blocks: give them back.
    malloc_trim(0);
#endif

    Done done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(how, result);
}

} // namespace pictorum
