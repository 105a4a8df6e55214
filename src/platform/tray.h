#pragma once
// The tray presence as the trigger loop and the uploads see it.
#include <QString>

namespace pictorum {

enum class BalloonIcon { Information, Error };

class ITrayNotifier {
public:
    virtual ~ITrayNotifier() = default;
    // Shows a balloon for 10 s. It replaces the one on display once that one
    // has been up long enough to be read; until then it waits its turn.
    virtual void showBalloon(const QString &title, const QString &text, BalloonIcon icon) = 0;
    // A balloon of the lowest place (the web server's): it waits behind
    // every other balloon, gives way to any of them at once, and at most one
    // such balloon waits. Without a queue of places it is a plain balloon.
    virtual void showLowBalloon(const QString &title, const QString &text, BalloonIcon icon)
    {
        showBalloon(title, text, icon);
    }
    // Cycles the tray icons while a tick works.
    virtual void setAnimated(bool on) = 0;
};

} // namespace pictorum
