#pragma once
// Snapshot file names, and snapshot files created exclusively.
#include "output/jpeg_encoder.h"
#include "platform/types.h"
#include <QByteArray>
#include <QString>
#include <functional>

namespace pictorum {

class SnapshotNamer {
public:
    // folder() is read afresh on every call (Main/TempFolder) and used as a
    // prefix exactly as it is, separator or not. When it is madeFolder (the
    // default folder of an installed copy) and missing, it is made first,
    // with its parents; SnapshotWriteError when that fails.
    explicit SnapshotNamer(std::function<QString()> folder, QString madeFolder = {});
    // Folder + counter + ".jpg" for the first counter whose name is not an
    // existing file (a folder of that name does not count); the counter keeps
    // that number and never goes down.
    QString NextSnapshotFileName();
    int counter() const { return counter_; }
    void reset() { counter_ = 0; }

private:
    std::function<QString()> folder_;
    QString madeFolder_;
    int counter_ = 0;
};

// Creates the file exclusively (never overwrites) and writes data. Throws
// SnapshotWriteError when the file cannot be created or written; a file it
// created is removed again when the write fails.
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
