#pragma once
// The INI settings store beside the executable: every read gives what the
// file holds (opened again only when its folder's watch says it changed),
// every write replaces the file at once (temporary file + rename).
// One lock around each access, since web-server threads read while the UI
// writes.
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace pictorum {

class IKeyring;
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
    // kept as given). keyring may be null: passwords are then sealed in the
    // file (see WritePassword).
    SettingsStore(QString filePath, QString snapshotFolder, ISecretProtector *secrets,
                  IKeyring *keyring = nullptr);

    const QString &filePath() const { return filePath_; }
    const QString &snapshotFolder() const { return snapshotFolder_; }

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    int ReadInteger(const QString &section, const QString &key, int def) const;
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // A password key (FTPClient/Password, WebServer/Password, S3/SecretKey,
    // FTPClient/KeyPassphrase, an uploader's secret), protected per user.
    // WritePassword puts the password in the desktop's keyring when one
    // takes it, the file then holding only "keyring:<id>"; else (no keyring,
    // or a locked one) it is sealed with the protector, the file holding
    // Base64 of the sealed record, as before the keyring. So a sealed
    // password moves into the keyring the first time it is written. A
    // stored value that is neither is the password itself (typed in by
    // hand). WritePassword never stores a password in clear when a
    // protector is given: if protection fails it throws SettingsWriteError
    // and the stored value stays as it was. An empty password is stored as
    // empty, and its keyring entry removed.
    QString ReadPassword(const keys::StringKey &k = keys::FTPClientPassword) const;
    // The same, telling apart a stored password that cannot be had: a
    // protected record this user's key no longer opens (key lost or
    // replaced), or a keyring entry that is locked, missing or out of reach.
    // It then reads as empty with unopenable set and problem saying why.
    // The first read that finds the keyring locked asks the desktop to
    // unlock it (its own prompt, once, until it has been seen unlocked).
    struct StoredPassword {
        QString password;
        bool unopenable = false;
        QString problem;
        bool inKeyring = false;  // the file holds a keyring reference
        bool locked = false;     // unopenable because the keyring is locked
    };
    StoredPassword ReadStoredPassword(const keys::StringKey &k = keys::FTPClientPassword) const;
    // Secrets kept outside the INI (a custom uploader's key in its file):
    // the keyring's reference ("keyring:<id>") for secret when a keyring
    // takes it, else nullopt (the caller keeps the secret where it was).
    std::optional<QString> KeepInKeyring(const QString &label, const QString &secret);
    // The secret a reference stands for, read as ReadStoredPassword reads;
    // a value that is no reference is the secret itself.
    StoredPassword ReadSecretReference(const QString &value) const;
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

    // Change of the file on disk by others (not this store's writes):
    // listener is called, on the thread that found it out, outside the
    // store's lock. The descriptor turns readable when a change may have
    // come; takeChanges() then takes it in (any read does as well).
    void setChangeListener(std::function<void()> listener);
    int changeDescriptor() const;
    void takeChanges();
    // False while no watch tells the changes (the folder is missing, or the
    // system gave none): then only a read finds them.
    bool watchesChanges() const;

private:
    std::optional<QString> readRaw(const QString &section, const QString &key) const;
    void writeRaw(const QString &section, const QString &key, const QString &value);

    QString filePath_;
    QString snapshotFolder_;
    StoredPassword readKeyring(const QString &id) const;

    ISecretProtector *secrets_;
    IKeyring *keyring_;
    mutable std::atomic<bool> unlockAsked_{false};
    mutable std::mutex mutex_;
    mutable CachedSettingsFile file_;  // guarded by mutex_
    std::function<void()> changed_;    // set before other threads read
};

} // namespace pictorum
