#pragma once
// The web server's error balloons: reported on any connection thread,
// shown on the UI thread in the tray's lowest place, at most one per
// second. Errors that come in the meantime are counted in the next balloon
// instead of each showing one.
#include "platform/tray.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <mutex>
#include <optional>

namespace pictorum {

class BalloonThrottle {
public:
    using Clock = std::chrono::steady_clock;
    explicit BalloonThrottle(Clock::duration gap = std::chrono::seconds(1)) : gap_(gap) {}

    // Records an error. True when nothing was waiting yet, so the caller
    // arranges one call of take().
    bool add(const QString &text);
    // The text to show now: the first waiting error, with " (+N)" for the N
    // others. nullopt while the last balloon is younger than the gap, or
    // when nothing waits; waitTime() then says how long to wait.
    std::optional<QString> take(Clock::time_point now);
    Clock::duration waitTime(Clock::time_point now) const;
    bool waiting() const;

private:
    const Clock::duration gap_;
    mutable std::mutex mutex_;
    QString first_;
    int count_ = 0;
    std::optional<Clock::time_point> lastShown_;
};

class ServerErrorBalloons : public QObject {
    Q_OBJECT
public:
    // tray: where the balloons go, on the thread this object lives on.
    explicit ServerErrorBalloons(ITrayNotifier &tray, QObject *parent = nullptr);

    // Safe on any thread.
    void HTTPServerException(const QString &message);

private:
    void flush();

    ITrayNotifier &tray_;
    BalloonThrottle throttle_;
    QTimer later_;
};

} // namespace pictorum
