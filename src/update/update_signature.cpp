#include "update/update_signature.h"
#include "core/file_io.h"
#include "core/program_info.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictorum {

namespace {

constexpr char kMagic[] = "PICTORUM-UPDSIG2";
// The first form signed the program bytes only.
constexpr char kUnversionedMagic[] = "PICTORUM-UPDSIG1";
constexpr int kMagicBytes = 16;
static_assert(sizeof kMagic - 1 == kMagicBytes && sizeof kUnversionedMagic - 1 == kMagicBytes);
static_assert(kUpdateTrailerBytes == kUpdateVersionBytes + crypto_sign_BYTES + kMagicBytes);
static_assert(kUpdatePublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kUpdateSecretKeyBytes == crypto_sign_SECRETKEYBYTES);
static_assert(kUpdateSeedBytes == crypto_sign_SEEDBYTES);
constexpr char kContext[] = "pictorum update signature v2"; // and its NUL

void EnsureSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

std::optional<QByteArray> FromHex(const QString &hex, int bytes)
{
    const QByteArray text = hex.trimmed().toLatin1();
    if (text.size() != 2 * bytes)
        return std::nullopt;
    QByteArray raw(bytes, '\0');
    size_t length = 0;
    const char *end = nullptr;
    if (sodium_hex2bin(reinterpret_cast<unsigned char *>(raw.data()), size_t(raw.size()),
                       text.constData(), size_t(text.size()), nullptr, &length, &end) != 0
        || length != size_t(bytes) || end != text.constData() + text.size())
        return std::nullopt;
    return raw;
}

// Dotted decimal numbers, short enough for the trailer's field.
bool IsVersionText(QByteArrayView text)
{
    if (text.isEmpty() || text.size() >= kUpdateVersionBytes)
        return false;
    bool digitBefore = false;
    for (char c : text) {
        if (c == '.') {
            if (!digitBefore)
                return false;
            digitBefore = false;
        } else if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else {
            return false;
        }
    }
    return digitBefore;
}

// The version as the trailer holds it: the text, NULs to the field's size.
QByteArray VersionField(const QString &version)
{
    QByteArray field = version.toLatin1();
    field.resize(kUpdateVersionBytes, '\0');
    return field;
}

// The signed message: the context, the version field, then the SHA-512 of
// the first length bytes of fd. Empty when the file cannot be read.
std::optional<QByteArray> SignedMessage(int fd, off_t length, const QByteArray &versionField)
{
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    QByteArray buffer(64 * 1024, '\0');
    off_t at = 0;
    while (at < length) {
        const size_t want = size_t(std::min<off_t>(buffer.size(), length - at));
        const ssize_t got = ::pread(fd, buffer.data(), want, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char *>(buffer.constData()),
                                  size_t(got));
        at += got;
    }
    QByteArray message(kContext, sizeof kContext);
    message.append(versionField);
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&state, digest);
    message.append(reinterpret_cast<const char *>(digest), sizeof digest);
    return message;
}

bool ReadAt(int fd, char *data, size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, data, size, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= size_t(got);
        at += got;
    }
    return true;
}

} // namespace

