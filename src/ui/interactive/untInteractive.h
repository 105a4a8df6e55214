#pragma once
// The interactive capture's overlay: the frozen desktop shown full screen,
// dimmed, on every screen (one view per screen), the region the user
// chooses drawn bright with its marks, and this tool bar beside it. What
// the user does is worked out by markup::MarkupSession; this window shows
// it and hands the result back to the trigger loop.
//
// TfrmInteractive is the tool bar itself: the one widget that lives as long
// as the program (its texts are translated), put into the view that holds
// the region while the overlay is open.
#include "capture/interactive_overlay.h"
#include "markup/markup_session.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class QToolButton;

namespace pictorum {

class Services;
class TfrmInteractive;

// The part of the overlay on one screen.
class TInteractiveView : public QWidget {
    Q_OBJECT
public:
    TInteractiveView(TfrmInteractive &overlay, QScreen *screen);
    QScreen *shownOn() const { return screen_; }
    // The screen's pixels in the frozen picture.
    QRect pixels() const { return pixels_; }
    QPoint toPicture(QPointF local) const;
    QRectF toLocal(const QRect &picture) const;
    // Follows the screen when it moves or changes its size.
    void fitScreen();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TfrmInteractive &overlay_;
    QScreen *screen_;
    QRect pixels_;
    double ratio_ = 1;
};

class TfrmInteractive : public QWidget, public IInteractiveOverlay {
    Q_OBJECT
public:
    // Hands itself to the trigger loop; takes itself back when it goes.
    explicit TfrmInteractive(Services &services);
    ~TfrmInteractive() override;

    void open(FrozenDesktop desktop, Done done) override;
    void dismiss() override;
    bool isOpen() const { return session_ != nullptr; }

    // While open: what the user does, and the views.
    const markup::MarkupSession *session() const { return session_.get(); }
    std::vector<TInteractiveView *> views() const;

    // The views' events, in the frozen picture's coordinates.
    void pressed(QPoint p);
    void moved(TInteractiveView *view, QPoint p, bool buttonDown);
    void released(QPoint p);
    void doubleClicked(QPoint p);
    void keyPressed(int key, Qt::KeyboardModifiers modifiers, const QString &text);

    // For the views' painting.
    const QImage &picture() const { return desktop_.picture; }
    const QImage &renderedRegion();
    std::optional<QRect> hoveredFrame() const { return hovered_; }

private:
    void buildButtons();
    void chooseTool(markup::Tool tool);
    void addView(QScreen *screen);
    void holdKeys(TInteractiveView *view);
    void tryHoldingKeys();
    void removeView(QScreen *screen);
    void changed();
    void placeToolBar();
    void showState();
    void finish(markup::Outcome outcome);
    void end(InteractiveEnd end);

    Services &services_;
    FrozenDesktop desktop_;
    Done done_;
    std::unique_ptr<markup::MarkupSession> session_;
    std::vector<QPointer<TInteractiveView>> views_;
    std::vector<QMetaObject::Connection> screenWatch_;
    // The view that must hold the keyboard, tried until it can (while the
    // hot key is still held, another connection has it), at most 5 s.
    static constexpr int kKeyTries = 500;
    QPointer<TInteractiveView> keysFor_;
    int keyTries_ = 0;
    QTimer tmrKeys_;
    // The region of the last time, offered again.
    std::optional<QRect> lastRegion_;
    std::optional<QRect> hovered_;
    QImage rendered_;
    bool renderedStale_ = true;

    struct ToolButton {
        markup::Tool tool;
        QToolButton *button;
    };
    std::vector<ToolButton> toolButtons_;
    QToolButton *btnColour_ = nullptr;
    QToolButton *btnWidth_ = nullptr;
    QToolButton *btnUndo_ = nullptr;
    QToolButton *btnRedo_ = nullptr;
};

} // namespace pictorum
