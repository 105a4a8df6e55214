// Single-instance lock: an abstract Unix socket. The kernel frees the name
// when the process ends, so a crashed copy never leaves a stale lock.
#include "platform/platform.h"
#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pictorum {

namespace {

class AbstractSocketLock : public IInstanceLock {
public:
    ~AbstractSocketLock() override { release(); }

    bool tryAcquire(const QString &name) override
    {
        release();
        // Per user and display: two sessions of one user do not block each other.
        const QByteArray key = name.toUtf8() + '.' + QByteArray::number(::getuid()) + '.'
                               + qgetenv("DISPLAY");
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const size_t length = std::min(key.size(), qsizetype(sizeof(address.sun_path) - 1));
        std::memcpy(address.sun_path + 1, key.constData(), length);

        // Close-on-exec, so programs this one starts never inherit the lock.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return true; // no sockets at all: run without a lock rather than not at all
        const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
        if (::bind(fd_, reinterpret_cast<const sockaddr *>(&address), size) == 0)
            return true;
        const bool taken = errno == EADDRINUSE;
        release();
        return !taken;
    }

    void release() override
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

} // namespace

std::unique_ptr<IInstanceLock> createInstanceLock()
{
    return std::make_unique<AbstractSocketLock>();
}

} // namespace pictorum
