#pragma once
// The shared JPEG encoder.
#include "platform/types.h"
#include <QByteArray>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace pictorum {

// A snapshot that could not be encoded or written: the encoder's failure is
// the snapshot's, so its callers catch one error for both.
class SnapshotWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A JPEG as the pieces it was compressed in: written one after another
// they are the file. Holding it keeps the pieces; nothing is copied.
class JpegStream {
public:
    struct Piece {
        QByteArray owner;  // shares the buffer, no copy
        qsizetype offset = 0;
        qsizetype size = 0;
        const char *data() const { return owner.constData() + offset; }
    };
    const std::vector<Piece> &pieces() const { return pieces_; }
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // The pieces joined (one copy).
    QByteArray toByteArray() const;
    // data as one piece.
    static JpegStream of(QByteArray data);

private:
    friend class JpegEncoder;
    std::vector<Piece> pieces_;
};

// One encoder for the program: libjpeg defaults (4:2:0), quality 90 with
// baseline tables, 24-bit colour. Each encode is one critical section, so
// the web server threads and the main thread can share it.
// With more than one thread, an image of 16 MCU rows or more is compressed
// in horizontal strips by a pool of threads kept for the next image (the
// caller's thread works too), more strips than threads so that none waits
// for a slow one, and the strips follow one another in the stream, with a
// restart marker per MCU row: the same tables and sampling, and the same
// pixels when decoded as one compressed at a time.
class JpegEncoder {
public:
    // threads: 0 for one per core this process may run on; 1 for one strip.
    // stripMcuRows: the MCU rows of a strip, 0 to choose them by the image.
    explicit JpegEncoder(int threads = 0, int stripMcuRows = 0);
    ~JpegEncoder();
    int threads() const { return threads_; }

    // The JPEG of bitmap; a zero-width or zero-height bitmap gives empty data.
    // Throws SnapshotWriteError when libjpeg fails.
    QByteArray encode(const Bitmap &bitmap);
    // The same, as the pieces compressed (no join).
    JpegStream encodeStream(const Bitmap &bitmap);

    class Pool;

private:
    int stripMcuRowsFor(int height) const;

    const int threads_;
    const int stripMcuRows_;
    std::mutex mutex_;
    // Guarded by mutex_: one buffer per strip, reused while no stream still
    // holds it (fresh pages for every strip cost page faults, which the
    // threads of one process take in turn).
    std::vector<QByteArray> stripBuffers_;
    std::unique_ptr<Pool> pool_;  // started at the first image in strips
};

} // namespace pictorum
