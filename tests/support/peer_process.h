#pragma once
// A loopback peer (a Python script of tests/peers) run as a child process for
// one test: started on a free port, waited for until it listens (bounded),
// ended by its PID.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <signal.h>
#include <sys/types.h>

namespace pictorum::test {

class PeerProcess {
public:
    // script: file name under tests/peers. Fails the test (and leaves
    // port() at 0) when the peer does not listen within a few seconds.
    PeerProcess(const QString &script, const QStringList &args)
    {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments(QStringList{QStringLiteral(PICTORUM_TESTS_DIR "/peers/") + script}
                              + args);
        // Its messages go straight to the test's own stderr: a pipe nobody
        // reads while the test waits fills up and stops the peer mid-reply.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(5000)) {
            ADD_FAILURE() << "peer " << script.toStdString() << " did not start";
            return;
        }
        QByteArray out;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(200);
            out += process_.readAllStandardOutput();
            const qsizetype at = out.indexOf("LISTENING ");
            const qsizetype eol = at < 0 ? -1 : out.indexOf('\n', at);
            if (eol > 0) {
                port_ = out.mid(at + 10, eol - at - 10).trimmed().toInt();
                return;
            }
        }
        ADD_FAILURE() << "peer " << script.toStdString() << " did not listen (its reason above)";
    }
    ~PeerProcess() { stop(); }
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    int port() const { return port_; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    void stop()
    {
        const qint64 pid = process_.processId();
        if (pid > 0 && process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(pid), SIGKILL);
            process_.waitForFinished(5000);
        }
    }

private:
    QProcess process_;
    int port_ = 0;
};

// A port on loopback that nobody listens on (bound once, then released).
int ClosedLoopbackPort();

// The requests an HTTP peer recorded, in arrival order.
QList<QJsonObject> RecordedRequests(const QString &recordDir);

} // namespace pictorum::test
