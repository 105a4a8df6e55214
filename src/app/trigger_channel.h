#pragma once
// The running copy's door for trigger requests: a Unix socket beside the
// single-instance lock, in a folder only the user can reach. A second copy
// started with "--grab desktop|range|clipboard" sends one line and gets
// "ok" once the request is queued in the trigger loop.
#include "capture/trigger_loop.h"
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

class QLocalSocket;

namespace pictorum {

class TriggerChannel : public QObject {
    Q_OBJECT
public:
    // A line longer than this is no request; a client silent for this long
    // is dropped.
    static constexpr int kMaxLineBytes = 64;
    static constexpr int kClientTimeoutMs = 5000;

    using Handler = std::function<void(RequestedTrigger)>;
    // handler runs on this object's thread (the UI thread).
    TriggerChannel(QString path, Handler handler, QObject *parent = nullptr);

    // Only the lock holder listens, so a socket left at the path by a
    // crashed copy is removed first. False (see errorString) when the path
    // is empty or the socket cannot be made.
    bool listen();
    QString errorString() const;

private:
    void acceptPending();
    void readRequest(QLocalSocket *client);

    QString path_;
    Handler handler_;
    QLocalServer server_;
};

struct GrabDelivery {
    bool delivered = false;
    QString error;
};

// The second copy's side. It keeps trying to connect for timeoutMs, as
// the running copy may still be starting.
GrabDelivery SendGrabRequest(const QString &path, RequestedTrigger trigger, int timeoutMs = 10000);

} // namespace pictorum
