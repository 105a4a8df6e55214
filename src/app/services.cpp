#include "app/services.h"

#include "core/program_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include "platform/shell.h"
#include "video/qt_video_backend.h"

namespace pictorum {

namespace {

QList<QIcon> trayFrames()
{
    QList<QIcon> frames;
    for (int i = 0; i < 4; ++i)
        frames << QIcon(QStringLiteral(":/images/tray%1.png").arg(i));
    return frames;
}

Platform &complete(Platform &platform)
{
    if (!platform.screen || !platform.keyboard || !platform.clipboard || !platform.shell
        || !platform.autostart || !platform.secrets)
        throw std::logic_error("The services need every part of the platform");
    return platform;
}

// The settings file of the layout; an installed program makes its folder.
QString settingsFileIn(const InstallLayout &layout)
{
    if (layout.installed) {
        const QString folder = QFileInfo(layout.settingsFile).absolutePath();
        if (!QDir().mkpath(folder))
            std::fprintf(stderr, "pictorum: cannot create the settings folder %s; "
                                 "settings will not be kept\n",
                         qPrintable(folder));
    }
    return layout.settingsFile;
}

std::unique_ptr<IVideoBackend> videoBackendOf(const ServicesOptions &options)
{
    if (options.videoBackend)
        return options.videoBackend();
    return std::make_unique<QtVideoBackend>();
}

} // namespace

// Resources of a static library must be pulled in by name, outside any namespace.
} // namespace pictorum
static void initPictorumResources()
{
    Q_INIT_RESOURCE(pictorum);
}
namespace pictorum {

Services::Services(Platform &platform_, const QString &executable_, ServicesOptions options)
    : platform(complete(platform_)),
      executable(executable_),
      layout(InstallLayoutOf(executable_)),
      programFolder(layout.programFolder),
      settings(settingsFileIn(layout), layout.snapshotFolder, platform.secrets.get()),
      languages(&settings),
      skins(settings),
      namer([this] { return settings.read(keys::MainTempFolder); },
            layout.installed ? layout.snapshotFolder : QString()),
      grabber(*platform.screen),
      videoDevices(settings, video, videoBackendOf(options)),
      tray((initPictorumResources(), trayFrames())),
      publisher(settings, platform.clipboard.get(), &tray),
      loop(TriggerLoopDeps{settings, *platform.keyboard, *platform.clipboard, tray, grabber, windows,
                           video, encoder, namer, options.output ? *options.output : publisher}),
      updates(*platform.shell, [this] { return updateCheckConfig(); }),
      webServer(WebServerDeps{settings, grabber, windows, video, tray})
{
    tray.setToolTip(QStringLiteral("Pictorum"));
}

Services::~Services()
{
    // No connection thread may grab or read settings once the rest goes.
    webServer.stop();
}

void Services::RefreshWindowList()
{
    windows.Rebuild(*platform.screen);
}

UpdateCheckConfig Services::updateCheckConfig()
{
    UpdateCheckConfig config = UpdateCheckConfig::forProgram(executable);
    config.lastHandedOver = settings.read(keys::UpdatesLastHandOver);
    config.rememberHandOver = [this](const QString &version) {
        try {
            settings.write(keys::UpdatesLastHandOver, version);
        } catch (const SettingsWriteError &) {
            // The copy a hand-over starts does not check at its start either.
        }
    };
    return config;
}

QString Services::ProgramVersion() const
{
    return pictorum::ProgramVersion();
}

void Services::OpenWithShell(const QString &address)
{
    pictorum::OpenWithShell(*platform.shell, address, {}, programFolder);
}

void Services::shutDown()
{
    tray.setVisible(false);
    loop.shutDown();
    QCoreApplication::exit(0);
}

} // namespace pictorum
