// Portable and installed layouts: where settings, language files and the
// web module are found.
#include "core/install_layout.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pictorum {
namespace {

struct LayoutCase {
    const char *name;
    const char *executable;
    const char *prefix;
    bool installed;
    const char *moduleFolder;
};

class InstallLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(InstallLayoutTest, ExecutableFolderDecides)
{
    const LayoutCase &c = GetParam();
    qputenv("XDG_CONFIG_HOME", "/home/u/cfg");
    qputenv("XDG_DATA_HOME", "/home/u/data");
    const InstallLayout layout = InstallLayoutOf(QString::fromUtf8(c.executable), QString::fromUtf8(c.prefix));
    EXPECT_EQ(layout.installed, c.installed);
    EXPECT_EQ(layout.moduleFolder, QString::fromUtf8(c.moduleFolder));
    if (c.installed) {
        EXPECT_EQ(layout.settingsFile, QStringLiteral("/home/u/cfg/pictorum/pictorum.ini"));
        ASSERT_EQ(layout.languageFolders.size(), 2);
        EXPECT_EQ(layout.languageFolders.at(1), QStringLiteral("/home/u/data/pictorum/"));
    } else {
        EXPECT_EQ(layout.settingsFile, QString::fromUtf8(c.executable) + QStringLiteral(".ini"));
        EXPECT_EQ(layout.languageFolders, QStringList{layout.programFolder});
    }
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallLayoutTest,
    ::testing::Values(
        LayoutCase{"InPrefixBin", "/usr/bin/pictorum", "/usr", true, "/usr/lib/pictorum/"},
        LayoutCase{"PrefixWithTrailingSlash", "/usr/local/bin/pictorum", "/usr/local/", true,
                   "/usr/local/lib/pictorum/"},
        LayoutCase{"StagedBelowDestdir", "/tmp/stage/usr/local/bin/pictorum", "/usr/local", true,
                   "/tmp/stage/usr/local/lib/pictorum/"},
        LayoutCase{"PrefixWithSpaces", "/opt/my apps/bin/pictorum", "/opt/my apps", true,
                   "/opt/my apps/lib/pictorum/"},
        LayoutCase{"OwnFolder", "/home/u/pictorum/pictorum", "/usr/local", false, "/home/u/pictorum/"},
        LayoutCase{"OtherBin", "/usr/bin/pictorum", "/usr/local", false, "/usr/bin/"},
        LayoutCase{"BuildTree", "/work/build/pictorum", "/usr/local", false, "/work/build/"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InstallLayout, UnsetConfigHomeIsTheHomesConfigFolder)
{
    qunsetenv("XDG_CONFIG_HOME");
    const InstallLayout layout = InstallLayoutOf(QStringLiteral("/usr/bin/pictorum"), QStringLiteral("/usr"));
    EXPECT_EQ(layout.settingsFile, QDir::homePath() + QStringLiteral("/.config/pictorum/pictorum.ini"));
}

// Where an installed copy puts its snapshots when none was chosen: the
// user's pictures folder as xdg-user-dirs names it, else ~/Pictures.
TEST(InstallLayout, SnapshotFolderOfAnInstalledCopyIsInThePicturesFolder)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qunsetenv("XDG_PICTURES_DIR");
    const QString home = QDir::homePath();
    struct Case {
        const char *what;
        QByteArray userDirs;  // the file's text; empty: no file
        QString folder;
    } const cases[] = {
        {"no file", {}, home + "/Pictures/Pictorum/"},
        {"below home", "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         home + "/Bilder/Pictorum/"},
        {"absolute, escaped", "XDG_PICTURES_DIR=\"/srv/my \\\"shots\\\"\"\n", "/srv/my \"shots\"/Pictorum/"},
        {"last line wins", "XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", home + "/b/Pictorum/"},
        {"relative is ignored", "XDG_PICTURES_DIR=\"Pictures\"\n", home + "/Pictures/Pictorum/"},
        {"other folders only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", home + "/Pictures/Pictorum/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(config.filePath(QStringLiteral("user-dirs.dirs")));
        file.remove();
        if (!c.userDirs.isEmpty()) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.userDirs);
            file.close();
        }
        EXPECT_EQ(InstallLayoutOf(QStringLiteral("/usr/bin/pictorum"), QStringLiteral("/usr")).snapshotFolder,
                  c.folder);
    }
    // The variable itself comes first.
    qputenv("XDG_PICTURES_DIR", "/data/pics");
    EXPECT_EQ(InstallLayoutOf(QStringLiteral("/usr/bin/pictorum"), QStringLiteral("/usr")).snapshotFolder,
              QStringLiteral("/data/pics/Pictorum/"));
    // A portable copy keeps its own folder.
    EXPECT_EQ(InstallLayoutOf(QStringLiteral("/opt/p/pictorum"), QStringLiteral("/usr")).snapshotFolder,
              QStringLiteral("/opt/p/"));
    qunsetenv("XDG_PICTURES_DIR");
    qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace pictorum
