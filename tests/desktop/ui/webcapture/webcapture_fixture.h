#pragma once
// The website capture dialog built in the test process on the test desktop,
// with its own program folder, the real services (the output stage a fake
// that records what the next tick publishes) and a loopback HTTP server
// that serves the test's pages, each with an optional delay.
#include "output/jpeg_reader.h"
#include "support/fakes.h"
#include "support/program_folder.h"
#include "support/wait.h"
#include "ui/webcapture/untWebScrn.h"
#include "webengine/web_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QLineEdit>
#include <QTableWidget>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>

namespace pictorum::testing {

// Serves GET requests on 127.0.0.1 from a table of paths.
class PageServer {
public:
    struct Page {
        QByteArray contentType;
        QByteArray body;
        int delayMs = 0;
        bool never = false;  // accepts and never answers
        QByteArray status = "200 OK";
    };

    PageServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }

    void html(const QString &path, const QByteArray &body, int delayMs = 0)
    {
        pages_[path] = {"text/html; charset=utf-8", body, delayMs};
    }
    void file(const QString &path, const QByteArray &type, const QByteArray &body, int delayMs = 0)
    {
        pages_[path] = {type, body, delayMs};
    }
    void never(const QString &path) { pages_[path] = {"text/html", {}, 0, true}; }
    // An HTML page of the server's own that comes with an error status.
    void error(const QString &path, const QByteArray &status, const QByteArray &body)
    {
        pages_[path] = {"text/html; charset=utf-8", body, 0, false, status};
    }

    QString url(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()) + path;
    }
    QStringList requested() const { return requested_; }

private:
    void accept()
    {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QString path = QString::fromLatin1(buffer.split(' ').value(1));
        buffer.remove(0, end + 4);
        requested_ << path;
        const auto found = pages_.constFind(path);
        if (found != pages_.constEnd() && found->never)
            return;
        QByteArray reply;
        if (found == pages_.constEnd()) {
            reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        } else {
            reply = "HTTP/1.1 " + found->status + "\r\nContent-Type: " + found->contentType + "\r\nCache-Control: no-store\r\n" +
                    "Content-Length: " + QByteArray::number(found->body.size()) + "\r\n\r\n" + found->body;
        }
        QPointer<QTcpSocket> alive(socket);
        QTimer::singleShot(found == pages_.constEnd() ? 0 : found->delayMs, socket, [alive, reply] {
            if (alive)
                alive->write(reply);
        });
    }

    QTcpServer server_;
    QHash<QString, Page> pages_;
    QHash<QTcpSocket *, QByteArray> buffers_;
    QStringList requested_;
};

class WebCaptureTest : public ProgramFolderFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
        ProgramFolderFixture::SetUp();
        shots_ = folder_ + QStringLiteral("shots/");
        QDir().mkpath(shots_);
    }

    void TearDown() override
    {
        dialog_.reset();
        ProgramFolderFixture::TearDown();
    }

    // The snapshot folder first, the test's lines after it.
    void writeIni(const QByteArray &lines)
    {
        ProgramFolderFixture::writeIni("[Main]\nTempFolder=" + shots_.toUtf8() + "\n" + lines);
    }

    TfrmWebScrn &makeDialog()
    {
        if (!QFile::exists(iniPath()))
            writeIni("");
        dialog_.reset();
        makeDesktopPlatform();
        ServicesOptions options;
        options.output = &output_;
        makeServices(options);
        dialog_ = std::make_unique<TfrmWebScrn>(*services_);
        return *dialog_;
    }

    // Starts a capture of address and waits until it has ended; the file
    // stored, empty when none. saveAs answers the save dialog (empty: cancel).
    QString capture(const QString &address, bool toFile, const QString &saveAs = {}, int timeoutMs = 60000)
    {
        TfrmWebScrn &dialog = *dialog_;
        dialog.show();
        dialog.WebSiteURL->setText(address);
        std::optional<QString> finished;
        const auto connection =
            QObject::connect(&dialog, &TfrmWebScrn::captureFinished, [&](const QString &file) { finished = file; });
        answerSaveDialog(saveAs);
        (toFile ? dialog.btnMakeWebSiteScreenshotFile : dialog.btnMakeWebSiteScreenshot)->click();
        WaitFor([&] { return finished.has_value(); }, std::chrono::milliseconds(timeoutMs));
        QObject::disconnect(connection);
        saveAnswer_.reset();
        EXPECT_TRUE(finished.has_value()) << "the capture of " << address.toStdString() << " did not end";
        keepForLooking(finished.value_or(QString()));
        return finished.value_or(QString());
    }

    // The next time the save dialog shows, it is answered with file (or cancelled).
    void answerSaveDialog(const QString &file)
    {
        saveAnswer_ = std::make_unique<QTimer>();
        saveAnswer_->setInterval(20);
        QObject::connect(saveAnswer_.get(), &QTimer::timeout, [this, file] {
            QFileDialog *save = dialog_->SavePictureDialog;
            if (!save->isVisible())
                return;
            saveDirectory_ = save->directory().absolutePath();
            if (file.isEmpty()) {
                save->reject();
                return;
            }
            // Typed into the name field, as a user would.
            if (auto *name = save->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(file);
            static_cast<QDialog *>(save)->accept();
        });
        saveAnswer_->start();
    }

    // Copies of the pictures, for a person to look at, when
    // PICTORUM_LOOK_FOLDER names a folder.
    void keepForLooking(const QString &file) const
    {
        const QString look = qEnvironmentVariable("PICTORUM_LOOK_FOLDER");
        if (look.isEmpty() || file.isEmpty())
            return;
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        const QImage image = Decode(file);
        if (!image.isNull())
            image.save(look + QLatin1Char('/') + name + QLatin1Char('-') + QFileInfo(file).baseName() + ".png");
    }

    static QImage Decode(const QString &file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        if (bytes.isEmpty())
            return {};
        return test::DecodeJpeg(bytes).image;
    }

    // Colours within the JPEG's error of each other.
    static bool Near(QRgb a, QRgb b, int tolerance = 24)
    {
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    }

    QStringList logEvents() const
    {
        QStringList events;
        for (int row = 0; row < dialog_->Log->rowCount(); ++row)
            events << dialog_->Log->item(row, 1)->text();
        return events;
    }

    QString shots_;
    Log calls_;
    FakeOutput output_{calls_};
    std::unique_ptr<TfrmWebScrn> dialog_;
    std::unique_ptr<QTimer> saveAnswer_;
    QString saveDirectory_;
    PageServer server_;
};

} // namespace pictorum::testing
