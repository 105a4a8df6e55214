#include "app/trigger_channel.h"

#include "app/command_line.h"
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

namespace pictorum {

TriggerChannel::TriggerChannel(QString path, Handler handler, QObject *parent)
    : QObject(parent), path_(std::move(path)), handler_(std::move(handler))
{
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &TriggerChannel::acceptPending);
}

bool TriggerChannel::listen()
{
    if (path_.isEmpty())
        return false;
    QLocalServer::removeServer(path_);
    return server_.listen(path_);
}

QString TriggerChannel::errorString() const
{
    return path_.isEmpty() ? QStringLiteral("no private folder for the request socket")
                           : path_ + QStringLiteral(": ") + server_.errorString();
}

void TriggerChannel::acceptPending()
{
    while (QLocalSocket *client = server_.nextPendingConnection()) {
        client->setParent(this);
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { readRequest(client); });
        QTimer::singleShot(kClientTimeoutMs, client, [client] {
            client->abort();
            client->deleteLater();
        });
        if (client->bytesAvailable() > 0)
            readRequest(client);
    }
}

void TriggerChannel::readRequest(QLocalSocket *client)
{
    if (!client->canReadLine() && client->bytesAvailable() <= kMaxLineBytes)
        return;  // the rest of the line is still on its way
    client->disconnect(this);
    const QByteArray line = client->readLine(kMaxLineBytes + 1);
    const auto trigger = ParseGrabCommand(line);
    client->write(trigger ? "ok\n" : "error unknown request\n");
    client->disconnectFromServer();
    if (trigger && handler_)
        handler_(*trigger);
}

GrabDelivery SendGrabRequest(const QString &path, RequestedTrigger trigger, int timeoutMs)
{
    if (path.isEmpty())
        return {false, QStringLiteral("no private folder for the request socket")};
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return {false, QStringLiteral("the running copy does not answer at %1 (%2)")
                               .arg(path, socket.errorString())};
        socket.abort();
        QThread::msleep(100);
    }
    socket.write(GrabCommandLine(trigger));
    socket.flush();
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState
            || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (socket.canReadLine())
                break;
            return {false, QStringLiteral("the running copy gave no answer")};
        }
    }
    const QByteArray reply = socket.readLine(TriggerChannel::kMaxLineBytes + 1);
    if (reply == "ok\n")
        return {true, {}};
    return {false, QStringLiteral("the running copy refused the request: ") + QString::fromUtf8(reply).trimmed()};
}

} // namespace pictorum
