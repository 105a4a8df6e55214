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
bool replaceSettingsFile(const QString &path, const QByteArray &bytes);

} // namespace pictorum
