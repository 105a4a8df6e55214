#pragma once
// The publisher's Ed25519 signature of an update file. It is appended as a
// trailer, so a signed program stays a plain executable:
//
//   program bytes | signature (64 bytes) | "PICTORUM-UPDSIG1" (16 bytes)
//
// The signature covers the context "pictorum update signature v1" and a NUL
// byte, followed by the SHA-512 of the program bytes; the file is hashed in
// chunks, never held in memory whole.
#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace pictorum {

inline constexpr int kUpdatePublicKeyBytes = 32;
inline constexpr int kUpdateSecretKeyBytes = 64;
inline constexpr int kUpdateSeedBytes = 32;
inline constexpr int kUpdateTrailerBytes = 64 + 16;

struct UpdateKeyPair {
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // 64 bytes (seed followed by the public key)
};

// A fresh random key pair; throws std::runtime_error when libsodium cannot start.
UpdateKeyPair GenerateUpdateKeyPair();

// 64 hex digits -> 32 bytes; anything else (blank, odd length, other
// characters, another size) -> nothing.
std::optional<QByteArray> UpdatePublicKeyFromHex(const QString &hex);
// 128 hex digits (a whole secret key) or 64 (its seed) -> the 64-byte secret key.
std::optional<QByteArray> UpdateSecretKeyFromHex(const QString &hex);

enum class SignatureCheck {
    Valid,
    NoKey,      // no usable publisher key: nothing can be trusted
    Unsigned,   // too short or no trailer
    Invalid,    // a trailer whose signature does not verify
    Unreadable, // the file could not be read
};

// Checks the file open as fd (read from its start, the file offset is
// left alone) against publicKey (32 bytes; any other size is NoKey).
SignatureCheck VerifyUpdateSignature(int fd, const QByteArray &publicKey);
SignatureCheck VerifyUpdateFile(const QString &path, const QByteArray &publicKey);

class SigningError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends the trailer signed with secretKey (64 bytes) to the file. Throws
// SigningError when the file cannot be read or written or the key is wrong.
void SignUpdateFile(const QString &path, const QByteArray &secretKey);

} // namespace pictorum
