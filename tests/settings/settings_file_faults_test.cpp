// The settings file under odd starts: a byte order mark from an editor,
// the temporaries of the atomic replace, and those a killed run left.
#include "settings_fixture.h"
#include "settings/settings_file.h"

#include <QFileInfo>
#include <atomic>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pictorum::test {
namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(SettingsFileTest, AByteOrderMarkIsSkippedAndKept)
{
    writeIni("\xEF\xBB\xBF[Main]\r\nTempFolder=/shots/\r\n");
    EXPECT_EQ(store_.read(keys::MainTempFolder), "/shots/");
    store_.WriteString("Main", "SkinIndex", "2");
    EXPECT_EQ(ini(), QByteArray("\xEF\xBB\xBF[Main]\r\nTempFolder=/shots/\r\nSkinIndex=2\r\n"));
    EXPECT_EQ(store_.read(keys::MainTempFolder), "/shots/");
}

// Watches the folder and records the mode of every temporary the moment it
// appears: it must never be more open than the settings file.
class TemporaryWatch {
public:
    explicit TemporaryWatch(const QString &folder)
        : folder_(folder), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CREATE);
        thread_ = std::thread([this] { run(); });
    }
    ~TemporaryWatch()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int seen() const { return seen_; }
    mode_t widestMode() const { return widest_; }

private:
    void run()
    {
        alignas(inotify_event) char buffer[4096];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                const QString name = QString::fromLocal8Bit(event->name);
                if (name.contains(".tmp-")) {
                    const mode_t mode = modeOf(folder_ + "/" + name);
                    if (mode != 0) {
                        ++seen_;
                        widest_ |= mode;
                    }
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    QString folder_;
    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<int> seen_{0};
    std::atomic<mode_t> widest_{0};
    std::thread thread_;
};

TEST_F(SettingsFileTest, TemporariesHaveTheFinalModeFromTheStart)
{
    writeIni("[FTPClient]\nLogin=me\n");
    ASSERT_EQ(::chmod(QFile::encodeName(iniPath()).constData(), 0600), 0);
    const mode_t savedMask = ::umask(022);
    {
        TemporaryWatch watch(dir_.path());
        // Large values keep each temporary around long enough to be seen.
        const QString big(4 << 20, u'p');
        for (int i = 0; i < 20 && watch.seen() < 3; ++i)
            store_.WriteString("Main", "Big", big + QString::number(i));
        EXPECT_GT(watch.seen(), 0) << "no temporary was caught";
        EXPECT_EQ(watch.widestMode() & 077, 0u) << "a temporary was open to others";
    }
    ::umask(savedMask);
    EXPECT_EQ(modeOf(iniPath()), 0600u);
}

TEST_F(SettingsFileTest, StaleTemporariesOfOurOwnNameAreRemoved)
{
    writeIni("[Main]\nA=1\n");
    putFile(iniPath() + ".tmp-3kq9z1", "[FTPClient]\nLogin=me\n");
    putFile(iniPath() + ".tmp-0", "x");
    putFile(iniPath() + ".tmp-Upper", "not our form");
    putFile(iniPath() + ".tmp-", "not our form");
    putFile(dir_.filePath("other.ini.tmp-abc"), "another program's");
    putFile(dir_.filePath("pictorum.ini.bak"), "the user's");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("pictorum.ini.tmp-dir"));
    ASSERT_TRUE(QFile::link(dir_.filePath("pictorum.ini.bak"), iniPath() + ".tmp-link"));

    EXPECT_EQ(RemoveStaleSettingsTemporaries(iniPath()), 2);
    QStringList expected{"other.ini.tmp-abc", "pictorum.ini", "pictorum.ini.bak",
                         "pictorum.ini.tmp-", "pictorum.ini.tmp-Upper", "pictorum.ini.tmp-dir",
                         "pictorum.ini.tmp-link"};
    QStringList entries = folderEntries();
    entries.sort();
    expected.sort();
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(ini(), QByteArray("[Main]\nA=1\n"));
    EXPECT_EQ(RemoveStaleSettingsTemporaries(dir_.filePath("missing/pictorum.ini")), 0);
}

} // namespace
} // namespace pictorum::test
