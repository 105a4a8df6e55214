#pragma once
// The publisher's Ed25519 signature of an update file. It is appended as a
// trailer, so a signed program stays a plain executable:
//
//   program bytes | version (32 bytes) | signature (64 bytes) | "PICTORUM-UPDSIG2" (16 bytes)
//
// The version is the build's own (read from its version mark when it is
// signed), NUL-padded. The signature covers the context "pictorum update
// signature v2" and a NUL byte, the version field, and the SHA-512 of the
// program bytes; the file is hashed in chunks, never held in memory whole.
// A version is signed so that no reply can present an old build, or this
// very one, as a newer one.
#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace pictorum {

inline constexpr int kUpdatePublicKeyBytes = 32;
inline constexpr int kUpdateSecretKeyBytes = 64;
inline constexpr int kUpdateSeedBytes = 32;
inline constexpr int kUpdateVersionBytes = 32;
inline constexpr int kUpdateTrailerBytes = kUpdateVersionBytes + 64 + 16;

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
    NoKey,       // no usable publisher key: nothing can be trusted
    Unsigned,    // too short or no trailer
    Unversioned, // the first trailer form, which signed no version: any old build may carry one
    Invalid,     // a trailer whose signature does not verify
    Unreadable,  // the file could not be read
};

struct SignatureResult {
    SignatureCheck check = SignatureCheck::Unreadable;
    QString version; // Valid: the signed version
};

// Checks the file open as fd (read from its start, the file offset is
// left alone) against publicKey (32 bytes; any other size is NoKey).
SignatureResult VerifyUpdateSignature(int fd, const QByteArray &publicKey);
SignatureResult VerifyUpdateFile(const QString &path, const QByteArray &publicKey);

class SigningError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The version a build's version mark names (core/program_info.h). Throws
// SigningError when the file cannot be read, holds no mark, or marks of
// different versions.
QString BuildVersionOf(const QString &path);

// Appends the trailer signed with secretKey (64 bytes) to the file, with
// the version of its mark; returns that version. Throws SigningError when
// the file cannot be read or written, holds no single version, or the key
// is wrong.
QString SignUpdateFile(const QString &path, const QByteArray &secretKey);

} // namespace pictorum
