#include "settings/settings_file.h"
#include "core/file_io.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pictorum {
namespace {

struct FdCloser {
    void operator()(int *fd) const
    {
        if (*fd >= 0)
            ::close(*fd);
        delete fd;
    }
};
using UniqueFd = std::unique_ptr<int, FdCloser>;

UniqueFd adopt(int fd) { return UniqueFd(new int(fd)); }

// Opens a new, exclusive temporary file in the settings file's folder, so the
// rename stays on one file system.
UniqueFd createTemporary(const QByteArray &path, QByteArray &tempPath)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempPath = path + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        UniqueFd fd = adopt(::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (*fd >= 0 || errno != EEXIST)
            return fd;
    }
    return adopt(-1);
}

void syncFolder(const QByteArray &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    UniqueFd fd = adopt(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (*fd >= 0)
        ::fsync(*fd);  // the rename itself is done; this only makes it durable
}

} // namespace

SettingsFileContents readSettingsFile(const QString &path)
{
    SettingsFileContents result;
    const QByteArray native = QFile::encodeName(path);
    UniqueFd fd = adopt(::open(native.constData(), O_RDONLY | O_CLOEXEC));
    if (*fd < 0) {
        result.state = (errno == ENOENT || errno == ENOTDIR) ? SettingsFileContents::State::Missing
                                                              : SettingsFileContents::State::Unreadable;
        return result;
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(*fd, buffer, sizeof buffer);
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

bool replaceSettingsFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    // A file the system keeps read-only stays as it is.
    struct stat old {};
    const bool exists = ::stat(native.constData(), &old) == 0;
    if (exists && ::access(native.constData(), W_OK) != 0)
        return false;

    QByteArray tempPath;
    UniqueFd fd = createTemporary(native, tempPath);
    if (*fd < 0)
        return false;
    bool ok = writeAll(*fd, bytes.constData(), static_cast<size_t>(bytes.size())) == 0;
    if (ok && exists)
        ok = ::fchmod(*fd, old.st_mode & 07777) == 0;
    ok = ok && ::fsync(*fd) == 0;
    const int raw = *fd;
    *fd = -1;
    ok = (::close(raw) == 0) && ok;
    ok = ok && ::rename(tempPath.constData(), native.constData()) == 0;
    if (!ok) {
        ::unlink(tempPath.constData());
        return false;
    }
    syncFolder(native);
    return true;
}

} // namespace pictorum
