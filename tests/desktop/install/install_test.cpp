// The program installed into a staging folder (DESTDIR) as a package would
// lay it out: the files in their places, the desktop entry and the AppStream
// data valid, and the installed program keeping its settings in the user's
// folder instead of beside the executable.
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>

namespace pictorum {
namespace {

using namespace std::chrono_literals;
using testing::HasEnded;
using testing::WaitFor;

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ToolRun {
    int exitCode = -1;
    QByteArray output;
};

ToolRun RunTool(const QString &program, const QStringList &arguments,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (!tool.waitForFinished(240000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return {};
    }
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAll()};
}

// One staged installation for every test of the program.
class InstalledProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        stage_ = new QTemporaryDir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), stage_->path());
        install_ = RunTool(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(PICTORUM_BUILD_TREE)},
                       environment);
    }
    static void TearDownTestSuite()
    {
        delete stage_;
        stage_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ(install_.exitCode, 0) << install_.output.toStdString();
    }

    static QString prefixed(const QString &path)
    {
        return stage_->path() + QStringLiteral(PICTORUM_INSTALL_PREFIX_FOR_TESTS "/") + path;
    }

    static inline QTemporaryDir *stage_ = nullptr;
    static inline ToolRun install_;
};

TEST_F(InstalledProgram, EveryFileLandsInItsPlace)
{
    for (const char *path : {"bin/pictorum", "lib/pictorum/pictorum_web.so", "lib/pictorum/pictorum-web",
                             "share/pictorum/English.lng",
                             "share/applications/org.pictorum.Pictorum.desktop",
                             "share/metainfo/org.pictorum.Pictorum.metainfo.xml",
                             "share/icons/hicolor/scalable/apps/pictorum.svg",
                             "share/icons/hicolor/48x48/apps/pictorum.png",
                             "share/icons/hicolor/256x256/apps/pictorum.png",
                             "share/man/man1/pictorum.1", "share/bash-completion/completions/pictorum",
                             "share/zsh/vendor-completions/_pictorum"})
        EXPECT_TRUE(QFileInfo::exists(prefixed(QString::fromLatin1(path)))) << path;
    EXPECT_TRUE(QFileInfo(prefixed(QStringLiteral("bin/pictorum"))).isExecutable());
    EXPECT_TRUE(QFileInfo(prefixed(QStringLiteral("lib/pictorum/pictorum-web"))).isExecutable());
}

TEST_F(InstalledProgram, DesktopEntryAndAppStreamDataValidate)
{
    const ToolRun entry = RunTool(QStringLiteral("desktop-file-validate"),
                              {prefixed(QStringLiteral("share/applications/org.pictorum.Pictorum.desktop"))});
    EXPECT_EQ(entry.exitCode, 0) << entry.output.toStdString();
    EXPECT_FALSE(entry.output.contains("error")) << entry.output.toStdString();
    const ToolRun metainfo = RunTool(QStringLiteral("appstreamcli"),
                                 {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                  prefixed(QStringLiteral("share/metainfo/org.pictorum.Pictorum.metainfo.xml"))});
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.output.toStdString();
    const QByteArray desktop = ReadAll(prefixed(QStringLiteral("share/applications/org.pictorum.Pictorum.desktop")));
    EXPECT_TRUE(desktop.contains("\nExec=pictorum\n"));
    EXPECT_TRUE(desktop.contains("\nName=Pictorum\n"));
}

