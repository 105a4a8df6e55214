#include "app/tray_icon.h"

namespace pictorum {

TrayIcon::TrayIcon(QList<QIcon> icons, QObject *parent)
    : QObject(parent), frames_(std::move(icons))
{
    icon_.setObjectName(QStringLiteral("ctiMain"));
    if (!frames_.isEmpty())
        icon_.setIcon(frames_.first());
    animation_.setInterval(kAnimationMilliseconds);
    connect(&animation_, &QTimer::timeout, this, &TrayIcon::nextFrame);
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    emit clicked();
            });
}

void TrayIcon::showBalloon(const QString &title, const QString &text, BalloonIcon icon)
{
    lastBalloon_ = {title.left(kMaxTitleLength), text.left(kMaxTextLength), icon};
    // showMessage takes down the balloon on display before it shows the new one.
    icon_.showMessage(lastBalloon_.title, lastBalloon_.text,
                      icon == BalloonIcon::Error ? QSystemTrayIcon::Critical
                                                 : QSystemTrayIcon::Information,
                      kBalloonMilliseconds);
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

} // namespace pictorum
