#pragma once
// One non-interactive screenshot through the desktop portal
// (org.freedesktop.portal.Screenshot) on the session bus: the portal answers
// with a Request object whose Response signal carries the file's URI.
#include <QString>

namespace pictorum {

struct PortalShot {
    QString file;   // the local file the backend wrote; empty on failure
    QString error;  // why there is none
};

class ScreenshotPortal {
public:
    static constexpr int kDefaultTimeoutMs = 10000;
    explicit ScreenshotPortal(int timeoutMs = kDefaultTimeoutMs) : timeoutMs_(timeoutMs) {}

    // Blocks the calling thread (any thread) until the answer or the
    // timeout; its own event loop waits for the signal.
    PortalShot take();

private:
    int timeoutMs_;
};

} // namespace pictorum
