#include "output/s3_upload.h"

#include "net/s3_presign.h"
#include "settings/settings_store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>
#include <QXmlStreamReader>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

namespace pictorum {

S3Settings ReadS3Settings(const SettingsStore &store)
{
    S3Settings s;
    s.enabled = store.read(keys::S3Enabled);
    s.endpoint = store.read(keys::S3Endpoint).trimmed();
    s.region = store.read(keys::S3Region).trimmed();
    s.bucket = store.read(keys::S3Bucket).trimmed();
    s.keyPattern = store.read(keys::S3KeyPattern);
    s.accessKey = store.read(keys::S3AccessKey).trimmed();
    const SettingsStore::StoredPassword secret = store.ReadStoredPassword(keys::S3SecretKey);
    s.secretKey = secret.password;
    s.secretUnopenable = secret.unopenable;
    s.secretLocked = secret.locked;
    s.pathStyle = store.read(keys::S3PathStyle);
    s.publicRead = store.read(keys::S3Public);
    s.linkLifetime = keys::S3LinkLifetime.clamp(store.read(keys::S3LinkLifetime));
    s.linkPrefix = store.read(keys::S3LinkPrefix).trimmed();
    return s;
}

namespace {

S3Object ObjectOf(const S3Settings &settings, const QString &key)
{
    return {settings.endpoint, settings.region, settings.bucket, key, settings.pathStyle};
}

struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray body;
    bool overLimit = false;
    // A look needs only the headers of a success: its body is not read.
    bool headersOnly = false;
    bool stoppedAfterHeaders = false;
    long headerStatus = 0;
    QByteArray etag;
    QByteArray sha256;  // x-amz-meta-sha256
    QString transferError;
};

size_t CollectBody(char *data, size_t size, size_t count, void *user)
{
    auto *reply = static_cast<Reply *>(user);
    const size_t n = size * count;
    if (reply->headersOnly && reply->headerStatus >= 200 && reply->headerStatus < 300) {
        reply->stoppedAfterHeaders = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (reply->body.size() + qint64(n) > kS3ReplyLimit) {
        reply->overLimit = true;
        return CURL_WRITEFUNC_ERROR;
    }
    reply->body.append(data, qsizetype(n));
    return n;
}

size_t CollectHeader(char *data, size_t size, size_t count, void *user)
{
    auto *reply = static_cast<Reply *>(user);
    const size_t n = size * count;
    const QByteArray line(data, qsizetype(std::min<size_t>(n, 1024)));
    if (line.startsWith("HTTP/")) {
        // A new reply (after a 100 Continue, say): its own headers follow.
        reply->headerStatus = line.split(' ').value(1).toLong();
        reply->etag.clear();
        reply->sha256.clear();
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "etag")
            reply->etag = QByteArray(value).replace('"', QByteArray());
        else if (name == "x-amz-meta-sha256")
            reply->sha256 = value.toLower();
    }
    return n;
}

struct Body {
    const QByteArray *data = nullptr;
    qsizetype at = 0;
};

size_t SendBody(char *buffer, size_t size, size_t count, void *user)
{
    auto *body = static_cast<Body *>(user);
    const qsizetype n = std::min<qsizetype>(qsizetype(size * count), body->data->size() - body->at);
    std::memcpy(buffer, body->data->constData() + body->at, size_t(n));
    body->at += n;
    return size_t(n);
}

// The storage's own words from an error reply: "<Code>: <Message>".
QString ErrorOfBody(const QByteArray &body)
{
    QXmlStreamReader xml(body);
    QString code, message;
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("Code"))
            code = xml.readElementText().left(200);
        else if (xml.name() == QLatin1String("Message"))
            message = xml.readElementText().left(300);
    }
    if (code.isEmpty())
        return message;
    return message.isEmpty() ? code : code + QStringLiteral(": ") + message;
}

} // namespace

struct S3Connection {
    std::mutex mutex;
    CurlEasy handle;  // made at the first request
};

namespace {

class S3Client {
public:
    S3Client(const S3Settings &settings, const TransferLimits &limits, TransferControl control,
             S3Connection &connection)
        : settings_(settings), limits_(limits), control_(std::move(control)), connection_(connection)
    {
    }

    // One signed request to url. body: what a PUT sends (empty for the rest).
    Reply request(const char *method, const QString &url, const QByteArray &body,
                  const QList<QByteArray> &extraHeaders, bool headersOnly = false) const
    {
        Reply reply;
        reply.headersOnly = headersOnly;
        TransferMonitor monitor(control_);
        // The kept handle when free: reset, it keeps its open connection.
        std::unique_lock kept(connection_.mutex, std::try_to_lock);
        CurlEasy own;
        CURL *h = nullptr;
        if (kept) {
            if (!connection_.handle)
                connection_.handle = MakeCurlEasy();
            h = connection_.handle.get();
            curl_easy_reset(h);  // in case a request before ended by a throw
        } else {
            own = MakeCurlEasy();
            h = own.get();
        }
        ApplyCommonOptions(h, limits_, monitor);
        const QByteArray address = url.toUtf8();
        curl_easy_setopt(h, CURLOPT_URL, address.constData());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CollectHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply);

