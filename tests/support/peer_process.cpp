#include "support/peer_process.h"
#include <QFile>
#include <QTcpServer>
#include <algorithm>

namespace pictorum::test {

int ClosedLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

QList<QJsonObject> RecordedRequests(const QString &recordDir)
{
    QDir dir(recordDir);
    QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.section(u'.', 0, 0).toInt() < b.section(u'.', 0, 0).toInt();
    });
    QList<QJsonObject> requests;
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            requests.append(QJsonDocument::fromJson(f.readAll()).object());
    }
    return requests;
}

} // namespace pictorum::test
