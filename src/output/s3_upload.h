#pragma once
// Uploads of snapshots to an S3-compatible bucket (a cloud bucket, Ceph,
// MinIO): a signed PUT (libcurl's AWS SigV4 plus the body's SHA-256, which
// libcurl leaves out and the storage requires), the link to the object,
// deletion, and the settings page's check.
#include "net/curl_handles.h"
#include "output/remote_names.h"
#include <QDateTime>
#include <QString>
#include <memory>

namespace pictorum {

class SettingsStore;

struct S3Settings {
    bool enabled = false;
    QString endpoint;     // http or https address of the storage
    QString region;
    QString bucket;
    QString keyPattern;   // "%n" and "%d" as for the FTP file pattern
    QString accessKey;
    QString secretKey;
    // The stored secret is a protected record this user's key no longer
    // opens: nothing is signed, every request fails.
    bool secretUnopenable = false;
    bool secretLocked = false;  // because the keyring is locked
    bool pathStyle = true;     // endpoint/bucket/key, else bucket.host/key
    bool publicRead = true;    // public-read and an unsigned link, else a presigned one
    int linkLifetime = 604800; // seconds a presigned link works
    QString linkPrefix;        // non-empty: the link is this prefix and the key

    bool configured() const { return enabled && !endpoint.isEmpty() && !bucket.isEmpty(); }
};

// The S3 keys of the store (the secret through ReadStoredPassword).
S3Settings ReadS3Settings(const SettingsStore &store);

// Longest reply body kept from the storage; a longer one fails the request.
inline constexpr qint64 kS3ReplyLimit = 64 * 1024;

struct S3Result {
    bool ok = false;
    long status = 0;        // the last HTTP status, 0 when none came
    QString key;            // ok: the key the object lies under
    bool alreadyThere = false;
    // What failed, for the balloon and the history: the request, the
    // status and the storage's error code and message ("PUT shot-1.jpg:
    // HTTP 403 SignatureDoesNotMatch"), or the transfer's reason. Never
    // the secret key.
    QString error;
};

struct S3Connection;

class S3Uploader {
public:
    explicit S3Uploader(TransferLimits limits = {});

    // Puts localFile with Content-Type image/jpeg under the key naming
    // chooses: with keepExisting a key that is there is never replaced
    // (a GET of its first byte, then a conditional PUT, If-None-Match: *); an object
    // with the same content (its x-amz-meta-sha256, else an ETag equal to
    // the MD5) counts as stored. Redirects are not followed. Blocking.
    S3Result upload(const S3Settings &settings, const QString &localFile, const RemoteNaming &naming,
                    TransferControl control = {}) const;
    // Deletes the object at its address (S3ObjectUrl) with the settings'
    // region and keys.
    S3Result remove(const S3Settings &settings, const QString &objectUrl, TransferControl control = {}) const;
    // Puts a small object and deletes it again: ok, or which step failed
    // and why.
    S3Result check(const S3Settings &settings, TransferControl control = {}) const;

    // The object's address for a key.
    static QString objectUrl(const S3Settings &settings, const QString &key);

private:
    TransferLimits limits_;
    // One handle kept from request to request (and shared by copies), so
    // uploads in a row go over one connection; a request that finds it
    // taken by another thread opens its own.
    std::shared_ptr<S3Connection> connection_;
};

// The link for the links list: the prefix and the key when a prefix is set,
// else the object's address, presigned at now for linkLifetime when the
// bucket is private.
QString S3Link(const S3Settings &settings, const QString &key, const QDateTime &now);

} // namespace pictorum