        const QByteArray verb(method);
        Body sent{&body, 0};
        if (verb == "PUT") {
            curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(body.size()));
            curl_easy_setopt(h, CURLOPT_READFUNCTION, &SendBody);
            curl_easy_setopt(h, CURLOPT_READDATA, &sent);
        } else if (verb == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (verb != "GET") {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
        }

        // Every header given here is signed: an empty "Expect:" to drop
        // libcurl's own would be signed but never sent.
        CurlSlist headers;
        AppendToSlist(headers, ("x-amz-content-sha256: " + Sha256Hex(body)).constData());
        for (const QByteArray &line : extraHeaders)
            AppendToSlist(headers, line.constData());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

        const QByteArray sigv4 = "aws:amz:" + settings_.region.toUtf8() + ":s3";
        const QByteArray user = settings_.accessKey.toUtf8();
        QByteArray secret = settings_.secretKey.toUtf8();
        curl_easy_setopt(h, CURLOPT_AWS_SIGV4, sigv4.constData());
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, secret.constData());

        reply.code = PerformTransfer(h, [&monitor] { return monitor.cancelled(); });
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
        // The kept handle lets go of this request's options (its copy of the
        // secret, the lists freed below) and keeps only the connection.
        if (kept)
            curl_easy_reset(h);
        secret.fill('\0');
        if (reply.stoppedAfterHeaders)
            reply.code = CURLE_OK;
        if (reply.code != CURLE_OK && !reply.overLimit)
            reply.transferError = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : CurlErrorText(reply.code);
        return reply;
    }

    // Why a request failed, or empty when it did not.
    static QString failure(const char *method, const QString &key, const Reply &reply)
    {
        const QString what = QString::fromLatin1(method) + u' ' + key + QStringLiteral(": ");
        const QString cut = QStringLiteral("the storage's reply is larger than %1 KiB").arg(kS3ReplyLimit / 1024);
        if (reply.overLimit && reply.status < 300)
            return what + cut;
        if (reply.code != CURLE_OK && !reply.overLimit)
            return what + reply.transferError;
        if (reply.status >= 300 && reply.status < 400)
            return what + QStringLiteral("HTTP %1, a redirect (not followed): check the endpoint and the "
                                         "address style")
                              .arg(reply.status);
        if (reply.status >= 300 || reply.status < 200) {
            const QString own = ErrorOfBody(reply.body);
            return what + QStringLiteral("HTTP %1").arg(reply.status) + (own.isEmpty() ? QString() : u' ' + own)
                   + (reply.overLimit ? QStringLiteral(" (") + cut + u')' : QString());
        }
        return {};
    }

private:
    const S3Settings &settings_;
    TransferLimits limits_;
    TransferControl control_;
    S3Connection &connection_;
};

std::optional<QString> UnusableSettings(const S3Settings &settings)
{
    if (settings.secretUnopenable)
        return QStringLiteral("the stored secret key no longer opens with this user's key");
    if (S3ObjectUrl(ObjectOf(settings, QStringLiteral("x"))).isEmpty())
        return QStringLiteral("the endpoint is no http or https address: %1").arg(settings.endpoint);
    return std::nullopt;
}

QString KeyError(const QString &key)
{
    if (key.isEmpty())
        return QStringLiteral("the key pattern gives an empty key");
    if (key.toUtf8().size() > 1024)
        return QStringLiteral("the key is longer than 1024 bytes");
    return {};
}

} // namespace

S3Uploader::S3Uploader(TransferLimits limits) : limits_(limits), connection_(std::make_shared<S3Connection>()) {}

QString S3Uploader::objectUrl(const S3Settings &settings, const QString &key)
{
    return S3ObjectUrl(ObjectOf(settings, key));
}

