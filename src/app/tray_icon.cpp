#include "app/tray_icon.h"

#include <algorithm>

namespace pictorum {

TrayIcon::TrayIcon(QList<QIcon> icons, QObject *parent)
    : QObject(parent), frames_(std::move(icons))
{
    icon_.setObjectName(QStringLiteral("ctiMain"));
    if (!frames_.isEmpty())
        icon_.setIcon(frames_.first());
    animation_.setInterval(kAnimationMilliseconds);
    connect(&animation_, &QTimer::timeout, this, &TrayIcon::nextFrame);
    nextBalloon_.setSingleShot(true);
    connect(&nextBalloon_, &QTimer::timeout, this, &TrayIcon::showNextWaiting);
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    emit clicked();
            });
}

void TrayIcon::showBalloon(const QString &title, const QString &text, BalloonIcon icon)
{
    const Balloon balloon{title.left(kMaxTitleLength), text.left(kMaxTextLength), icon};
    lastBalloon_ = balloon;
    const std::optional<Balloon> up = displayedBalloon();
    // A low balloon holds nothing back.
    if (!up || up->low || (waiting_.empty() && displayedSince_.elapsed() >= readableMilliseconds())) {
        display(balloon);
        return;
    }
    if (*up == balloon || std::find(waiting_.begin(), waiting_.end(), balloon) != waiting_.end())
        return;
    waiting_.push_back(balloon);
    if (int(waiting_.size()) > kMaxWaiting) {
        auto info = std::find_if(waiting_.begin(), waiting_.end(), [](const Balloon &b) {
            return b.icon == BalloonIcon::Information;
        });
        waiting_.erase(info != waiting_.end() ? info : waiting_.begin());
    }
    if (!nextBalloon_.isActive())
        scheduleNext();
}

void TrayIcon::showLowBalloon(const QString &title, const QString &text, BalloonIcon icon)
{
    const Balloon balloon{title.left(kMaxTitleLength), text.left(kMaxTextLength), icon, true};
    lastBalloon_ = balloon;
    const std::optional<Balloon> up = displayedBalloon();
    if (!up || (up->low && waiting_.empty() && displayedSince_.elapsed() >= readableMilliseconds())) {
        display(balloon);
        return;
    }
    if (*up == balloon)
        return;
    waitingLow_ = balloon;
    if (!nextBalloon_.isActive())
        scheduleNext();
}

void TrayIcon::scheduleNext()
{
    nextBalloon_.start(std::max(0, int(readableMilliseconds() - displayedSince_.elapsed())));
}

std::optional<TrayIcon::Balloon> TrayIcon::displayedBalloon() const
{
    if (!displayedSince_.isValid() || displayedSince_.elapsed() >= kBalloonMilliseconds)
        return std::nullopt;
    return displayed_;
}

int TrayIcon::readableMilliseconds() const
{
    return displayed_.icon == BalloonIcon::Error ? kReadableErrorMilliseconds
                                                 : kReadableInformationMilliseconds;
}

void TrayIcon::display(const Balloon &balloon)
{
    displayed_ = balloon;
    displayedSince_.start();
    // showMessage takes down the balloon on display before it shows the new one.
    icon_.showMessage(balloon.title, balloon.text,
                      balloon.icon == BalloonIcon::Error ? QSystemTrayIcon::Critical
                                                         : QSystemTrayIcon::Information,
                      kBalloonMilliseconds);
    emit balloonShown(balloon.title, balloon.text, balloon.icon);
    // A timer set for the balloon this one replaced no longer holds.
    nextBalloon_.stop();
    if (!waiting_.empty() || waitingLow_)
        nextBalloon_.start(readableMilliseconds());
}

void TrayIcon::showNextWaiting()
{
    if (!waiting_.empty()) {
        const Balloon next = waiting_.front();
        waiting_.pop_front();
        display(next);
        return;
    }
    if (waitingLow_) {
        const Balloon next = *waitingLow_;
        waitingLow_.reset();
        display(next);
    }
}

void TrayIcon::setAnimated(bool on)
{
    if (on == animation_.isActive())
        return;
    if (on) {
        animation_.start();
        return;
    }
    animation_.stop();
    // Every tick ends here: setting the same icon again would repaint the
    // tray each time.
    if (frame_ == 0 || frames_.isEmpty())
        return;
    frame_ = 0;
    icon_.setIcon(frames_.first());
}

void TrayIcon::nextFrame()
{
    if (frames_.isEmpty())
        return;
    frame_ = (frame_ + 1) % int(frames_.size());
    icon_.setIcon(frames_.at(frame_));
}

void TrayIcon::setToolTip(const QString &hint) { icon_.setToolTip(hint); }
void TrayIcon::setContextMenu(QMenu *menu) { icon_.setContextMenu(menu); }
void TrayIcon::setVisible(bool visible) { icon_.setVisible(visible); }
bool TrayIcon::isVisible() const { return icon_.isVisible(); }

bool TrayIcon::hostAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace pictorum
