#pragma once
// The one table of the 48 settings keys with their sections and defaults.
// Every reader goes through these constants, so a key cannot be read with
// two different defaults.
#include <array>
#include <variant>

namespace pictorum::keys {

struct StringKey {
    const char *section;
    const char *key;
    const char *def;  // nullptr: the program folder (Main/TempFolder)
};
struct IntKey {
    const char *section;
    const char *key;
    int def;
};
struct BoolKey {
    const char *section;
    const char *key;
    bool def;
};

inline constexpr IntKey MainSkinIndex{"Main", "SkinIndex", 1};
inline constexpr IntKey MainLanguage{"Main", "Language", 0};
inline constexpr StringKey MainTempFolder{"Main", "TempFolder", nullptr};
inline constexpr BoolKey MainAutoStart{"Main", "AutoStart", false};
inline constexpr BoolKey MainClearClipboardOnLoad{"Main", "ClearClipboardOnLoad", true};

inline constexpr BoolKey MethodsClipBoard{"Methods", "ClipBoard", true};
inline constexpr BoolKey MethodsCaptureCursor{"Methods", "CaptureCursor", false};

inline constexpr IntKey HotKeysDesktop{"HotKeys", "Desktop", 0};
inline constexpr IntKey HotKeysActiveWindow{"HotKeys", "ActiveWindow", 0};
inline constexpr IntKey HotKeysRange{"HotKeys", "Range", 0};
inline constexpr IntKey HotKeysSelectedWindow{"HotKeys", "SelectedWindow", 0};

inline constexpr IntKey VideoDevicesHotKey{"VideoDevices", "HotKey", 0};
inline constexpr StringKey VideoDevicesSelected{"VideoDevices", "Selected", ""};
inline constexpr BoolKey VideoDevicesColored{"VideoDevices", "Colored", true};
inline constexpr BoolKey VideoDevicesEnabled{"VideoDevices", "Enabled", false};
inline constexpr BoolKey VideoDevicesStartDesktop{"VideoDevices", "StartDesktop", false};

inline constexpr StringKey FTPClientHost{"FTPClient", "Host", ""};
inline constexpr StringKey FTPClientLogin{"FTPClient", "Login", ""};
// FTPClient/Password is protected: use SettingsStore::ReadPassword/WritePassword.
inline constexpr StringKey FTPClientPassword{"FTPClient", "Password", ""};
inline constexpr StringKey FTPClientPath{"FTPClient", "Path", ""};
inline constexpr StringKey FTPClientFilePattern{"FTPClient", "FilePattern", "screenshot-%n"};
inline constexpr StringKey FTPClientHTTPPath{"FTPClient", "HTTPPath", ""};
inline constexpr BoolKey FTPClientPassive{"FTPClient", "Passive", false};

inline constexpr BoolKey ImageShackEnabled{"ImageShack", "Enabled", true};
inline constexpr BoolKey KartinexEnabled{"Kartinex", "Enabled", true};

inline constexpr IntKey WebServerPort{"WebServer", "Port", 8080};
inline constexpr BoolKey WebServerEnabled{"WebServer", "Enabled", false};
inline constexpr BoolKey WebServerPathDesktop{"WebServer", "PathDesktop", false};
inline constexpr BoolKey WebServerPathDevice{"WebServer", "PathDevice", true};
inline constexpr BoolKey WebServerPathActiveWindow{"WebServer", "PathActiveWindow", false};
inline constexpr BoolKey WebServerPathAnyWindow{"WebServer", "PathAnyWindow", false};

inline constexpr BoolKey WebSiteShow3DBorder{"WebSiteScreenshot", "Show3DBorder", false};
inline constexpr BoolKey WebSiteShowScrollBars{"WebSiteScreenshot", "ShowScrollBars", false};
inline constexpr BoolKey WebSiteHeightManual{"WebSiteScreenshot", "WebSiteHeightManual", false};
inline constexpr BoolKey WebSiteHeightAuto{"WebSiteScreenshot", "WebSiteHeightAuto", true};
inline constexpr IntKey WebSiteWidth{"WebSiteScreenshot", "WebSiteWidth", 1280};
inline constexpr IntKey WebSiteHeight{"WebSiteScreenshot", "WebSiteHeight", 2000};
inline constexpr IntKey WebSiteHeightAutoThreshold{"WebSiteScreenshot", "WebSiteHeightAutoThreshold", 10000};
inline constexpr BoolKey WebSiteImageScale{"WebSiteScreenshot", "ImageScale", false};
inline constexpr IntKey WebSiteImageScaleWidth{"WebSiteScreenshot", "ImageScaleWidth", 480};
inline constexpr IntKey WebSiteImageScaleHeight{"WebSiteScreenshot", "ImageScaleHeight", 320};
inline constexpr IntKey WebSiteImageScaleType{"WebSiteScreenshot", "ImageScaleType", 2};

inline constexpr BoolKey UpdatesAuto{"Updates", "Auto", true};

inline constexpr IntKey RangeSelectorLeft{"RangeSelector", "Left", 10};
inline constexpr IntKey RangeSelectorTop{"RangeSelector", "Top", 10};
// Width and height, not the right and bottom edges.
inline constexpr IntKey RangeSelectorRight{"RangeSelector", "Right", 400};
inline constexpr IntKey RangeSelectorBottom{"RangeSelector", "Bottom", 300};

inline constexpr StringKey AppSelectorApplicationWindow{"AppSelector", "ApplicationWindow", ""};

using AnyKey = std::variant<StringKey, IntKey, BoolKey>;

// Every key of the store, for tests and documentation.
inline constexpr std::array<AnyKey, 48> kAllKeys{
    MainSkinIndex, MainLanguage, MainTempFolder, MainAutoStart, MainClearClipboardOnLoad,
    MethodsClipBoard, MethodsCaptureCursor,
    HotKeysDesktop, HotKeysActiveWindow, HotKeysRange, HotKeysSelectedWindow,
    VideoDevicesHotKey, VideoDevicesSelected, VideoDevicesColored, VideoDevicesEnabled,
    VideoDevicesStartDesktop,
    FTPClientHost, FTPClientLogin, FTPClientPassword, FTPClientPath, FTPClientFilePattern,
    FTPClientHTTPPath, FTPClientPassive,
    ImageShackEnabled, KartinexEnabled,
    WebServerPort, WebServerEnabled, WebServerPathDesktop, WebServerPathDevice,
    WebServerPathActiveWindow, WebServerPathAnyWindow,
    WebSiteShow3DBorder, WebSiteShowScrollBars, WebSiteHeightManual, WebSiteHeightAuto,
    WebSiteWidth, WebSiteHeight, WebSiteHeightAutoThreshold, WebSiteImageScale,
    WebSiteImageScaleWidth, WebSiteImageScaleHeight, WebSiteImageScaleType,
    UpdatesAuto,
    RangeSelectorLeft, RangeSelectorTop, RangeSelectorRight, RangeSelectorBottom,
    AppSelectorApplicationWindow,
};

} // namespace pictorum::keys
