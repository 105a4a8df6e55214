#pragma once
// Small file helpers shared by the start-up, the About box, the banner, the
// updater and the settings dialog.
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace pictorum {

// "Cannot open file <source>" or "Cannot create file <destination>"; a read
// or write that fails half-way is "Cannot read file ..." / "Cannot write file ...".
class FileCopyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Copies source byte for byte onto destination, overwriting it. When
// destination is an existing folder the file lands in it under the source's
// name. Time stamps and permissions are not copied. Returns the path written.
QString CopyFileTo(const QString &source, const QString &destination);

// Attribute bits of a file as this system sees them.
enum FileAttribute : unsigned {
    ReadOnly = 0x01,   // no write permission bit set for anyone
    Hidden = 0x02,     // the name starts with "."
    Directory = 0x10,
    Executable = 0x40, // a regular file with an execute permission bit
    SymLink = 0x400,   // the path itself is a symbolic link
};
using FileAttributes = unsigned;

// True when path has every bit of attributes; false when its attributes
// cannot be read (a missing file, a dangling link).
bool FileHasAttributes(const QString &path, FileAttributes attributes);


} // namespace pictorum
