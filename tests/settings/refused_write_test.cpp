// Writes the system refuses. Root ignores permission bits, so the refusals
// here are real ones: the immutable attribute, a folder that is a file, a
// settings path that is a folder.
#include "settings_fixture.h"

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pictorum::test {
namespace {

bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

class RefusedWriteTest : public SettingsFileTest {
protected:
    void TearDown() override
    {
        for (const QString &path : immutable_)
            setImmutable(path, false);
    }

    // False (and the test skipped) where the file system or the user cannot set the flag.
    bool makeImmutable(const QString &path)
    {
        if (!setImmutable(path, true))
            return false;
        immutable_ << path;
        return true;
    }

    void expectRefused(SettingsStore &store, const QString &path)
    {
        try {
            store.write(keys::MainSkinIndex, 4);
            ADD_FAILURE() << "the write was not refused";
        } catch (const SettingsWriteError &e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path.toStdString());
        }
    }

    QStringList immutable_;
};

constexpr char kOld[] = "; kept\n[Main]\nSkinIndex=2\n";

TEST_F(RefusedWriteTest, ImmutableFolderKeepsTheOldFileAndNoTemporaryFile)
{
    writeIni(kOld);
    if (!makeImmutable(dir_.path()))
        GTEST_SKIP() << "cannot set the immutable attribute on " << dir_.path().toStdString()
                     << " (needs root and a file system with chattr support)";
    expectRefused(store_, iniPath());
    EXPECT_EQ(ini(), QByteArray(kOld));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("pictorum.ini")});
    EXPECT_EQ(store_.read(keys::MainSkinIndex), 2);
}

TEST_F(RefusedWriteTest, ImmutableFileIsNotReplaced)
{
    writeIni(kOld);
    if (!makeImmutable(iniPath()))
        GTEST_SKIP() << "cannot set the immutable attribute on " << iniPath().toStdString();
    expectRefused(store_, iniPath());
    EXPECT_EQ(ini(), QByteArray(kOld));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("pictorum.ini")});
}

// The file size limit stands in for a full disk: the temporary file exists
// when its write fails.
TEST_F(RefusedWriteTest, FailedWriteRemovesItsTemporaryFile)
{
    const QByteArray old = QByteArray(kOld) + "Filler=" + QByteArray(8000, 'f') + "\n";
    writeIni(old);
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    expectRefused(store_, iniPath());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ini(), old);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("pictorum.ini")});
}

TEST_F(RefusedWriteTest, FolderThatIsAFile)
{
    putFile(dir_.filePath("plain"), "not a folder");
    const QString path = dir_.filePath("plain/pictorum.ini");
    SettingsStore store(path, folder(), nullptr);
    EXPECT_EQ(store.read(keys::MainSkinIndex), 1);
    expectRefused(store, path);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("plain")});
}

TEST_F(RefusedWriteTest, UnreadableSettingsPathReadsDefaultsAndIsNotReplaced)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir("pictorum.ini"));
    putFile(dir_.filePath("pictorum.ini/inside"), "x");
    EXPECT_EQ(store_.read(keys::WebServerPort), 8080);
    expectRefused(store_, iniPath());
    EXPECT_EQ(fileBytes(dir_.filePath("pictorum.ini/inside")), QByteArray("x"));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("pictorum.ini")});
}

} // namespace
} // namespace pictorum::test
