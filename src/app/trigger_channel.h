#pragma once
// The running copy's door for trigger requests: a Unix socket beside the
// single-instance lock, in a folder only the user can reach. A second copy
// started with "--grab NAME" sends one line and gets "ok" once the request
// is queued in the trigger loop; with "--wait" the lines of its outcome
// follow (see GrabWaits) and the connection ends after the last.
//
// The listener never closes while the program runs: a failed accept (no
// descriptor left) pauses accepting briefly; at most kMaxClients are
// served at once, and a newcomer beyond them pushes out the oldest client
// that has not sent its request yet.
#include "app/command_line.h"
#include "capture/trigger_loop.h"
#include "core/file_io.h"
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <vector>

class QLocalSocket;
class QSocketNotifier;

namespace pictorum {

class Publisher;

// A listening socket bound at a path, made before the application object
// exists (so a request sent during the start waits in its queue): bound
// under a temporary name and renamed into place, so the path names a
// listener from that moment, never a missing or stale socket.
struct RequestSocket {
    FileDescriptor listener;
    QString path;
    QString error; // when listener is not open
    // Binds and listens at path (a stale socket there is replaced).
    static RequestSocket bind(const QString &path);
};

class TriggerChannel : public QObject {
    Q_OBJECT
public:
    // A line longer than this is no request; a client that has not sent its
    // line within the time-out is dropped.
    static constexpr int kMaxLineBytes = 64;
    static constexpr int kClientTimeoutMs = 5000;
    static constexpr int kMaxClients = 32;
    // How long accepting rests after the system refused a new descriptor.
    static constexpr int kAcceptPauseMs = 100;

    // Sends lines to the client of a waiting request; last closes it
    // afterwards. Does nothing once the client has gone.
    using Answer = std::function<void(const QByteArray &lines, bool last)>;
    // A request; answer is for "--wait" requests only (empty otherwise).
    using Handler = std::function<void(const GrabCommand &command, Answer answer)>;

    // handler runs on this object's thread (the UI thread). The socket's
    // file is removed again when the channel goes.
    TriggerChannel(RequestSocket socket, Handler handler, QObject *parent = nullptr);
    ~TriggerChannel() override;

    bool listening() const { return socket_.listener.isOpen(); }
    QString errorString() const;
    // Clients connected now (for tests).
    int clients() const { return int(clients_.size()); }

private:
    struct Client;
    void acceptPending();
    void adopt(int fd);
    bool dropOldestSilent();
    void readRequest(Client *client);
    void remove(Client *client);

    RequestSocket socket_;
    Handler handler_;
    ino_t socketInode_ = 0;
    QSocketNotifier *notifier_ = nullptr;
    QTimer acceptPause_;
    // Oldest first.
    std::deque<std::unique_ptr<Client>> clients_;
};

// Turns "--wait" requests into the lines of their outcome, from the
// trigger loop's reply and the publisher's result of the same snapshot:
//   stored PATH                      the snapshot's file
//   link LINE                        each link it got (after publishing)
//   published | upload-failed WHY    the last line for a stored snapshot
//   grab-failed WHY | store-failed WHY  the last line otherwise
// Texts are escaped ("\\" for a backslash, "\n" for a line break).
class GrabWaits : public QObject {
    Q_OBJECT
public:
    GrabWaits(TriggerLoop &loop, Publisher &publisher, QObject *parent = nullptr);
    // The request goes to the loop; its outcome to answer.
    void request(RequestedTrigger trigger, TriggerChannel::Answer answer);

private:
    void published(const QString &file, const QStringList &links, const QString &failure);

    TriggerLoop &loop_;
    // Stored snapshots whose publishing is awaited, by file.
    QHash<QString, std::vector<TriggerChannel::Answer>> awaited_;
};

QByteArray EscapeLine(const QString &text);
QString UnescapeLine(QByteArrayView text);

// The second copy's side.
struct GrabDelivery {
    int exitCode = 3; // an ExitCode of app/startup.h
    QString error;    // for stderr when not empty
};

// Sends command to the copy listening at one of the paths (see
// instanceChannelPaths: a display's socket, or every socket of the user
// when no display is given). With wait, the file and its links go to out,
// one a line, as they come. connectMs bounds the connection and the "ok".
GrabDelivery SendGrabRequest(const QStringList &paths, const GrabCommand &command, FILE *out,
                             int connectMs = 30000);

} // namespace pictorum
