// Portable and installed layouts: where settings, language files and the
// web module are found.
#include "core/install_layout.h"

#include <QDir>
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
        EXPECT_EQ(layout.historyFile, QStringLiteral("/home/u/data/pictorum/history.sqlite"));
        EXPECT_EQ(layout.knownHostsFile, QStringLiteral("/home/u/data/pictorum/known_hosts"));
        EXPECT_EQ(layout.uploadersFolder, QStringLiteral("/home/u/cfg/pictorum/uploaders/"));
    } else {
        EXPECT_EQ(layout.settingsFile, QString::fromUtf8(c.executable) + QStringLiteral(".ini"));
        EXPECT_EQ(layout.languageFolders, QStringList{layout.programFolder});
        EXPECT_EQ(layout.historyFile, layout.programFolder + QStringLiteral("history.sqlite"));
        EXPECT_EQ(layout.knownHostsFile, layout.programFolder + QStringLiteral("known_hosts"));
        EXPECT_EQ(layout.uploadersFolder, layout.programFolder + QStringLiteral("uploaders/"));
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

} // namespace
} // namespace pictorum
