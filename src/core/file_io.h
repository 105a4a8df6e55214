#pragma once
// File descriptors: an owner that closes it, and whole writes retried
// after interruptions and short writes.
#include <cerrno>
#include <cstddef>
#include <unistd.h>
#include <utility>

namespace pictorum {

// Owns a descriptor (negative: none) and closes it at the end.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }
    // Closes now and reports the error close gave (0 when none).
    int close()
    {
        const int rc = ::close(std::exchange(fd_, -1));
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// 0 when every byte was written, else the errno of the failing write.
int writeAll(int fd, const void *data, std::size_t size);

} // namespace pictorum
