#pragma once
// The INI settings store beside the executable: every read goes to the
// file (opened again only when it changed since the last read), every write
// replaces the file at once (temporary file + rename).
// One lock around each access, since web-server threads read while the UI
// writes.
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include <QString>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace pictorum {

class ISecretProtector;

// A write the system refused: "Unable to write to <full path>".
class SettingsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SettingsStore {
public:
    // filePath: the executable's full path plus ".ini". snapshotFolder ends
    // in a separator and is the default of Main/TempFolder (the program
    // folder of a portable copy). secrets may be null (the password is then
    // kept as given).
    SettingsStore(QString filePath, QString snapshotFolder, ISecretProtector *secrets);

    const QString &filePath() const { return filePath_; }
    const QString &snapshotFolder() const { return snapshotFolder_; }

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    int ReadInteger(const QString &section, const QString &key, int def) const;
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // A password key (FTPClient/Password, WebServer/Password), protected per
    // user. A stored value that is not a protected record (strict Base64 of
    // the protector's form) is the password itself (typed in by hand).
    // WritePassword never stores a password in clear when a protector is
    // given: if protection fails it throws SettingsWriteError and the stored
    // value stays as it was. An empty password is stored as empty.
    QString ReadPassword(const keys::StringKey &k = keys::FTPClientPassword) const;
    // The same, telling apart a protected record this user's key no longer
    // opens (key lost or replaced): its text is no password, and it reads
    // as empty with unopenable set.
    struct StoredPassword {
        QString password;
        bool unopenable = false;
    };
    StoredPassword ReadStoredPassword(const keys::StringKey &k = keys::FTPClientPassword) const;
    void WritePassword(const QString &password, const keys::StringKey &k = keys::FTPClientPassword);

    // Typed access through the key table, so each key has one default.
    // The password keys go through ReadPassword/WritePassword.
    QString read(const keys::StringKey &k) const;
    int read(const keys::IntKey &k) const;
    bool read(const keys::BoolKey &k) const;
    void write(const keys::StringKey &k, const QString &value);
    void write(const keys::IntKey &k, int value);
    void write(const keys::BoolKey &k, bool value);
    // The same for handlers that go on when the system refuses the write:
    // false (and the store as it was) instead of SettingsWriteError.
    template <typename Key, typename Value> bool tryWrite(const Key &k, const Value &value)
    {
        try {
            write(k, value);
            return true;
        } catch (const SettingsWriteError &) {
            return false;
        }
    }

private:
    std::optional<QString> readRaw(const QString &section, const QString &key) const;
    void writeRaw(const QString &section, const QString &key, const QString &value);

    QString filePath_;
    QString snapshotFolder_;
    ISecretProtector *secrets_;
    mutable std::mutex mutex_;
    mutable CachedSettingsFile file_;  // guarded by mutex_
};

} // namespace pictorum
