// Program entry: update hand-over, single-instance check, then the windows
// in their fixed order behind the splash window.
#include "core/program_info.h"
#include "app/error_handler.h"
#include "app/startup.h"
#include "app/untAbout.h"
#include "app/untLoader.h"
#include "app/services.h"
#include "core/install_layout.h"
#include "app/untMain.h"
#include "platform/platform.h"
#include "selection/untAppSelector.h"
#include "selection/untRangeSelector.h"
#include "settings/settings_file.h"
#include "settings/untSettings.h"
#include "update/untUpdate.h"
#include "core/texts.h"
#include "webcapture/untWebScrn.h"
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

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

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments = ArgumentsOf(argc, argv);
    const QString executable = RunningExecutablePath(arguments.value(0));
    const QString programFolder = ProgramFolderOf(executable);

    const UpdateSwitch update = ParseUpdateSwitch(arguments);
    if (update.kind == UpdateSwitch::Start)
        return RunHandOver(argc, argv, executable, update.name);
    if (update.kind == UpdateSwitch::Clean)
        CleanUpAfterUpdate(programFolder, update.name);

    // Taken before the application object exists; held until the loop has ended.
    const auto lock = createInstanceLock();
    const bool firstCopy = lock->tryAcquire(QString::fromLatin1(kInstanceLockName));

    // Without a desktop Qt needs no display either.
    if (nullPlatformChosen() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PictorumApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pictorum"));
    if (!firstCopy) {
        QMessageBox box(QMessageBox::NoIcon, SecondCopyCaption(), SecondCopyText(),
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
    TfrmMain frmMain(services, arguments);
    TfrmLoader frmLoader(frmMain.windowTitle());
    frmLoader.show();
    QApplication::processEvents();
    TfrmSettings frmSettings(services, &frmLoader, frmMain.skinMenu());
    TfrmAbout frmAbout(services, &frmLoader);
    TfrmWebScrn frmWebScrn(services);
    TfrmRangeSelector frmRangeSelector(services);
    TfrmAppSelector frmAppSelector(services);
    frmSettings.setSelectors({&frmRangeSelector, &frmAppSelector});
    TfrmUpdate frmUpdate(services, &frmLoader);
    frmMain.setDialogs({&frmSettings, &frmWebScrn, &frmUpdate, &frmAbout});
    // Texts the settings window takes from interface texts follow the language.
    frmMain.setLanguageChangedHook([&frmSettings] { frmSettings.FormCreate(); });
    frmLoader.hide();

    frmMain.show();
    const int code = QApplication::exec();
    lock->release();
    return code;
}
