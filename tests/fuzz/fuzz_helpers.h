#pragma once
// Small pieces shared by the fuzz targets.
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace pictorum::fuzz {

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A failed property of the code under test: a crash the fuzzer reports.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition))                                                                      \
            std::abort();                                                                      \
    } while (0)

} // namespace pictorum::fuzz
