#pragma once
// Shared pieces of the upload tests: a snapshot file with awkward bytes and
// the FTP peer with its home folder and command log.
#include "support/peer_process.h"
#include "print_qt.h"
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

namespace pictorum::test {

// Bytes that a text-mode transfer would change.
inline QByteArray SnapshotBytes(int size = 70000)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 7) & 0xFF);
    data.replace(0, 4, "\r\n\n\r");
    return data;
}

inline QString WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

inline QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct FtpPeer {
    QTemporaryDir dir;
    QString root = dir.filePath("root");
    QString log = dir.filePath("commands.log");
    bool made = QDir().mkpath(root);
    PeerProcess process{"ftp_peer.py", {"--root", root, "--log", log, "--user", "shot",
                                        "--password", "s3cret"}};

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(process.port()); }
    QStringList commands() const
    {
        return QString::fromUtf8(ReadFile(log)).split(u'\n', Qt::SkipEmptyParts);
    }
};

// The HTTP peer standing in for the image hosts, recording each request.
struct WebPeer {
    QTemporaryDir record;
    PeerProcess process{"http_peer.py", {"--record", record.path()}};
    QList<QJsonObject> requests() const { return RecordedRequests(record.path()); }
};

} // namespace pictorum::test
