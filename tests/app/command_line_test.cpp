// The command line: what is answered before anything else, and the main
// window's "-p" / "-h" walk.
#include "app/command_line.h"
#include "app/startup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pictorum {
namespace {

struct WalkCase {
    const char *name;
    QStringList arguments;  // without argument 0
    std::optional<QString> tempFolder;
    bool startHidden;
};

class CommandLineWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(CommandLineWalk, StoresFolderAndHiddenFlagAsWalked)
{
    const WalkCase &c = GetParam();
    const MainCommandLine result =
        ParseMainCommandLine(QStringList{QStringLiteral("/opt/pictorum/pictorum")} + c.arguments);
    EXPECT_EQ(result.tempFolder, c.tempFolder);
    EXPECT_EQ(result.startHidden, c.startHidden);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineWalk,
    ::testing::Values(
        WalkCase{"Nothing", {}, std::nullopt, false},
        WalkCase{"FolderThenHidden", {"-p", "/srv/snaps/", "-h"}, QStringLiteral("/srv/snaps/"), true},
        WalkCase{"HiddenThenFolder", {"-h", "-p", "X"}, QStringLiteral("X"), true},
        WalkCase{"FolderSwitchLastStoresEmpty", {"-p"}, QString(), false},
        WalkCase{"FolderNamedLikeHiddenSwitchAlsoHides", {"-p", "-h"}, QStringLiteral("-h"), true},
        WalkCase{"LastFolderWins", {"-p", "A", "-p", "B"}, QStringLiteral("B"), false},
        WalkCase{"OtherLetterCaseIsIgnored", {"-P", "A", "-H"}, std::nullopt, false},
        WalkCase{"UnknownArgumentsAreSkipped", {"x", "-h", "y"}, std::nullopt, true}),
    [](const ::testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

TEST(CommandLineWalkTest, ArgumentZeroAloneThatLooksLikeASwitchIsIgnored)
{
    const MainCommandLine result = ParseMainCommandLine({QStringLiteral("-h")});
    EXPECT_FALSE(result.startHidden);
    EXPECT_FALSE(result.tempFolder);
}

using Action = CommandLine::Action;

struct ParseCase {
    const char *name;
    QStringList arguments; // without argument 0
    Action action;
    const char *error = ""; // a part of the error line
    std::optional<Capture> grab = std::nullopt;
    bool wait = false;
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, DecidesFromTheLeft)
{
    const ParseCase &c = GetParam();
    const CommandLine line = ParseCommandLine(QStringList{QStringLiteral("/opt/pictorum/pictorum")} + c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_TRUE(line.error.contains(QString::fromUtf8(c.error))) << line.error.toStdString();
    if (c.action == Action::Usage) {
        EXPECT_FALSE(line.error.isEmpty());
    }
    if (c.action == Action::Grab) {
        EXPECT_EQ(line.grab.trigger.capture, c.grab);
        EXPECT_EQ(line.grab.wait, c.wait);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineParse,
    ::testing::Values(
        ParseCase{"Nothing", {}, Action::Start},
        ParseCase{"TheDesignsSwitches", {"-h", "-p", "/srv/snaps"}, Action::Start},
        ParseCase{"FolderSwitchLast", {"-p"}, Action::Start},
        ParseCase{"AFolderThatLooksLikeASwitch", {"-p", "--odd"}, Action::Start},
        ParseCase{"OtherWordsAreSkipped", {"x", "-h", "/UPDATESTART"}, Action::Start},
        ParseCase{"AfterTheHandOver", {"/updateclean", "pictorum.upd.exe", "-h"}, Action::Start},
        ParseCase{"Help", {"--help"}, Action::Help},
        ParseCase{"HelpBeforeAFault", {"-h", "--help", "--bogus"}, Action::Help},
        ParseCase{"Version", {"--version"}, Action::Version},
        ParseCase{"UnknownSwitch", {"--bogus"}, Action::Usage, "\"--bogus\""},
        ParseCase{"FaultBeforeHelp", {"-x", "--help"}, Action::Usage, "\"-x\""},
        ParseCase{"HelpOfOtherPrograms", {"-?"}, Action::Usage, "\"-?\""},
        ParseCase{"OtherLetterCase", {"-H"}, Action::Usage, "\"-H\""},
        ParseCase{"ALoneDash", {"-"}, Action::Usage, "\"-\""},
        ParseCase{"GrabDesktop", {"--grab", "desktop"}, Action::Grab, "", Capture::Desktop},
        ParseCase{"GrabWindowAndWait", {"--grab", "window", "--wait"}, Action::Grab, "", Capture::SelectedWindow, true},
        ParseCase{"WaitFirst", {"--wait", "--grab", "activewindow"}, Action::Grab, "", Capture::ActiveWindow, true},
        ParseCase{"GrabClipboard", {"--grab", "clipboard"}, Action::Grab, "", std::nullopt},
        ParseCase{"GrabDevice", {"--grab", "device"}, Action::Grab, "", Capture::Device},
        ParseCase{"GrabWithoutAName", {"--grab"}, Action::Usage, "desktop"},
        ParseCase{"GrabOfAnUnknownName", {"--grab", "Desktop"}, Action::Usage, "(not \"Desktop\")"},
        ParseCase{"GrabTwice", {"--grab", "desktop", "--grab", "range"}, Action::Usage, "once"},
        ParseCase{"WaitAlone", {"--wait"}, Action::Usage, "--grab"},
        ParseCase{"GrabWithTheStartsSwitches", {"-h", "--grab", "desktop"}, Action::Usage, "-h"}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

TEST(CommandLineParseTest, EveryCaptureOfTheTableCanBeAskedForByName)
{
    // The error and the help name them all.
    const CommandLine wrong = ParseCommandLine({QStringLiteral("pictorum"), QStringLiteral("--grab"), QStringLiteral("x")});
    for (const CaptureTrigger &trigger : captureTriggers()) {
        SCOPED_TRACE(trigger.request);
        const QString name = QString::fromLatin1(trigger.request);
        const CommandLine line = ParseCommandLine({QStringLiteral("pictorum"), QStringLiteral("--grab"), name});
        ASSERT_EQ(line.action, CommandLine::Action::Grab);
        EXPECT_EQ(line.grab.trigger.capture, trigger.capture);
        EXPECT_TRUE(wrong.error.contains(name));
        EXPECT_TRUE(HelpText().contains(name));
    }
    EXPECT_TRUE(HelpText().contains(QStringLiteral("clipboard")));
}

TEST(GrabCommandLineTest, ARequestTravelsAsOneLineAndBack)
{
    for (const QString &name : requestNames()) {
        for (bool wait : {false, true}) {
            const GrabCommand command{*requestNamed(name), wait};
            const QByteArray line = GrabCommandLine(command);
            EXPECT_EQ(line, "grab " + name.toLatin1() + (wait ? " wait\n" : "\n"));
            EXPECT_EQ(ParseGrabCommand(line), command) << line.toStdString();
        }
    }
    for (const char *line : {"grab desktop", "grab window extra\n", "GRAB DESKTOP\n", "grab \n", "grab wait\n",
                             "grab desktop  wait\n", "grab desktop wait wait\n", "grab desk top\n"})
        EXPECT_FALSE(ParseGrabCommand(QByteArray(line))) << line;
}

TEST(CommandLineParseTest, TheManualListsEverySwitchEveryCaptureAndEveryExitCode)
{
    QFile file(QStringLiteral(PICTORUM_SOURCE_DIR "/packaging/pictorum.1"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(file.readAll());
    QStringList switches;
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("(?<![\\w-])--?[a-z]+")).globalMatch(HelpText()))
        switches << m.captured();
    switches.removeDuplicates();
    ASSERT_GE(switches.size(), 6) << switches.join(' ').toStdString();
    for (const QString &option : switches)
        EXPECT_TRUE(manual.contains(QString(option).replace(QLatin1Char('-'), QStringLiteral("\\-")))) << option.toStdString();
    for (const QString &name : requestNames())
        EXPECT_TRUE(manual.contains(QStringLiteral(".B ") + name) || manual.contains(QStringLiteral(".BR ") + name))
            << name.toStdString();
    for (int code : {ExitNormal, ExitHandOverFailed, ExitUsage, ExitGrabNotDelivered, ExitGrabFailed, ExitStoreFailed,
                     ExitUploadFailed, ExitAlreadyRunning})
        EXPECT_TRUE(manual.contains(QStringLiteral(".TP\n.B %1\n").arg(code))) << code;
}

TEST(CommandLineProgramTest, HelpVersionAndAWrongSwitchAreAnsweredBeforeAnyDisplayOrLock)
{
    struct Case {
        QStringList arguments;
        int code;
        const char *out; // a part of standard output
        const char *err; // a part of standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: pictorum", ""},
        {{"-h", "--help"}, 0, "--grab NAME", ""},
        {{"--version"}, 0, "Pictorum ", ""},
        {{"--bogus"}, 2, "", "unknown switch \"--bogus\"\nusage: pictorum "},
        {{"-p", "/tmp", "-x"}, 2, "", "\"-x\""},
        {{"--grab", "nothing"}, 2, "", "--grab needs one of: "},
    };
    // A display that is not there: touching it would end the program
    // otherwise. The session folder shows whether a lock was taken.
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":1999"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess run;
        run.setProcessEnvironment(environment);
        run.start(QStringLiteral(PICTORUM_BINARY), c.arguments);
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), c.code);
        const QByteArray out = run.readAllStandardOutput(), err = run.readAllStandardError();
        EXPECT_TRUE(out.contains(c.out)) << out.toStdString();
        EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
        if (c.code == 0)
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    }
    EXPECT_TRUE(QDir(runtime.path()).isEmpty()) << "no lock and no socket";
}

} // namespace
} // namespace pictorum
