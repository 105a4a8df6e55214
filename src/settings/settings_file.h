#pragma once
// Whole-file reads and atomic replacement for the settings file: a reader
// sees either the old or the new file, never a half-written one.
#include <QByteArray>
#include <QString>

namespace pictorum {

struct SettingsFileContents {
    enum class State { Missing, Read, Unreadable };
    State state = State::Missing;
    QByteArray bytes;
};

SettingsFileContents readSettingsFile(const QString &path);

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
