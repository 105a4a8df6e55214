#pragma once
// Per-user protection of a stored secret (the FTP password), and the
// desktop's keyring that keeps secrets in place of the settings file.
#include <QByteArray>
#include <QString>
#include <optional>

namespace pictorum {

class ISecretProtector {
public:
    virtual ~ISecretProtector() = default;
    virtual std::optional<QByteArray> protect(const QByteArray &plain) = 0;
    // nullopt when the data was not protected by this user's key.
    virtual std::optional<QByteArray> unprotect(const QByteArray &protectedData) = 0;
    // True when data has the form protect() gives, whether or not this
    // user's key still opens it.
    virtual bool isProtectedRecord(const QByteArray &) const { return false; }
};

// The desktop's keyring (the Secret Service). Items are found by an id of
// the program's own; nothing here ever waits for a prompt, except
// requestUnlock(), which asks the desktop and returns at once. Callable
// from any thread.
class IKeyring {
public:
    enum class Status {
        Ok,
        Missing,      // read, remove: no item of that id
        Locked,       // the collection is locked; nothing was read or written
        Unavailable,  // no session bus, no Secret Service, no default collection
        Failed,       // the keyring answered with an error (detail)
    };
    struct Reply {
        Status status = Status::Failed;
        QByteArray secret;  // read: the secret when Ok
        QString detail;     // the keyring's own words, for a message
    };

    virtual ~IKeyring() = default;
    virtual Reply read(const QString &id) = 0;
    // Creates or replaces the item; label is what the keyring's own tools show.
    virtual Reply write(const QString &id, const QString &label, const QByteArray &secret) = 0;
    virtual Reply remove(const QString &id) = 0;
    // Asks the desktop to unlock the collection (its own prompt), without
    // waiting for the answer.
    virtual void requestUnlock() = 0;
};

} // namespace pictorum
