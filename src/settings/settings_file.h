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

// readSettingsFile that opens the file again only when it changed: the same
// file (device, inode), size, modification and change time as at the last
// read give the bytes read then. A stat costs far less than an open and a
// read, and the settings are read several times a tick. Not thread-safe.
class CachedSettingsFile {
public:
    explicit CachedSettingsFile(QString path) : path_(std::move(path)) {}
    SettingsFileContents read();
    // After a write of our own (the rename makes a new inode anyway).
    void forget() { cached_.reset(); }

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
