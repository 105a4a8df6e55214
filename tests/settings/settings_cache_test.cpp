// Reads keep seeing every change of the file made by others, although an
// unchanged file is not opened again.
#include "settings_fixture.h"
#include "settings/settings_file.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictorum::test {
namespace {

// Rewrites the file in place (same inode), as an editor that truncates does.
void overwriteInPlace(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
    ::close(fd);
}

using SettingsCacheTest = SettingsFileTest;

TEST_F(SettingsCacheTest, ChangesByOthersAreSeenAtTheNextRead)
{
    writeIni("[Main]\nValue=1\n");
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 0), 1);
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 0), 1);

    // Same size, same inode, at once: only the times tell.
    overwriteInPlace(iniPath(), "[Main]\nValue=2\n");
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 0), 2);

    // Replaced by a rename, as other copies of the program write.
    const QString other = iniPath() + QStringLiteral(".new");
    putFile(other, "[Main]\nValue=3\n");
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(iniPath()).constData()), 0);
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 0), 3);

    // Gone, then back.
    ASSERT_TRUE(QFile::remove(iniPath()));
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 0), 0);
    writeIni("[Main]\nValue=4\n");
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 0), 4);

    // Our own write, then a read.
    store_.WriteInteger("Main", "Value", 5);
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 0), 5);
}

TEST_F(SettingsCacheTest, AFileThatBecameUnreadableIsNotServedFromTheCache)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    writeIni("[Main]\nValue=1\n");
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 0), 1);
    ASSERT_EQ(::chmod(QFile::encodeName(iniPath()).constData(), 0), 0);
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 0), 0);
    ::chmod(QFile::encodeName(iniPath()).constData(), 0600);
}

// The folder's watch tells others' changes, and only theirs: the store's
// own writes are no news.
TEST_F(SettingsCacheTest, ChangesByOthersAreAnnouncedOnceAndOwnWritesNot)
{
    int announced = 0;
    store_.setChangeListener([&] { ++announced; });
    ASSERT_TRUE(store_.watchesChanges());
    ASSERT_GE(store_.changeDescriptor(), 0);
    store_.WriteInteger("Main", "Value", 1);
    store_.takeChanges();
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 0), 1);
    EXPECT_EQ(announced, 0);

    overwriteInPlace(iniPath(), "[Main]\nValue=2\n");
    store_.takeChanges();
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 0), 2);
    EXPECT_EQ(announced, 1) << "taken in once";

    // Found by a read just as well, and other files of the folder are no change.
    putFile(folder() + QStringLiteral("0.jpg"), "jpeg");
    store_.takeChanges();
    EXPECT_EQ(announced, 1);
    overwriteInPlace(iniPath(), "[Main]\nValue=3\n");
    EXPECT_EQ(store_.ReadInteger("Main", "Value", 0), 3);
    EXPECT_EQ(announced, 2);
}

// A folder that is not there yet has no watch: reads still see the file
// once it comes, and the first write of the store watches it from then on.
TEST_F(SettingsCacheTest, FileInAFolderMadeLaterIsReadAndWatchedOnceWritten)
{
    const QString later = dir_.filePath(QStringLiteral("later"));
    SettingsStore store(later + QStringLiteral("/pictorum.ini"), folder(), nullptr);
    EXPECT_FALSE(store.watchesChanges());
    EXPECT_EQ(store.ReadInteger("Main", "Value", 0), 0);
    ASSERT_TRUE(QDir().mkpath(later));
    putFile(later + QStringLiteral("/pictorum.ini"), "[Main]\nValue=7\n");
    EXPECT_EQ(store.ReadInteger("Main", "Value", 0), 7);
    store.WriteInteger("Main", "Other", 1);
    EXPECT_TRUE(store.watchesChanges());
    overwriteInPlace(later + QStringLiteral("/pictorum.ini"), "[Main]\nValue=8\n");
    EXPECT_EQ(store.ReadInteger("Main", "Value", 0), 8);
}

} // namespace
} // namespace pictorum::test
