#pragma once
// Per-user protection of a stored secret (the FTP password).
#include <QByteArray>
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

} // namespace pictorum
