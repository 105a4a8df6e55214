#pragma once
// Whole-file reads and atomic replacement for the settings file: a reader
// sees either the old or the new file, never a half-written one.
#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>

namespace pictorum {

struct SettingsFileContents {
    enum class State { Missing, Read, Unreadable };
    State state = State::Missing;
    QByteArray bytes;
};

SettingsFileContents readSettingsFile(const QString &path);

// Tells when a file may have changed: an inotify watch on its folder, so a
// file replaced by a rename is seen as well as one written in place. The
// kernel queues an event before the writer's call returns, so asking after
// a change always learns of it. Not thread-safe.
class FileChangeWatch {
public:
    explicit FileChangeWatch(const QString &path);
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch &) = delete;
    FileChangeWatch &operator=(const FileChangeWatch &) = delete;

    // Readable when an event waits; -1 when the system gives no watch.
    int descriptor() const { return fd_; }
    // The folder is watched (it existed when asked for, and still does).
    bool watching() const { return watch_ >= 0; }
    // Watches the folder if it is not watched yet (it may exist by now).
    void rewatch();
    // Takes the waiting events without blocking: true when one may concern
    // the file (or events were lost, or the folder went).
    bool takeChanges();

private:
    QByteArray folder_;
    QByteArray name_;
    int fd_ = -1;
    int watch_ = -1;
};

// readSettingsFile that opens the file again only when it changed. While
// its folder is watched, the bytes of the last read serve until an event
// of the folder concerns the file; without a watch, the same file (device,
// inode), size, modification and change time as at the last read give the
// bytes read then. The settings are read several times a tick. Not
// thread-safe.
class CachedSettingsFile {
public:
    explicit CachedSettingsFile(QString path) : path_(std::move(path)), watch_(path_) {}
    // changed, when given, is set when the file changed since the last read
    // (as far as the watch tells; always on the first read).
    SettingsFileContents read(bool *changed = nullptr);
    // After a write of our own (the rename makes a new inode anyway).
    void forget()
    {
        cached_.reset();
        watch_.rewatch();
    }
    // What FileChangeWatch::descriptor() and watching() give.
    int changeDescriptor() const { return watch_.descriptor(); }
    bool watching() const { return watch_.watching(); }
    // Takes the waiting events: true when the file changed.
    bool takeChanges();

private:
    struct Identity {
        unsigned long long device = 0, inode = 0;
        long long size = 0, mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
        bool operator==(const Identity &) const = default;
    };
    struct Cached {
        Identity identity;
        QByteArray bytes;
    };
    QString path_;
    FileChangeWatch watch_;
    std::optional<Cached> cached_;
};

// Writes a temporary file beside `path`, syncs it and renames it over `path`.
// The old file's permission bits are kept. On failure the temporary file is
// removed, `path` is untouched and false is returned.
// The temporary file has the old file's permission bits from its creation.
bool replaceSettingsFile(const QString &path, const QByteArray &bytes);

// Removes the temporaries of replaceSettingsFile that a killed process left
// beside path (regular files of this user only). Call once at start-up,
// while no other copy can be writing. Returns how many were removed.
int RemoveStaleSettingsTemporaries(const QString &path);

} // namespace pictorum
