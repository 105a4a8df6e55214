#pragma once
// The S3 test cluster of scripts/test-s3 (its PICTORUM_S3_* variables), and
// plain requests to read back what an upload left there.
#include "net/curl_handles.h"
#include "output/s3_upload.h"
#include <QRandomGenerator>
#include <optional>

namespace pictorum::test {

struct S3Cluster {
    QString endpoint;       // path-style
    QString vhostEndpoint;  // the bucket in front of the host name
    QString region;
    QString accessKey;
    QString secretKey;
    QString publicBucket;
    QString privateBucket;

    static std::optional<S3Cluster> fromEnvironment()
    {
        S3Cluster c{qEnvironmentVariable("PICTORUM_S3_ENDPOINT"), qEnvironmentVariable("PICTORUM_S3_VHOST_ENDPOINT"),
                    qEnvironmentVariable("PICTORUM_S3_REGION"), qEnvironmentVariable("PICTORUM_S3_ACCESS_KEY"),
                    qEnvironmentVariable("PICTORUM_S3_SECRET_KEY"), qEnvironmentVariable("PICTORUM_S3_BUCKET"),
                    qEnvironmentVariable("PICTORUM_S3_PRIVATE_BUCKET")};
        if (c.endpoint.isEmpty() || c.accessKey.isEmpty() || c.publicBucket.isEmpty())
            return std::nullopt;
        return c;
    }

    // Settings for one bucket; keys go below a folder of their own, so runs
    // never meet.
    S3Settings settings(bool publicBucket = true) const
    {
        S3Settings s;
        s.enabled = true;
        s.endpoint = endpoint;
        s.region = region;
        s.bucket = publicBucket ? this->publicBucket : privateBucket;
        s.keyPattern = uniqueFolder() + QStringLiteral("/shot-%n.jpg");
        s.accessKey = accessKey;
        s.secretKey = secretKey;
        s.publicRead = publicBucket;
        return s;
    }

    static QString uniqueFolder()
    {
        return QStringLiteral("run-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    }
};

inline constexpr const char *kNeedsS3Cluster =
    "needs the S3 test cluster: eval \"$(scripts/test-s3 start)\" (scripts/test starts it)";

struct HttpGet {
    long status = 0;
    QByteArray body;
    QByteArray contentType;
};

// An unsigned GET, as anyone who has the link makes it.
inline HttpGet GetUrl(const QString &url)
{
    HttpGet got;
    CurlEasy h = MakeCurlEasy();
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(h.get(), CURLOPT_URL, address.constData());
    curl_easy_setopt(h.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, +[](char *d, size_t s, size_t n, void *u) {
        static_cast<QByteArray *>(u)->append(d, qsizetype(s * n));
        return s * n;
    });
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &got.body);
    if (curl_easy_perform(h.get()) == CURLE_OK) {
        curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &got.status);
        const char *type = nullptr;
        curl_easy_getinfo(h.get(), CURLINFO_CONTENT_TYPE, &type);
        got.contentType = type ? QByteArray(type) : QByteArray();
    }
    return got;
}

} // namespace pictorum::test
