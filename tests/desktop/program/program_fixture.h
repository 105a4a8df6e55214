#pragma once
// The real program run from a program folder of its own on the test
// desktop, driven from outside as a user would: keys through XTEST, images
// through xclip, files in its snapshot folder. Everything started here is
// ended by its PID.
#include "output/jpeg_reader.h"
#include "desktop/x11/desktop_programs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <optional>

namespace pictorum::testing {

inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a short helper command (xdotool, xclip) and returns its output.
inline std::optional<QByteArray> RunTool(const QString &program, const QStringList &arguments,
                                         int timeoutMs = 10000)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(2000);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

inline void Keys(const QString &combination) { RunTool("xdotool", {"key", combination}); }

class ProgramRun {
public:
    ProgramRun()
    {
        folder_ = QFileInfo(dir_.path()).canonicalFilePath() + '/';
        shots_ = folder_ + "shots/";
        QDir().mkpath(shots_);
        const QString binary = folder_ + "pictorum";
        QFile::copy(QStringLiteral(PICTORUM_BINARY), binary);
        QFile::setPermissions(binary, QFile::permissions(QStringLiteral(PICTORUM_BINARY)));
        // No banner site and no image hosts unless a test names its peers.
        environment_ = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"PICTORUM_SITE_URL", "PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL",
                                 "PICTORUM_UPDATE_URL"})
            environment_.insert(name, QString());
        environment_.insert("XDG_DATA_HOME", folder_ + "data");
        environment_.insert("XDG_CONFIG_HOME", folder_ + "config");
    }
    ~ProgramRun() { stop(); }
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    const QString &folder() const { return folder_; }
    const QString &shots() const { return shots_; }
    QString iniPath() const { return folder_ + "pictorum.ini"; }
    QString shot(int n) const { return shots_ + QString::number(n) + ".jpg"; }
    void setEnvironment(const QString &name, const QString &value) { environment_.insert(name, value); }

    // The INI as the user left it; the snapshot folder and quiet services
    // come first, the test's own lines after them.
    void writeIni(const QString &lines)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[Main]\nTempFolder=%1\nClearClipboardOnLoad=0\n"
                               "[Updates]\nAuto=0\n%2\n")
                    .arg(shots_, lines)
                    .toUtf8());
    }

    // Starts the program and waits until its main window is on screen (the
    // keyboard watch is running by then).
    void start(const QStringList &arguments = {})
    {
        process_.setProgram(folder_ + "pictorum");
        process_.setArguments(arguments);
        process_.setProcessEnvironment(environment_);
        if (captureErrors_) {
            process_.setProcessChannelMode(QProcess::SeparateChannels);
            process_.setStandardOutputFile(QProcess::nullDevice());
        } else {
            process_.setProcessChannelMode(QProcess::ForwardedChannels);
        }
        process_.start();
        ASSERT_TRUE(process_.waitForStarted(10000));
        ASSERT_TRUE(WaitFor([&] { return mainWindowShown(); }, 30s)) << "no main window";
    }

    bool mainWindowShown()
    {
        const auto found = RunTool("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                               QString::number(process_.processId()), "--name",
                                               // The main window, not the splash ("... - загрузка...").
                                               "^Pictorum \\([0-9.]+beta\\)$"},
                                   5000);
        return found && !found->trimmed().isEmpty();
    }

    bool running() const { return process_.state() == QProcess::Running; }

    // Keeps what the program writes on standard error (for errors()) from
    // the next start on.
    void captureErrors() { captureErrors_ = true; }
    QByteArray errors()
    {
        errors_ += process_.readAllStandardError();
        return errors_;
    }

    // Ends the program as a crash or the OOM killer would: no clean-up at all.
    void kill()
    {
        const qint64 pid = process_.processId();
        if (pid > 0 && process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(pid), SIGKILL);
            process_.waitForFinished(5000);
        }
        if (captureErrors_)
            errors();
    }
    qint64 pid() const { return process_.processId(); }

    void stop()
    {
        const qint64 pid = process_.processId();
        if (pid > 0 && process_.state() != QProcess::NotRunning) {
            ::kill(pid_t(pid), SIGTERM);
            if (!process_.waitForFinished(5000)) {
                ::kill(pid_t(pid), SIGKILL);
                process_.waitForFinished(5000);
            }
        }
        if (captureErrors_)
            errors();
    }

    QStringList snapshotFiles() const
    {
        return QDir(shots_).entryList(QDir::Files, QDir::Name);
    }

    // The first tick comes five seconds after the start; a tap before it is
    // latched and fires then.
    bool waitForShot(int n, std::chrono::milliseconds timeout = 12s) const
    {
        return WaitFor([&] { return QFileInfo(shot(n)).size() > 0; }, timeout);
    }

    // Lets a few ticks pass (200 ms apart) so that nothing pending is missed.
    static void letTicksPass() { QThread::msleep(1200); }

    test::DecodedJpeg decodeShot(int n) const
    {
        // The file is written in one go; wait until it stops growing.
        QByteArray bytes;
        WaitFor([&] {
            const QByteArray now = ReadBytes(shot(n));
            const bool settled = !now.isEmpty() && now == bytes;
            bytes = now;
            return settled;
        }, 5s);
        return test::DecodeJpeg(bytes);
    }

private:
    QTemporaryDir dir_;
    QString folder_;
    QString shots_;
    QProcessEnvironment environment_;
    QProcess process_;
    bool captureErrors_ = false;
    QByteArray errors_;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop";
    }
    ProgramRun program_;
};

} // namespace pictorum::testing
