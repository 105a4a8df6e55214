#pragma once
// Everything of the program that is not a window, built before the first
// window: the settings store, the languages, the skins, the encoder, the namer, the
// grabber, the window list, the video device, the tray, the publisher, the
// trigger loop, the update check and the image web server. Each window
// receives it explicitly and calls into it; no window reaches another
// window's objects.
#include "app/languages.h"
#include "app/skins.h"
#include "app/tray_icon.h"
#include "capture/grabbing.h"
#include "capture/trigger_loop.h"
#include "core/install_layout.h"
#include "output/publisher.h"
#include "output/snapshot_files.h"
#include "platform/platform.h"
#include "selection/window_list.h"
#include "settings/settings_store.h"
#include "update/update_checker.h"
#include "video/switchable_video_device.h"
#include "video/video_device_controller.h"
#include "webserver/web_server.h"

#include <QObject>
#include <functional>
#include <memory>

namespace pictorum {

struct ServicesOptions {
    // Where the trigger loop hands its snapshots; the publisher when null.
    IOutputStage *output = nullptr;
    // Makes the video back-end; Qt Multimedia when empty.
    std::function<std::unique_ptr<IVideoBackend>()> videoBackend;
};

class Services : public QObject {
    Q_OBJECT
public:
    // platform must be complete (every member set) and outlive the services.
    // executable: the running program's full path; the settings file is
    // beside it.
    Services(Platform &platform, const QString &executable, ServicesOptions options = {});
    ~Services() override;

    Platform &platform;
    const QString executable;
    // Portable (beside the executable) or installed (the user's folders).
    const InstallLayout layout;
    // The executable's folder, ending in "/".
    const QString programFolder;

    SettingsStore settings;
    Languages languages;
    Skins skins;
    JpegEncoder encoder;
    SnapshotNamer namer;
    ScreenGrabber grabber;
    WindowList windows;
    SwitchableVideoDevice video;
    // The device list, the chosen device and its stream; sets its grab on video.
    VideoDeviceController videoDevices;
    TrayIcon tray;
    Publisher publisher;
    TriggerLoop loop;
    // The update check against PICTORUM_UPDATE_URL; its hand-over starts
    // the update copy through the platform's shell.
    UpdateChecker updates;
    // Last, so it goes first: stopped before anything it grabs from.
    ImageWebServer webServer;

    // The application's title, which message boxes take as their caption:
    // the main window's caption once it is composed.
    QString applicationTitle = QStringLiteral("Pictorum");

    // The window list rebuilt from the desktop as it is now.
    void RefreshWindowList();
    QString ProgramVersion() const;
    // Opens an address or document with the desktop's default handler.
    void OpenWithShell(const QString &address);
    // The end of the program, whichever way it comes: the tray icon goes,
    // no tick runs any more, the event loop ends (an open modal dialog
    // closes with it).
    void shutDown();

private:
    // The check's settings, with the version last handed over.
    UpdateCheckConfig updateCheckConfig();
};

} // namespace pictorum
