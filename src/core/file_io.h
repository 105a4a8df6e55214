#pragma once
// Whole writes to a file descriptor, retried after interruptions and short
// writes.
#include <cstddef>

namespace pictorum {

// 0 when every byte was written, else the errno of the failing write.
int writeAll(int fd, const void *data, std::size_t size);

} // namespace pictorum