S3Result S3Uploader::upload(const S3Settings &settings, const QString &localFile, const RemoteNaming &naming,
                            TransferControl control) const
{
    S3Result result;
    if (const auto unusable = UnusableSettings(settings)) {
        result.error = *unusable;
        return result;
    }
    if (const QString bad = KeyError(naming.planned); !bad.isEmpty()) {
        result.error = bad;
        return result;
    }
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read %1: %2").arg(localFile, file.errorString());
        return result;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("cannot read %1: %2").arg(localFile, file.errorString());
        return result;
    }
    const QByteArray sha256 = Sha256Hex(content);
    const QByteArray md5 = QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex();
    S3Client client(settings, limits_, std::move(control), *connection_);

    // A look is a GET of one byte: unlike HEAD, a refusal comes with the
    // storage's reason, and a missing bucket is told from a free key.
    const auto probe = [&](const QString &key) {
        const Reply head = client.request("GET", objectUrl(settings, key), {}, {"Range: bytes=0-0"}, true);
        result.status = head.status;
        if (head.code == CURLE_OK && head.status == 404 && !ErrorOfBody(head.body).startsWith(QLatin1String("NoSuchBucket")))
            return RemoteProbe::Free;
        if (const QString failed = S3Client::failure("GET", key, head); !failed.isEmpty()) {
            result.error = failed;
            return RemoteProbe::Failed;
        }
        if (head.sha256.isEmpty() && head.etag.isEmpty()) {
            // No storage leaves both out: this is no S3 reply.
            result.error = QStringLiteral("GET %1: the reply names no ETag").arg(key);
            return RemoteProbe::Failed;
        }
        if ((!head.sha256.isEmpty() && head.sha256 == sha256) || (head.sha256.isEmpty() && head.etag == md5))
            return RemoteProbe::Same;
        return RemoteProbe::Other;
    };
    const auto store = [&](const QString &key) {
        QList<QByteArray> headers{"Content-Type: image/jpeg", "x-amz-meta-sha256: " + sha256};
        if (settings.publicRead)
            headers << "x-amz-acl: public-read";
        if (naming.keepExisting || key == naming.claimed)
            headers << "If-None-Match: *";
        const Reply put = client.request("PUT", objectUrl(settings, key), content, headers);
        result.status = put.status;
        if (put.code == CURLE_OK && (put.status == 412 || put.status == 409))
            return RemoteStore::Taken;
        if (const QString failed = S3Client::failure("PUT", key, put); !failed.isEmpty()) {
            result.error = failed;
            return RemoteStore::Failed;
        }
        return RemoteStore::Stored;
    };
    const PlacedName placed = PlaceUnderFreeName(naming, probe, store);
    if (placed.outcome == PlacedName::Outcome::Failed) {
        if (placed.name.isEmpty() || result.error.isEmpty())
            result.error = QStringLiteral("no free key after %1 tries beside %2").arg(kRemoteNameTries).arg(naming.planned);
        return result;
    }
    result.ok = true;
    result.error.clear();
    result.key = placed.name;
    result.alreadyThere = placed.outcome == PlacedName::Outcome::AlreadyThere;
    return result;
}

S3Result S3Uploader::remove(const S3Settings &settings, const QString &objectUrl, TransferControl control) const
{
    S3Result result;
    if (settings.secretUnopenable) {
        result.error = *UnusableSettings(settings);
        return result;
    }
    const QUrl url(objectUrl, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        result.error = QStringLiteral("not an S3 object address: %1").arg(objectUrl);
        return result;
    }
    S3Client client(settings, limits_, std::move(control), *connection_);
    const Reply reply = client.request("DELETE", objectUrl, {}, {});
    result.status = reply.status;
    result.error = S3Client::failure("DELETE", url.path(QUrl::FullyDecoded), reply);
    result.ok = result.error.isEmpty();
    return result;
}

S3Result S3Uploader::check(const S3Settings &settings, TransferControl control) const
{
    S3Result result;
    if (settings.endpoint.isEmpty() || settings.bucket.isEmpty()) {
        result.error = QStringLiteral("the endpoint and the bucket must be set");
        return result;
    }
    if (const auto unusable = UnusableSettings(settings)) {
        result.error = *unusable;
        return result;
    }
    const QString key = QStringLiteral("pictorum-check-%1.txt")
                            .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    S3Client client(settings, limits_, control, *connection_);
    const Reply put = client.request("PUT", objectUrl(settings, key), QByteArrayLiteral("pictorum check\n"),
                                     {"Content-Type: text/plain"});
    result.status = put.status;
    result.error = S3Client::failure("PUT", key, put);
    if (!result.error.isEmpty())
        return result;
    const Reply removed = client.request("DELETE", objectUrl(settings, key), {}, {});
    result.status = removed.status;
    result.error = S3Client::failure("DELETE", key, removed);
    result.ok = result.error.isEmpty();
    result.key = key;
    return result;
}

QString S3Link(const S3Settings &settings, const QString &key, const QDateTime &now)
{
    if (!settings.linkPrefix.isEmpty())
        return settings.linkPrefix + QString::fromLatin1(QUrl::toPercentEncoding(key, "/~"));
    const S3Object object = ObjectOf(settings, key);
    if (settings.publicRead)
        return S3ObjectUrl(object);
    return PresignS3Get(object, {settings.accessKey, settings.secretKey},
                        std::chrono::seconds(settings.linkLifetime), now);
}

} // namespace pictorum
