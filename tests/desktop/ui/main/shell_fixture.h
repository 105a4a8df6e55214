#pragma once
// The main window built in the test process: a program folder of its own
// (argument 0 lies in it), the real desktop platform with a shell that only
// records what it would open, and a small loopback HTTP server for banners.
#include "app/languages.h"
#include "app/skins.h"
#include "support/engine_maps.h"
#include "support/program_folder.h"
#include "support/wait.h"
#include "ui/main/untMain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

namespace pictorum::testing {

class RecordingShell : public IShell {
public:
    bool open(const QString &file, const QStringList &, const QString &workingFolder) override
    {
        opened << file;
        folders << workingFolder;
        return true;
    }
    QStringList opened;
    QStringList folders;
};

// Answers every GET on 127.0.0.1 with one HTML page and records the paths.
class BannerServer {
public:
    explicit BannerServer(QByteArray page) : page_(std::move(page))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    const QStringList &paths() const { return paths_; }

private:
    void accept()
    {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                buffer_[socket] += socket->readAll();
                const QByteArray &request = buffer_[socket];
                if (!request.contains("\r\n\r\n"))
                    return;
                paths_ << QString::fromLatin1(request.split(' ').value(1));
                const bool favicon = paths_.last().endsWith(QLatin1String("favicon.ico"));
                const QByteArray body = favicon ? QByteArray() : page_;
                socket->write((favicon ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                              QByteArray("Content-Type: text/html; charset=utf-8\r\nContent-Length: ") +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
                buffer_.remove(socket);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QTcpServer server_;
    QByteArray page_;
    QHash<QTcpSocket *, QByteArray> buffer_;
    QStringList paths_;
};

class ShellTest : public ProgramFolderFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ProgramFolderFixture::SetUp();
        qunsetenv("PICTORUM_SITE_URL");
    }

    void TearDown() override
    {
        main_.reset();
        ProgramFolderFixture::TearDown();
        qunsetenv("PICTORUM_SITE_URL");
        qunsetenv("PICTORUM_IMAGESHACK_URL");
    }

    void installEnglish()
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(PICTORUM_SOURCE_DIR "/src/resources/lng/English.lng"),
                                folder_ + QStringLiteral("English.lng")));
    }

    TfrmMain &makeMain(const QStringList &switches = {}, ServicesOptions options = {})
    {
        main_.reset();
        auto shell = std::make_unique<RecordingShell>();
        shell_ = shell.get();
        makeDesktopPlatform().shell = std::move(shell);
        makeServices(std::move(options));
        main_ = std::make_unique<TfrmMain>(*services_, QStringList{executable_} + switches);
        return *main_;
    }

    Services &services() { return *services_; }

    template <typename T> T *child(const char *name)
    {
        return main_->findChild<T *>(QString::fromLatin1(name));
    }

    RecordingShell *shell_ = nullptr;
    std::unique_ptr<TfrmMain> main_;
};

} // namespace pictorum::testing
