#include "app/trigger_channel.h"

#include "app/startup.h"
#include "output/publisher.h"
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace pictorum {

namespace {

std::optional<sockaddr_un> AddressOf(const QByteArray &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

ino_t InodeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

RequestSocket RequestSocket::bind(const QString &path)
{
    RequestSocket result;
    result.path = path;
    if (path.isEmpty()) {
        result.error = QStringLiteral("no private folder for the request socket");
        return result;
    }
    const QByteArray name = QFile::encodeName(path);
    const QByteArray temporary = QFile::encodeName(QFileInfo(path).absolutePath()) + "/.sock-"
                                 + QByteArray::number(::getpid());
    const std::optional<sockaddr_un> address = AddressOf(temporary);
    if (!address || !AddressOf(name)) {
        result.error = path + QStringLiteral(": the path is too long for a socket");
        return result;
    }
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::unlink(temporary.constData());
    if (!fd.isOpen() || ::bind(fd.get(), reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0
        || ::chmod(temporary.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd.get(), 64) != 0
        || ::rename(temporary.constData(), name.constData()) != 0) {
        result.error = path + QStringLiteral(": ") + ErrnoText(errno);
        ::unlink(temporary.constData());
        return result;
    }
    result.listener = std::move(fd);
    return result;
}

struct TriggerChannel::Client {
    quint64 id = 0;
    QLocalSocket *socket = nullptr; // a child of the channel
    QTimer timeout;
    // Has sent its line (or has it waiting): never pushed out for a newcomer.
    bool spoke = false;
    bool requested = false;
};

TriggerChannel::TriggerChannel(RequestSocket socket, Handler handler, QObject *parent)
    : QObject(parent), socket_(std::move(socket)), handler_(std::move(handler))
{
    acceptPause_.setSingleShot(true);
    acceptPause_.setInterval(kAcceptPauseMs);
    if (!socket_.listener.isOpen())
        return;
    socketInode_ = InodeOf(socket_.path);
    notifier_ = new QSocketNotifier(socket_.listener.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TriggerChannel::acceptPending);
    connect(&acceptPause_, &QTimer::timeout, this, [this] { notifier_->setEnabled(true); });
}

TriggerChannel::~TriggerChannel()
{
    clients_.clear();
    if (!socket_.listener.isOpen())
        return;
    delete notifier_;
    socket_.listener.close();
    // Only our own socket: nobody else can take the path while we hold the lock.
    if (socketInode_ != 0 && InodeOf(socket_.path) == socketInode_)
        QFile::remove(socket_.path);
}

QString TriggerChannel::errorString() const
{
    return socket_.error;
}

void TriggerChannel::acceptPending()
{
    // A batch at a time: what is left makes the notifier fire again at the
    // next turn of the event loop, after the clients taken now were read.
    for (int n = 0; n < kMaxClients; ++n) {
        const int fd = ::accept4(socket_.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            adopt(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // No descriptor (or memory) for the newcomer. The listener stays
        // as it is: make room by pushing out the oldest silent client, rest
        // a moment, and go on.
        dropOldestSilent();
        notifier_->setEnabled(false);
        acceptPause_.start();
        return;
    }
}

void TriggerChannel::adopt(int fd)
{
    if (int(clients_.size()) >= kMaxClients && !dropOldestSilent()) {
        static const char busy[] = "error busy\n";
        [[maybe_unused]] const ssize_t sent = ::send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        return;
    }
    static quint64 nextId = 0;
    auto client = std::make_unique<Client>();
    client->id = ++nextId;
    // A line that came with the connection counts as spoken before it is read.
    char head[kMaxLineBytes + 1];
    const ssize_t peeked = ::recv(fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    client->spoke = peeked > kMaxLineBytes || (peeked > 0 && std::memchr(head, '\n', size_t(peeked)));
    auto *socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        return;
    }
    client->socket = socket;
    Client *raw = client.get();
    const quint64 id = client->id;
    // Never at once: the signal may come from inside a call on the client.
    auto removeLater = [this, id] {
        QMetaObject::invokeMethod(this, [this, id] {
            for (auto &c : clients_)
                if (c->id == id)
                    return remove(c.get());
        }, Qt::QueuedConnection);
    };
    connect(socket, &QLocalSocket::readyRead, this, [this, raw] { readRequest(raw); });
    connect(socket, &QLocalSocket::disconnected, this, removeLater);
    client->timeout.setSingleShot(true);
    connect(&client->timeout, &QTimer::timeout, this, [raw, removeLater] {
        if (!raw->requested)
            removeLater();
    });
    client->timeout.start(kClientTimeoutMs);
    clients_.push_back(std::move(client));
}

bool TriggerChannel::dropOldestSilent()
{
    for (auto &client : clients_) {
        if (!client->spoke) {
            remove(client.get());
            return true;
        }
    }
    return false;
}

void TriggerChannel::remove(Client *client)
{
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() != client)
            continue;
        QLocalSocket *socket = client->socket;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        clients_.erase(it);
        return;
    }
}

void TriggerChannel::readRequest(Client *client)
{
    QLocalSocket *socket = client->socket;
    if (client->requested) {
        socket->readAll(); // nothing more is expected
        return;
    }
    if (!socket->canReadLine() && socket->bytesAvailable() <= kMaxLineBytes)
        return; // the rest of the line is still on its way
    client->requested = client->spoke = true;
    client->timeout.stop();
    const QByteArray line = socket->readLine(kMaxLineBytes + 1);
    const std::optional<GrabCommand> command = ParseGrabCommand(line);
    if (!command) {
        socket->write("error unknown request\n");
        socket->disconnectFromServer();
        return;
    }
    socket->write("ok\n");
    Answer answer;
    if (command->wait) {
        answer = [socket = QPointer<QLocalSocket>(socket)](const QByteArray &lines, bool last) {
            if (!socket)
                return;
            socket->write(lines);
            if (last)
                socket->disconnectFromServer();
        };
    } else {
        socket->disconnectFromServer();
    }
    if (handler_)
        handler_(*command, std::move(answer));
}

// ---------------------------------------------------------------------------

QByteArray EscapeLine(const QString &text)
{
    QByteArray out;
    for (char c : text.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

QString UnescapeLine(QByteArrayView text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return QString::fromUtf8(out);
}

GrabWaits::GrabWaits(TriggerLoop &loop, Publisher &publisher, QObject *parent)
    : QObject(parent), loop_(loop)
{
    connect(&publisher, &Publisher::snapshotPublished, this, &GrabWaits::published);
}

void GrabWaits::request(RequestedTrigger trigger, TriggerChannel::Answer answer)
{
    QPointer<GrabWaits> self(this);
    loop_.requestTrigger(trigger, [self, answer](const RequestOutcome &outcome) {
        switch (outcome.kind) {
        case RequestOutcome::Kind::Stored:
            answer("stored " + EscapeLine(outcome.file) + '\n', false);
            // Answered from the publisher's result, which comes later.
            if (self)
                self->awaited_[outcome.file].push_back(answer);
            return;
        case RequestOutcome::Kind::GrabFailed:
            answer("grab-failed " + EscapeLine(outcome.reason) + '\n', true);
            return;
        case RequestOutcome::Kind::StoreFailed:
            answer("store-failed " + EscapeLine(outcome.reason) + '\n', true);
            return;
        }
    });
}

void GrabWaits::published(const QString &file, const QStringList &links, const QString &failure)
{
    const std::vector<TriggerChannel::Answer> answers = awaited_.take(file);
    if (answers.empty())
        return;
    QByteArray lines;
    // A reply of a service may hold several lines: each is a link.
    for (const QString &link : links)
        for (const QString &line : link.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.trimmed().isEmpty())
                lines += "link " + EscapeLine(line.trimmed()) + '\n';
    lines += failure.isEmpty() ? QByteArray("published\n") : "upload-failed " + EscapeLine(failure) + '\n';
    for (const TriggerChannel::Answer &answer : answers)
        answer(lines, true);
}

// ---------------------------------------------------------------------------

namespace {

// Connected to a listener at path, or closed when nobody listens there.
// A listener whose queue is full is waited for until the deadline.
FileDescriptor ConnectTo(const QString &path, const QDeadlineTimer &deadline)
{
    const std::optional<sockaddr_un> address = AddressOf(QFile::encodeName(path));
    if (!address)
        return {};
    for (;;) {
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.isOpen())
            return {};
        if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&*address), sizeof *address) == 0)
            return fd;
        if (errno != EAGAIN || deadline.hasExpired())
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The display a socket's name was made for (PICTORUM_memory_lock.:0.sock).
QString DisplayOf(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    name.chop(5);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString display = dot < 0 ? QString() : name.mid(dot + 1);
    return display.isEmpty() ? QStringLiteral("no display") : display;
}

} // namespace

GrabDelivery SendGrabRequest(const QStringList &paths, const GrabCommand &command, FILE *out, int connectMs)
{
    const QDeadlineTimer deadline(connectMs);
    FileDescriptor fd;
    QStringList live;
    for (const QString &path : paths) {
        FileDescriptor candidate = ConnectTo(path, deadline);
        if (!candidate.isOpen())
            continue;
        live << path;
        if (!fd.isOpen())
            fd = std::move(candidate);
    }
    if (live.isEmpty())
        return {ExitGrabNotDelivered, QStringLiteral("Pictorum is not running")};
    if (live.size() > 1) {
        QStringList displays;
        for (const QString &path : live)
            displays << DisplayOf(path);
        return {ExitGrabNotDelivered,
                QStringLiteral("copies run on several displays (%1): set DISPLAY to choose one")
                    .arg(displays.join(QStringLiteral(", ")))};
    }

    const QByteArray request = GrabCommandLine(command);
    if (::send(fd.get(), request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        return {ExitGrabNotDelivered, QStringLiteral("the running copy does not take requests: ") + ErrnoText(errno)};

    QByteArray buffer;
    bool queued = false;
    for (;;) {
        const qsizetype eol = buffer.indexOf('\n');
        if (eol < 0) {
            // The "ok" comes within the bound; the outcome of a waiting
            // request takes as long as the capture and the uploads take.
            pollfd wanted{fd.get(), POLLIN, 0};
            const int timeout = queued ? -1 : int(qMax<qint64>(0, deadline.remainingTime()));
            const int ready = ::poll(&wanted, 1, timeout);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                return {ExitGrabNotDelivered, QStringLiteral("the running copy gave no answer")};
            char chunk[4096];
            const ssize_t got = ::recv(fd.get(), chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return {ExitGrabNotDelivered,
                        queued ? QStringLiteral("the running copy ended before the snapshot was published")
                               : QStringLiteral("the running copy gave no answer")};
            buffer.append(chunk, got);
            continue;
        }
        const QByteArray line = buffer.left(eol);
        buffer.remove(0, eol + 1);
        auto value = [&](const char *word) -> std::optional<QString> {
            const QByteArray start = QByteArray(word) + ' ';
            if (!line.startsWith(start))
                return std::nullopt;
            return UnescapeLine(QByteArrayView(line).sliced(start.size()));
        };
        if (!queued) {
            if (line == "ok") {
                if (!command.wait)
                    return {ExitNormal, {}};
                queued = true;
                continue;
            }
            if (line == "error busy")
                return {ExitGrabNotDelivered, QStringLiteral("the running copy is busy with other requests")};
            return {ExitGrabNotDelivered,
                    QStringLiteral("the running copy refused the request: ") + QString::fromUtf8(line)};
        }
        if (line == "published")
            return {ExitNormal, {}};
        if (const auto file = value("stored")) {
            std::fprintf(out, "%s\n", QFile::encodeName(*file).constData());
            std::fflush(out);
        } else if (const auto link = value("link")) {
            std::fprintf(out, "%s\n", link->toUtf8().constData());
            std::fflush(out);
        } else if (const auto why = value("upload-failed")) {
            return {ExitUploadFailed, QStringLiteral("an upload failed: ") + *why};
        } else if (const auto why = value("grab-failed")) {
            return {ExitGrabFailed, QStringLiteral("the grab gave no picture: ") + *why};
        } else if (const auto why = value("store-failed")) {
            return {ExitStoreFailed, QStringLiteral("the snapshot was not stored: ") + *why};
        }
        // Lines of a later kind are skipped.
    }
}

} // namespace pictorum
