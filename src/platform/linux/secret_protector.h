#pragma once
// Protects the stored FTP password with a random per-user key: libsodium
// secretbox, the protected bytes being nonce + ciphertext. The key lives in
// a 0600 file in a 0700 folder and is made on the first protect. A key file
// others can read or replace (open mode, another owner, a symlink, a folder
// others can write to) is never used: it is removed, said on stderr, and a
// new key is made.
#include "platform/secret.h"
#include <QString>
#include <sodium.h>
#include <array>
#include <mutex>

namespace pictorum {

class FileKeySecretProtector final : public ISecretProtector {
public:
    // keyFolder: where the key file is kept (created when missing).
    explicit FileKeySecretProtector(QString keyFolder);
    ~FileKeySecretProtector() override;

    std::optional<QByteArray> protect(const QByteArray &plain) override;
    std::optional<QByteArray> unprotect(const QByteArray &protectedData) override;
    // Nonce, MAC and at least one byte (an empty password is never sealed).
    bool isProtectedRecord(const QByteArray &data) const override;

    QString keyFilePath() const;

private:
    enum class Load { Loaded, Missing, Failed, Unsafe };
    enum class Folder { Safe, WasOpen, Refused };
    bool ensureKey(bool create);
    Folder checkKeyFolder();
    void discardKeyFile(const char *why);
    Load loadKeyFile();
    bool createKeyFile();

    QString keyFolder_;
    std::mutex mutex_;
    bool sodiumReady_ = false;
    bool haveKey_ = false;
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key_{};
};

// $XDG_DATA_HOME/pictorum, or ~/.local/share/pictorum.
QString defaultSecretKeyFolder();

} // namespace pictorum
