#pragma once
// The desktop's keyring through libsecret (the Secret Service on the
// session bus). Only the synchronous calls that never prompt are used for
// reading and writing: a locked collection is reported as Locked, it is
// never unlocked behind the caller's back. requestUnlock() asks for the
// desktop's unlock prompt on a thread of its own.
#include "platform/secret.h"
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace pictorum {

class SecretServiceKeyring final : public IKeyring {
public:
    // application: the value of the items' "application" attribute.
    explicit SecretServiceKeyring(QString application = QStringLiteral("pictorum"));
    ~SecretServiceKeyring() override;

    Reply read(const QString &id) override;
    Reply write(const QString &id, const QString &label, const QByteArray &secret) override;
    Reply remove(const QString &id) override;
    void requestUnlock() override;

private:
    QByteArray application_;
    std::mutex mutex_;
    // Shared with the unlock thread, which may outlive the keyring when the
    // desktop's prompt never answers the cancel.
    std::shared_ptr<void> cancellable_;  // a GCancellable
    std::thread unlocker_;
    std::shared_ptr<std::atomic<bool>> unlocking_ = std::make_shared<std::atomic<bool>>(false);
};

// Whether a session bus can be reached at all, without starting one:
// DBUS_SESSION_BUS_ADDRESS, else the socket $XDG_RUNTIME_DIR/bus.
bool SessionBusConfigured();

} // namespace pictorum
