#include "webserver/balloon_throttle.h"

#include "core/texts.h"

namespace pictorum {

bool BalloonThrottle::add(const QString &text)
{
    std::lock_guard lock(mutex_);
    if (count_++ == 0) {
        first_ = text;
        return true;
    }
    return false;
}

std::optional<QString> BalloonThrottle::take(Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    if (count_ == 0 || (lastShown_ && now - *lastShown_ < gap_))
        return std::nullopt;
    QString text = first_;
    if (count_ > 1)
        text += QStringLiteral(" (+%1)").arg(count_ - 1);
    count_ = 0;
    first_.clear();
    lastShown_ = now;
    return text;
}

BalloonThrottle::Clock::duration BalloonThrottle::waitTime(Clock::time_point now) const
{
    std::lock_guard lock(mutex_);
    if (!lastShown_ || now - *lastShown_ >= gap_)
        return Clock::duration::zero();
    return gap_ - (now - *lastShown_);
}

bool BalloonThrottle::waiting() const
{
    std::lock_guard lock(mutex_);
    return count_ > 0;
}

ServerErrorBalloons::ServerErrorBalloons(ITrayNotifier &tray, QObject *parent)
    : QObject(parent), tray_(tray)
{
    later_.setSingleShot(true);
    connect(&later_, &QTimer::timeout, this, &ServerErrorBalloons::flush);
}

void ServerErrorBalloons::HTTPServerException(const QString &message)
{
    if (throttle_.add(message))
        QMetaObject::invokeMethod(this, &ServerErrorBalloons::flush, Qt::QueuedConnection);
}

void ServerErrorBalloons::flush()
{
    const auto now = BalloonThrottle::Clock::now();
    if (const std::optional<QString> text = throttle_.take(now)) {
        tray_.showLowBalloon(TextConstant("TEXT_TI_WEBSERVER"), *text, BalloonIcon::Error);
        return;
    }
    if (throttle_.waiting() && !later_.isActive())
        later_.start(std::chrono::duration_cast<std::chrono::milliseconds>(throttle_.waitTime(now))
                     + std::chrono::milliseconds(1));
}

} // namespace pictorum
