#pragma once
// Snapshot file names and the shared JPEG encoder.
#include "platform/types.h"
#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace pictorum {

class SnapshotNamer {
public:
    // folder() is read afresh on every call (Main/TempFolder) and used as a
    // prefix exactly as it is, separator or not.
    explicit SnapshotNamer(std::function<QString()> folder);
    // Folder + counter + ".jpg" for the first counter whose name is not an
    // existing file (a folder of that name does not count); the counter keeps
    // that number and never goes down.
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

// One encoder for the program: libjpeg defaults (4:2:0), quality 90 with
// baseline tables, 24-bit colour. Assign-then-save is one critical section,
// so the web server threads and the main thread can share it.
// With more than one thread, an image of 8 MCU rows per thread or more is
// compressed in horizontal strips at once and joined into one baseline JPEG
// with a restart marker per MCU row: the same tables and sampling, and the
// same pixels when decoded as one compressed at a time.
class JpegEncoder {
public:
    // threads: 0 for one per core this process may run on; 1 for one strip.
    explicit JpegEncoder(int threads = 0);
    int threads() const { return threads_; }

    // The JPEG of bitmap; a zero-width or zero-height bitmap gives empty data.
    QByteArray encode(const Bitmap &bitmap);
    // Creates the file exclusively (never overwrites) and writes the JPEG.
    // Throws SnapshotWriteError when the file cannot be created or written;
    // a file it created is removed again when the write fails.
    void saveToNewFile(const Bitmap &bitmap, const QString &path);

private:
    int stripsFor(int height) const;

    const int threads_;
    std::mutex mutex_;
    std::vector<QByteArray> stripBuffers_;  // guarded by mutex_
};

// Writes data to a file it creates exclusively. Throws SnapshotWriteError.
void WriteNewFile(const QString &path, const QByteArray &data);

// The store step: name from namer, exclusive create; when a file appears
// between the name search and the create, moves on to the next free number.
// A folder in the way is a failure. Returns the file written; throws
// SnapshotWriteError on failure.
QString StoreSnapshot(JpegEncoder &encoder, SnapshotNamer &namer, const Bitmap &bitmap);
// The same with the names coming from nextName (one call per attempt).
QString StoreSnapshot(JpegEncoder &encoder, const std::function<QString()> &nextName,
                      const Bitmap &bitmap);

} // namespace pictorum
