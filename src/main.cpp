// Program entry: update hand-over, single-instance check, then the windows
// in their fixed order behind the splash window.
#include "core/program_info.h"
#include "app/error_handler.h"
#include "app/startup.h"
#include "app/services.h"
#include "core/install_layout.h"
#include "app/command_line.h"
#include "app/trigger_channel.h"
#include "platform/platform.h"
#include "platform/platform_choice.h"
#include "ui/main/untMain.h"
#include "ui/program_windows.h"
#include "settings/settings_file.h"
#include "core/texts.h"
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <optional>

using namespace pictorum;

namespace {

QStringList ArgumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

int RunHandOver(int argc, char **argv, const QString &executable, const QString &name)
{
    const auto shell = createShell();
    const auto lock = createInstanceLock();
    try {
        FinishUpdate({executable, name, *shell, *lock});
        return ExitNormal;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "pictorum: update failed: %s\n", error.what());
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            QApplication app(argc, argv);
            QMessageBox::critical(nullptr, QStringLiteral("Pictorum"),
                                  QString::fromLocal8Bit(error.what()));
        }
        return ExitHandOverFailed;
    }
}

// "--grab": hands the request to the running copy and ends; needs no
// display and takes no lock, so a compositor's key binding or a script
// can run it as it is.
int RunGrabRequest(const GrabCommand &command)
{
    const GrabDelivery delivery =
        SendGrabRequest(instanceChannelPaths(QString::fromLatin1(kInstanceLockName)), command, stdout);
    if (!delivery.error.isEmpty())
        std::fprintf(stderr, "pictorum: --grab: %s\n", delivery.error.toUtf8().constData());
    return delivery.exitCode;
}

// "--help", "--version" and a wrong command line: answered before any
// display, lock or window is touched.
std::optional<int> AnswerCommandLine(const CommandLine &commandLine)
{
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::fputs(HelpText().toUtf8().constData(), stdout);
        return ExitNormal;
    case CommandLine::Action::Version:
        std::printf("Pictorum %s\n", ProgramVersion().toUtf8().constData());
        return ExitNormal;
    case CommandLine::Action::Usage:
        std::fprintf(stderr, "pictorum: %s\n%s\n", commandLine.error.toUtf8().constData(),
                     UsageLine().toUtf8().constData());
        return ExitUsage;
    case CommandLine::Action::Grab:
        return RunGrabRequest(commandLine.grab);
    case CommandLine::Action::Start:
        break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments = ArgumentsOf(argc, argv);
    const QString executable = RunningExecutablePath(arguments.value(0));
    const QString programFolder = ProgramFolderOf(executable);

    const UpdateSwitch update = ParseUpdateSwitch(arguments);
    if (update.kind == UpdateSwitch::Start)
        return RunHandOver(argc, argv, executable, update.name);
    if (const std::optional<int> answered = AnswerCommandLine(ParseCommandLine(arguments)))
        return *answered;
    if (update.kind == UpdateSwitch::Clean)
        CleanUpAfterUpdate(programFolder, update.name);

    // Taken before the application object exists; held until the loop has ended.
    const auto lock = createInstanceLock();
    const bool firstCopy = lock->tryAcquire(QString::fromLatin1(kInstanceLockName));
    // The --grab door is made at once: a request sent while the windows are
    // made waits in its queue.
    RequestSocket requestSocket;
    if (firstCopy)
        requestSocket = RequestSocket::bind(instanceChannelPath(QString::fromLatin1(kInstanceLockName)));

    // Without a desktop Qt needs no display either.
    if (nullPlatformChosen() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else if (waylandPlatformChosen() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "wayland");
    PictorumApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pictorum"));
    if (!firstCopy) {
        QMessageBox box(QMessageBox::Critical, SecondCopyCaption(), SecondCopyText(),
                        QMessageBox::Ok);
        box.exec();
        return ExitAlreadyRunning;
    }

    // Only one copy writes the settings file: what a killed run left is stale.
    RemoveStaleSettingsTemporaries(InstallLayoutOf(executable).settingsFile);

    Platform platform = createPlatform();
    arguments[0] = executable;
    Services services(platform, executable);
    app.errors().setReporter([&services](const QString &message) {
        services.tray.showBalloon(TextConstant("TEXT_TI_ERROR_TITLE"), message, BalloonIcon::Error);
    });
    // Screens that lack a feature or fail to grab say so in the tray.
    platform.screen->setNoticeHandler([&services](const QString &message) {
        QMetaObject::invokeMethod(&services, [&services, message] {
            services.tray.showBalloon(TextConstant("TEXT_TI_ERROR_TITLE"), message, BalloonIcon::Error);
        }, Qt::QueuedConnection);
    });
    // The copy a hand-over started does not check for updates at this start.
    services.updates.setStartedByHandOver(update.kind == UpdateSwitch::Clean);
    ProgramWindows windows(services, arguments);
    // Desktops without global key access bind "pictorum --grab ..." instead.
    GrabWaits grabWaits(services.loop, services.publisher);
    if (!requestSocket.listener.isOpen())
        std::fprintf(stderr, "pictorum: --grab requests cannot be taken: %s\n",
                     requestSocket.error.toUtf8().constData());
    TriggerChannel triggerChannel(std::move(requestSocket),
                                  [&services, &grabWaits](const GrabCommand &command, TriggerChannel::Answer answer) {
                                      if (answer)
                                          grabWaits.request(command.trigger, std::move(answer));
                                      else
                                          services.loop.requestTrigger(command.trigger);
                                  });

    windows.main().show();
    const int code = QApplication::exec();
    platform.screen->setNoticeHandler({});
    lock->release();
    return code;
}
