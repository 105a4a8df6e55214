#include "settings/settings_file.h"
#include "core/file_io.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictorum {
namespace {

constexpr char kTemporaryInfix[] = ".tmp-";

// Opens a new, exclusive temporary file in the settings file's folder, so the
// rename stays on one file system.
// mode: the final file's permission bits, so the temporary is never more
// open than the file it replaces, not even before its chmod.
FileDescriptor createTemporary(const QByteArray &path, mode_t mode, QByteArray &tempPath)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = path + kTemporaryInfix + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        FileDescriptor fd(::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.isOpen() || errno != EEXIST)
            return fd;
    }
    return FileDescriptor();
}

void syncFolder(const QByteArray &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    const FileDescriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen())
        ::fsync(fd.get());  // the rename itself is done; this only makes it durable
}

} // namespace

namespace {

// Reads the open file to its end.
SettingsFileContents readOpenFile(int fd)
{
    SettingsFileContents result;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.state = SettingsFileContents::State::Unreadable;
            result.bytes.clear();
            return result;
        }
        result.bytes.append(buffer, n);
    }
    result.state = SettingsFileContents::State::Read;
    return result;
}

SettingsFileContents::State openFailure()
{
    return (errno == ENOENT || errno == ENOTDIR) ? SettingsFileContents::State::Missing
                                                 : SettingsFileContents::State::Unreadable;
}

FileDescriptor openForReading(const QString &path)
{
    return FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
}

} // namespace

SettingsFileContents readSettingsFile(const QString &path)
{
    const FileDescriptor fd = openForReading(path);
    if (!fd.isOpen())
        return {openFailure(), {}};
    return readOpenFile(fd.get());
}

namespace {

template <class Identity>
Identity identityOf(const struct stat &st)
{
    Identity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtimeSec = st.st_mtim.tv_sec;
    id.mtimeNsec = st.st_mtim.tv_nsec;
    id.ctimeSec = st.st_ctim.tv_sec;
    id.ctimeNsec = st.st_ctim.tv_nsec;
    return id;
}

} // namespace

// ---- FileChangeWatch --------------------------------------------------------

namespace {

// What a change of the file looks like in its folder. IN_MODIFY too: a
// writer may keep the file open, and the close comes late or never.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                        IN_ONLYDIR;

} // namespace

FileChangeWatch::FileChangeWatch(const QString &path)
{
    const QFileInfo file(path);
    folder_ = QFile::encodeName(file.absolutePath());
    name_ = QFile::encodeName(file.fileName());
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    rewatch();
}

FileChangeWatch::~FileChangeWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void FileChangeWatch::rewatch()
{
    if (fd_ >= 0 && watch_ < 0)
        watch_ = ::inotify_add_watch(fd_, folder_.constData(), kFolderEvents);
}

bool FileChangeWatch::takeChanges()
{
    if (fd_ < 0)
        return true;
    bool changed = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;
            } else if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // The path no longer leads to the folder watched.
                if (watch_ >= 0 && !(event->mask & IN_IGNORED))
                    ::inotify_rm_watch(fd_, watch_);
                watch_ = -1;
                changed = true;
            } else if (event->len && name_ == event->name) {
                changed = true;
            }
        }
    }
    return changed;
}

// ---- CachedSettingsFile ---------------------------------------------------

bool CachedSettingsFile::takeChanges()
{
    if (!watch_.takeChanges())
        return false;
    cached_.reset();
    return true;
}

SettingsFileContents CachedSettingsFile::read(bool *changed)
{
    if (watch_.watching()) {
        if (takeChanges() && changed)
            *changed = true;
        // Still watched: nothing happened to the file since the cached read.
        if (cached_ && watch_.watching())
            return {SettingsFileContents::State::Read, cached_->bytes};
    }
    struct stat st {};
    if (cached_ && ::stat(QFile::encodeName(path_).constData(), &st) == 0 &&
        identityOf<Identity>(st) == cached_->identity)
        return {SettingsFileContents::State::Read, cached_->bytes};
    cached_.reset();
    const FileDescriptor fd = openForReading(path_);
    if (!fd.isOpen())
        return {openFailure(), {}};
    // The identity before the read: a change during the read shows at the
    // next stat, or as an event.
    const bool known = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    SettingsFileContents result = readOpenFile(fd.get());
    if (known && result.state == SettingsFileContents::State::Read)
        cached_ = Cached{identityOf<Identity>(st), result.bytes};
    return result;
}

bool replaceSettingsFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    // A file the system keeps read-only stays as it is.
    struct stat old {};
    const bool exists = ::stat(native.constData(), &old) == 0;
    if (exists && ::access(native.constData(), W_OK) != 0)
        return false;

    QByteArray tempPath;
    FileDescriptor fd = createTemporary(native, exists ? (old.st_mode & 0777) : 0666, tempPath);
    if (!fd.isOpen())
        return false;
    bool ok = !exists || ::fchmod(fd.get(), old.st_mode & 07777) == 0;
    ok = ok && writeAll(fd.get(), bytes.constData(), static_cast<size_t>(bytes.size())) == 0;
    ok = ok && ::fsync(fd.get()) == 0;
    ok = fd.close() == 0 && ok;
    ok = ok && ::rename(tempPath.constData(), native.constData()) == 0;
    if (!ok) {
        ::unlink(tempPath.constData());
        return false;
    }
    syncFolder(native);
    return true;
}

int RemoveStaleSettingsTemporaries(const QString &path)
{
    const QFileInfo file(path);
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    const QByteArray prefix = QFile::encodeName(file.fileName()) + kTemporaryInfix;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.constData()), &::closedir);
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArrayView name(entry->d_name);
        if (!name.startsWith(prefix) || name.size() == prefix.size())
            continue;
        const QByteArrayView suffix = name.sliced(prefix.size());
        const bool ours = std::all_of(suffix.begin(), suffix.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        });
        struct stat st {};
        if (!ours || ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace pictorum