UpdateKeyPair GenerateUpdateKeyPair()
{
    EnsureSodium();
    UpdateKeyPair pair{QByteArray(kUpdatePublicKeyBytes, '\0'), QByteArray(kUpdateSecretKeyBytes, '\0')};
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

std::optional<QByteArray> UpdatePublicKeyFromHex(const QString &hex)
{
    return FromHex(hex, kUpdatePublicKeyBytes);
}

std::optional<QByteArray> UpdateSecretKeyFromHex(const QString &hex)
{
    if (auto whole = FromHex(hex, kUpdateSecretKeyBytes))
        return whole;
    const std::optional<QByteArray> seed = FromHex(hex, kUpdateSeedBytes);
    if (!seed)
        return std::nullopt;
    EnsureSodium();
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    QByteArray secret(kUpdateSecretKeyBytes, '\0');
    crypto_sign_seed_keypair(publicKey, reinterpret_cast<unsigned char *>(secret.data()),
                             reinterpret_cast<const unsigned char *>(seed->constData()));
    return secret;
}

SignatureResult VerifyUpdateSignature(int fd, const QByteArray &publicKey)
{
    if (publicKey.size() != kUpdatePublicKeyBytes || sodium_init() < 0)
        return {SignatureCheck::NoKey, {}};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return {SignatureCheck::Unreadable, {}};
    char magic[kMagicBytes];
    if (info.st_size >= kMagicBytes) {
        if (!ReadAt(fd, magic, sizeof magic, info.st_size - kMagicBytes))
            return {SignatureCheck::Unreadable, {}};
        if (std::memcmp(magic, kUnversionedMagic, kMagicBytes) == 0)
            return {SignatureCheck::Unversioned, {}};
    }
    if (info.st_size < kUpdateTrailerBytes || std::memcmp(magic, kMagic, kMagicBytes) != 0)
        return {SignatureCheck::Unsigned, {}};
    const off_t programBytes = info.st_size - kUpdateTrailerBytes;
    char trailer[kUpdateTrailerBytes];
    if (!ReadAt(fd, trailer, sizeof trailer, programBytes))
        return {SignatureCheck::Unreadable, {}};
    const QByteArray versionField(trailer, kUpdateVersionBytes);
    const char *signature = trailer + kUpdateVersionBytes;
    const std::optional<QByteArray> message = SignedMessage(fd, programBytes, versionField);
    if (!message)
        return {SignatureCheck::Unreadable, {}};
    const int rc = crypto_sign_verify_detached(
        reinterpret_cast<const unsigned char *>(signature),
        reinterpret_cast<const unsigned char *>(message->constData()), size_t(message->size()),
        reinterpret_cast<const unsigned char *>(publicKey.constData()));
    if (rc != 0)
        return {SignatureCheck::Invalid, {}};
    // Signed, so written by the tool; a field that is no version is still refused.
    const QByteArrayView text(versionField.constData(),
                              qstrnlen(versionField.constData(), kUpdateVersionBytes));
    if (!IsVersionText(text))
        return {SignatureCheck::Invalid, {}};
    return {SignatureCheck::Valid, QString::fromLatin1(text)};
}

SignatureResult VerifyUpdateFile(const QString &path, const QByteArray &publicKey)
{
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return {SignatureCheck::Unreadable, {}};
    return VerifyUpdateSignature(file.get(), publicKey);
}

QString BuildVersionOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SigningError("Cannot open file " + path.toStdString());
    if (file.size() == 0)
        throw SigningError("No version mark in " + path.toStdString() + ": is it a Pictorum build?");
    const uchar *mapped = file.map(0, file.size());
    if (!mapped)
        throw SigningError("Cannot read file " + path.toStdString());
    const QByteArrayView bytes(reinterpret_cast<const char *>(mapped), file.size());
    const QByteArrayView prefix(kVersionMarkPrefix);
    QString version;
    for (qsizetype at = bytes.indexOf(prefix); at >= 0; at = bytes.indexOf(prefix, at + 1)) {
        const QByteArrayView rest = bytes.sliced(at + prefix.size()).first(
            std::min<qsizetype>(kVersionMarkBytes - prefix.size(), bytes.size() - at - prefix.size()));
        const qsizetype end = rest.indexOf('\0');
        if (end < 0 || !IsVersionText(rest.first(end)))
            continue; // the prefix alone, as the code that looks for it holds it
        const QString found = QString::fromLatin1(rest.first(end));
        if (!version.isEmpty() && found != version)
            throw SigningError("Version marks of " + version.toStdString() + " and " + found.toStdString()
                               + " in " + path.toStdString());
        version = found;
    }
    if (version.isEmpty())
        throw SigningError("No version mark in " + path.toStdString() + ": is it a Pictorum build?");
    return version;
}

QString SignUpdateFile(const QString &path, const QByteArray &secretKey)
{
    if (secretKey.size() != kUpdateSecretKeyBytes)
        throw SigningError("the secret key must be 64 bytes");
    EnsureSodium();
    const QString version = BuildVersionOf(path);
    const QByteArray versionField = VersionField(version);
    const QByteArray name = QFile::encodeName(path);
    const FileDescriptor file(::open(name.constData(), O_RDWR | O_CLOEXEC));
    struct stat info {};
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw SigningError("Cannot open file " + path.toStdString());
    const std::optional<QByteArray> message = SignedMessage(file.get(), info.st_size, versionField);
    if (!message)
        throw SigningError("Cannot read file " + path.toStdString());

    char trailer[kUpdateTrailerBytes];
    std::memcpy(trailer, versionField.constData(), kUpdateVersionBytes);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(trailer + kUpdateVersionBytes), nullptr,
                         reinterpret_cast<const unsigned char *>(message->constData()),
                         size_t(message->size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    std::memcpy(trailer + kUpdateVersionBytes + crypto_sign_BYTES, kMagic, kMagicBytes);
    if (::lseek(file.get(), 0, SEEK_END) < 0 || writeAll(file.get(), trailer, sizeof trailer) != 0
        || ::fsync(file.get()) != 0) {
        // A half-written trailer would leave a file that looks signed.
        [[maybe_unused]] const int ignored = ::ftruncate(file.get(), info.st_size);
        throw SigningError("Cannot write file " + path.toStdString());
    }
    return version;
}

} // namespace pictorum