TEST_F(InstalledProgram, BashAndZshCompleteTheSwitchesAndEveryCaptureName)
{
    // The names the program itself gives (its --help), as the table has them.
    const QString program = prefixed(QStringLiteral("bin/pictorum"));
    const ToolRun help = RunTool(program, {QStringLiteral("--help")});
    ASSERT_EQ(help.exitCode, 0);
    const qsizetype at = help.output.indexOf("NAME is one of: ");
    ASSERT_GE(at, 0);
    const QByteArray line = help.output.mid(at + 16, help.output.indexOf('\n', at) - at - 16);
    const QByteArray names = QByteArray(line).replace(",", "");
    ASSERT_TRUE(names.contains("desktop") && names.contains("clipboard")) << names.toStdString();

    struct Case {
        const char *shell;
        QString script;
        QByteArray expected;
    };
    const QString bash = prefixed(QStringLiteral("share/bash-completion/completions/pictorum"));
    const QString zsh = prefixed(QStringLiteral("share/zsh/vendor-completions/_pictorum"));
    const Case cases[] = {
        {"bash",
         QStringLiteral("source '%1'; COMP_WORDS=('%2' --grab ''); COMP_CWORD=2; _pictorum; echo \"${COMPREPLY[*]}\"")
             .arg(bash, program),
         names},
        {"bash", QStringLiteral("source '%1'; COMP_WORDS=('%2' --gr); COMP_CWORD=1; _pictorum; echo \"${COMPREPLY[*]}\"")
                     .arg(bash, program),
         "--grab"},
        // zsh's completion system itself needs a terminal: its parts stand in.
        {"zsh",
         QStringLiteral("_arguments() { :; }; _call_program() { shift; \"$@\"; };"
                        " _wanted() { shift 3; \"$@\"; }; compadd() { print -r -- ${(P)2}; };"
                        " source '%1'; words=('%2' --grab ''); _pictorum_captures")
             .arg(zsh, program),
         names},
    };
    for (const Case &c : cases) {
        const ToolRun run = RunTool(QString::fromLatin1(c.shell), {QStringLiteral("-c"), c.script});
        EXPECT_EQ(run.exitCode, 0) << c.shell << ": " << run.output.toStdString();
        EXPECT_EQ(run.output.trimmed(), c.expected) << c.shell;
    }
    const ToolRun syntax = RunTool(QStringLiteral("zsh"), {QStringLiteral("-n"), zsh});
    EXPECT_EQ(syntax.exitCode, 0) << syntax.output.toStdString();
}

class InstalledRun {
public:
    InstalledRun(const QString &executable, const QString &home, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        environment.remove(QStringLiteral("PICTORUM_SITE_URL"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(executable, arguments);
        started_ = process_.waitForStarted(10000);
    }
    ~InstalledRun()
    {
        const qint64 pid = process_.processId();
        if (pid > 0 && process_.state() == QProcess::Running)
            ::kill(pid_t(pid), SIGTERM);
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool started() const { return started_; }
    QProcess &process() { return process_; }

private:
    QProcess process_;
    bool started_ = false;
};

TEST_F(InstalledProgram, KeepsItsSettingsInTheUsersFolder)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString shots = home.path() + QStringLiteral("/shots/");
    ASSERT_TRUE(QDir().mkpath(shots));
    const QString executable = prefixed(QStringLiteral("bin/pictorum"));
    InstalledRun run(executable, home.path(), {QStringLiteral("-h"), QStringLiteral("-p"), shots});
    ASSERT_TRUE(run.started());

    const QString userIni = home.path() + QStringLiteral("/config/pictorum/pictorum.ini");
    EXPECT_TRUE(WaitFor([&] { return ReadAll(userIni).contains(shots.toUtf8()); }))
        << ReadAll(userIni).toStdString();
    EXPECT_FALSE(QFileInfo::exists(executable + QStringLiteral(".ini")));
    EXPECT_EQ(run.process().state(), QProcess::Running);
}

TEST_F(InstalledProgram, SettingsFolderThatCannotBeMadeIsSaidOnStderr)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The configuration folder is a file: nothing can be made below it.
    QFile blocker(home.path() + QStringLiteral("/config"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    InstalledRun run(prefixed(QStringLiteral("bin/pictorum")), home.path(), {QStringLiteral("-h")});
    ASSERT_TRUE(run.started());
    QByteArray errors;
    EXPECT_TRUE(WaitFor([&] {
        run.process().waitForReadyRead(50);
        errors += run.process().readAllStandardError();
        return errors.contains("cannot create the settings folder");
    })) << errors.toStdString();
    EXPECT_FALSE(HasEnded(run.process(), 1s)) << "the program ended";
}

} // namespace
} // namespace pictorum
