#pragma once
// The tray presence: a QSystemTrayIcon with hint, menu, click signal,
// balloons and an icon animation that cycles through a list of icons.
// Balloons queue: each stays up for a readable time before the next one
// replaces it, so an error is never swept away by a success a moment later.
// Low balloons (the web server's) take the last place: behind every other
// balloon, replaced by any other at once, and only one of them waits.
#include "platform/tray.h"
#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <deque>
#include <optional>

class QMenu;

namespace pictorum {

class TrayIcon : public QObject, public ITrayNotifier {
    Q_OBJECT
public:
    static constexpr int kBalloonMilliseconds = 10000;
    // The least time a balloon is up before a waiting one replaces it.
    static constexpr int kReadableInformationMilliseconds = 2500;
    static constexpr int kReadableErrorMilliseconds = 5000;
    // Balloons waiting at most; past that the oldest information balloon
    // (else the oldest error) gives way.
    static constexpr int kMaxWaiting = 6;
    static constexpr int kAnimationMilliseconds = 500;
    // What the tray keeps of a balloon's title and text.
    static constexpr int kMaxTitleLength = 63;
    static constexpr int kMaxTextLength = 255;

    struct Balloon {
        QString title;
        QString text;
        BalloonIcon icon = BalloonIcon::Information;
        bool low = false;
        bool operator==(const Balloon &) const = default;
    };

    // icons: the animation frames; the first is the resting icon.
    TrayIcon(QList<QIcon> icons, QObject *parent = nullptr);

    // Shows the balloon now when the one on display has been up for its
    // readable time (or none is up); else it waits its turn. A balloon
    // equal to one on display or waiting is not queued twice.
    void showBalloon(const QString &title, const QString &text, BalloonIcon icon) override;
    // Shows it now when nothing else is up (or another low one has had its
    // readable time); else it becomes the one low balloon that waits,
    // replacing one waiting already.
    void showLowBalloon(const QString &title, const QString &text, BalloonIcon icon) override;
    void setAnimated(bool on) override;

    void setToolTip(const QString &hint);
    void setContextMenu(QMenu *menu);
    void setVisible(bool visible);
    bool isVisible() const;
    // A tray on the desktop that can show the icon (asked afresh: a tray
    // may come or go).
    static bool hostAvailable();
    bool isAnimated() const { return animation_.isActive(); }
    // The balloon asked for last, as the tray keeps it.
    const Balloon &lastBalloon() const { return lastBalloon_; }
    // The balloon on display (the last one shown while its 10 s last).
    std::optional<Balloon> displayedBalloon() const;
    const std::deque<Balloon> &waitingBalloons() const { return waiting_; }
    const std::optional<Balloon> &waitingLowBalloon() const { return waitingLow_; }
    QSystemTrayIcon &icon() { return icon_; }

signals:
    // A left click (or a double click) on the icon.
    void clicked();
    // A balloon went up (tests and the log of the desktop tests see it).
    void balloonShown(const QString &title, const QString &text, pictorum::BalloonIcon icon);

private:
    void nextFrame();
    void display(const Balloon &balloon);
    void showNextWaiting();
    void scheduleNext();
    int readableMilliseconds() const;

    QSystemTrayIcon icon_;
    QList<QIcon> frames_;
    int frame_ = 0;
    QTimer animation_;
    Balloon lastBalloon_;

    Balloon displayed_;
    QElapsedTimer displayedSince_;
    std::deque<Balloon> waiting_;
    std::optional<Balloon> waitingLow_;
    QTimer nextBalloon_;
};

} // namespace pictorum
