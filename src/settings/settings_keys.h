#pragma once
// The one table of the settings keys with their sections and defaults.
// Every reader goes through these constants, so a key cannot be read with
// two different defaults.
#include <array>
#include <limits>
#include <variant>

namespace pictorum::keys {

struct StringKey {
    const char *section;
    const char *key;
    const char *def;  // nullptr: the store's snapshot folder (Main/TempFolder)
};
struct IntKey {
    const char *section;
    const char *key;
    int def;
    // The range of the key's field; the store itself keeps any number, the
    // field that shows it brings it into range (clamp).
    int min = std::numeric_limits<int>::min();
    int max = std::numeric_limits<int>::max();
    constexpr int clamp(int value) const { return value < min ? min : value > max ? max : value; }
};
struct BoolKey {
    const char *section;
    const char *key;
    bool def;
};

// The table: X(type, name, section, key, default[, min, max]).
#define PICTORUM_SETTINGS_KEYS(X) \
    X(IntKey, MainSkinIndex, "Main", "SkinIndex", 1, 0, 4) \
    X(IntKey, MainLanguage, "Main", "Language", 0) \
    X(StringKey, MainTempFolder, "Main", "TempFolder", nullptr) \
    X(BoolKey, MainAutoStart, "Main", "AutoStart", false) \
    X(BoolKey, MainClearClipboardOnLoad, "Main", "ClearClipboardOnLoad", true) \
    X(BoolKey, MethodsClipBoard, "Methods", "ClipBoard", true) \
    X(BoolKey, MethodsCaptureCursor, "Methods", "CaptureCursor", false) \
    X(IntKey, HotKeysDesktop, "HotKeys", "Desktop", 0) \
    X(IntKey, HotKeysActiveWindow, "HotKeys", "ActiveWindow", 0) \
    X(IntKey, HotKeysRange, "HotKeys", "Range", 0) \
    X(IntKey, HotKeysSelectedWindow, "HotKeys", "SelectedWindow", 0) \
    X(IntKey, VideoDevicesHotKey, "VideoDevices", "HotKey", 0) \
    X(StringKey, VideoDevicesSelected, "VideoDevices", "Selected", "") \
    X(BoolKey, VideoDevicesColored, "VideoDevices", "Colored", true) \
    X(BoolKey, VideoDevicesEnabled, "VideoDevices", "Enabled", false) \
    X(BoolKey, VideoDevicesStartDesktop, "VideoDevices", "StartDesktop", false) \
    X(StringKey, FTPClientHost, "FTPClient", "Host", "") \
    X(StringKey, FTPClientLogin, "FTPClient", "Login", "") \
    /* FTPClient/Password is protected: use SettingsStore::ReadPassword/WritePassword. */ \
    X(StringKey, FTPClientPassword, "FTPClient", "Password", "") \
    X(StringKey, FTPClientPath, "FTPClient", "Path", "") \
    X(StringKey, FTPClientFilePattern, "FTPClient", "FilePattern", "screenshot-%n") \
    X(StringKey, FTPClientHTTPPath, "FTPClient", "HTTPPath", "") \
    X(BoolKey, FTPClientPassive, "FTPClient", "Passive", false) \
    X(BoolKey, ImageShackEnabled, "ImageShack", "Enabled", true) \
    X(BoolKey, KartinexEnabled, "Kartinex", "Enabled", true) \
    X(IntKey, WebServerPort, "WebServer", "Port", 8080, 1, 65535) \
    X(BoolKey, WebServerEnabled, "WebServer", "Enabled", false) \
    X(BoolKey, WebServerPathDesktop, "WebServer", "PathDesktop", false) \
    X(BoolKey, WebServerPathDevice, "WebServer", "PathDevice", true) \
    X(BoolKey, WebServerPathActiveWindow, "WebServer", "PathActiveWindow", false) \
    X(BoolKey, WebServerPathAnyWindow, "WebServer", "PathAnyWindow", false) \
    /* WebServer/Password is protected like FTPClient/Password; empty: no authentication. */ \
    X(StringKey, WebServerPassword, "WebServer", "Password", "") \
    /* WebServer/LocalOnly: listen on 127.0.0.1 only; off: every address. */ \
    X(BoolKey, WebServerLocalOnly, "WebServer", "LocalOnly", false) \
    X(BoolKey, WebSiteShow3DBorder, "WebSiteScreenshot", "Show3DBorder", false) \
    X(BoolKey, WebSiteShowScrollBars, "WebSiteScreenshot", "ShowScrollBars", false) \
    X(BoolKey, WebSiteHeightManual, "WebSiteScreenshot", "WebSiteHeightManual", false) \
    X(BoolKey, WebSiteHeightAuto, "WebSiteScreenshot", "WebSiteHeightAuto", true) \
    X(IntKey, WebSiteWidth, "WebSiteScreenshot", "WebSiteWidth", 1280, 1, 4000) \
    X(IntKey, WebSiteHeight, "WebSiteScreenshot", "WebSiteHeight", 2000, 1, 4000) \
    X(IntKey, WebSiteHeightAutoThreshold, "WebSiteScreenshot", "WebSiteHeightAutoThreshold", 10000, 1, 4000) \
    X(BoolKey, WebSiteImageScale, "WebSiteScreenshot", "ImageScale", false) \
    X(IntKey, WebSiteImageScaleWidth, "WebSiteScreenshot", "ImageScaleWidth", 480, 1, 4000) \
    X(IntKey, WebSiteImageScaleHeight, "WebSiteScreenshot", "ImageScaleHeight", 320, 1, 4000) \
    X(IntKey, WebSiteImageScaleType, "WebSiteScreenshot", "ImageScaleType", 2, 1, 3) \
    X(BoolKey, UpdatesAuto, "Updates", "Auto", true) \
    /* The signed version the last automatic update handed over to. */ \
    X(StringKey, UpdatesLastHandOver, "Updates", "LastHandOver", "") \
    X(IntKey, RangeSelectorLeft, "RangeSelector", "Left", 10) \
    X(IntKey, RangeSelectorTop, "RangeSelector", "Top", 10) \
    /* Width and height, not the right and bottom edges. */ \
    X(IntKey, RangeSelectorRight, "RangeSelector", "Right", 400) \
    X(IntKey, RangeSelectorBottom, "RangeSelector", "Bottom", 300) \
    X(StringKey, AppSelectorApplicationWindow, "AppSelector", "ApplicationWindow", "") \
    X(BoolKey, S3Enabled, "S3", "Enabled", false) \
    /* An http or https address; the bucket goes after it (PathStyle) or in front of its host. */ \
    X(StringKey, S3Endpoint, "S3", "Endpoint", "") \
    X(StringKey, S3Region, "S3", "Region", "us-east-1") \
    X(StringKey, S3Bucket, "S3", "Bucket", "") \
    X(StringKey, S3KeyPattern, "S3", "KeyPattern", "screenshot-%n.jpg") \
    X(StringKey, S3AccessKey, "S3", "AccessKey", "") \
    /* S3/SecretKey is protected like FTPClient/Password. */ \
    X(StringKey, S3SecretKey, "S3", "SecretKey", "") \
    X(BoolKey, S3PathStyle, "S3", "PathStyle", true) \
    /* 1: uploaded public-read, the link unsigned; 0: private, the link presigned. */ \
    X(BoolKey, S3Public, "S3", "Public", true) \
    /* Seconds a presigned link works. */ \
    X(IntKey, S3LinkLifetime, "S3", "LinkLifetime", 604800, 1, 604800) \
    /* Non-empty: the link is this prefix and the key (a CDN or web site in front). */ \
    X(StringKey, S3LinkPrefix, "S3", "LinkPrefix", "") \

#define PICTORUM_DEFINE_KEY(Type, Name, ...) inline constexpr Type Name{__VA_ARGS__};
PICTORUM_SETTINGS_KEYS(PICTORUM_DEFINE_KEY)
#undef PICTORUM_DEFINE_KEY

using AnyKey = std::variant<StringKey, IntKey, BoolKey>;

// Every key of the store, for tests and documentation.
#define PICTORUM_LIST_KEY(Type, Name, ...) Name,
inline constexpr AnyKey kAllKeys[] = {PICTORUM_SETTINGS_KEYS(PICTORUM_LIST_KEY)};
#undef PICTORUM_LIST_KEY
static_assert(std::size(kAllKeys) == 62, "thirteen sections, 62 keys");

} // namespace pictorum::keys
