#pragma once
// Snapshot file names and the shared JPEG encoder.
#include "platform/types.h"
#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace pictorum {

class SnapshotNamer {
public:
    // folder() is read afresh on every call (Main/TempFolder).
    explicit SnapshotNamer(std::function<QString()> folder);
    // Folder + counter + ".jpg" for the first counter whose name is not an
    // existing file; the counter keeps that number.
    QString NextSnapshotFileName();
    int counter() const { return counter_; }
    void reset() { counter_ = 0; }

private:
    std::function<QString()> folder_;
    int counter_ = 0;
};

class SnapshotWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One encoder for the program: quality 90, baseline, 24-bit. Assign-then-save
// is one critical section.
class JpegEncoder {
public:
    // A zero-size bitmap gives empty data.
    QByteArray encode(const Bitmap &bitmap);
    // Creates the file exclusively (never overwrites) and writes the JPEG.
    // Throws SnapshotWriteError when the file cannot be created or written.
    void saveToNewFile(const Bitmap &bitmap, const QString &path);

private:
    std::mutex mutex_;
};

// The store step: name from namer, exclusive create; when a file appears
// between the name search and the create, moves on to the next free number.
// Returns the file written; throws SnapshotWriteError on failure.
QString StoreSnapshot(JpegEncoder &encoder, SnapshotNamer &namer, const Bitmap &bitmap);

} // namespace pictorum
