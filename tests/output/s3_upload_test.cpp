// S3 uploads against the real one-node Ceph cluster of scripts/test-s3, and
// against a hostile endpoint: what a user's link gets back, the never-replace
// rule, deletion, the settings page's check and the reasons of refusals.
#include "output/ftp_upload.h"
#include "output/s3_upload.h"
#include "s3_cluster.h"
#include "upload_fixture.h"
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace pictorum;
using namespace pictorum::test;
using namespace std::chrono_literals;

namespace {

class S3Upload : public ::testing::Test {
protected:
    void SetUp() override
    {
        cluster_ = S3Cluster::fromEnvironment();
        if (!cluster_)
            GTEST_SKIP() << kNeedsS3Cluster;
    }

    RemoteNaming naming(const S3Settings &s, int counter, std::function<void(const QString &)> onClaim = {})
    {
        return {FtpRemoteName(s.keyPattern, counter, "x"), PatternKeepsNames(s.keyPattern), {}, std::move(onClaim)};
    }

    std::optional<S3Cluster> cluster_;
    QTemporaryDir local;
    QByteArray bytes = SnapshotBytes();
    QString snapshot = WriteFile(local.filePath("7.jpg"), bytes);
    S3Uploader uploader{TransferLimits{2000ms, 5s, 16 << 20, 20000ms}};
};

} // namespace

TEST_F(S3Upload, APublicObjectIsReadBackAnonymouslyUnderBothAddressStyles)
{
    for (const bool pathStyle : {true, false}) {
        SCOPED_TRACE(pathStyle ? "path-style" : "virtual-host");
        S3Settings s = cluster_->settings(true);
        s.pathStyle = pathStyle;
        if (!pathStyle)
            s.endpoint = cluster_->vhostEndpoint;
        const S3Result r = uploader.upload(s, snapshot, naming(s, 7));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.key, FtpRemoteName(s.keyPattern, 7, "x"));
        const QString link = S3Link(s, r.key, QDateTime::currentDateTimeUtc());
        EXPECT_FALSE(link.contains("X-Amz-Signature")) << link.toStdString();
        const HttpGet got = GetUrl(link);
        EXPECT_EQ(got.status, 200) << link.toStdString();
        EXPECT_EQ(got.body, bytes);
        EXPECT_EQ(got.contentType, "image/jpeg");
    }
}

TEST_F(S3Upload, APrivateObjectIsRefusedWithoutItsPresignedLink)
{
    S3Settings s = cluster_->settings(false);
    s.linkLifetime = 600;
    const S3Result r = uploader.upload(s, snapshot, naming(s, 3));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(GetUrl(S3Uploader::objectUrl(s, r.key)).status, 403);
    const QString link = S3Link(s, r.key, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(link.contains("X-Amz-Expires=600")) << link.toStdString();
    EXPECT_FALSE(link.contains(s.secretKey));
    const HttpGet got = GetUrl(link);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, bytes);

    // A prefix in front (a CDN, a web site) makes the link without any signature.
    s.linkPrefix = "https://cdn.example/";
    EXPECT_EQ(S3Link(s, "a b/c.jpg", QDateTime::currentDateTimeUtc()), "https://cdn.example/a%20b/c.jpg");
}

TEST_F(S3Upload, AKeyThatExistsIsNeverReplaced)
{
    const S3Settings s = cluster_->settings(true);
    QStringList claims;
    const auto record = [&](const QString &key) { claims << key; };
    const S3Result first = uploader.upload(s, snapshot, naming(s, 5, record));
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_FALSE(first.alreadyThere);

    // The same snapshot again (a retry after a kill): counts as stored.
    const S3Result again = uploader.upload(s, snapshot, naming(s, 5, record));
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_TRUE(again.alreadyThere);
    EXPECT_EQ(again.key, first.key);

    // Another picture with the same number goes beside it, twice.
    const QString other = WriteFile(local.filePath("other.jpg"), SnapshotBytes(5000));
    const S3Result second = uploader.upload(s, other, naming(s, 5, record));
    const S3Result third = uploader.upload(s, snapshot + ".copy", naming(s, 5, record));
    ASSERT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_EQ(second.key, NameWithSuffix(first.key, 1));
    EXPECT_FALSE(third.ok) << "a missing local file fails";
    WriteFile(snapshot + ".copy", SnapshotBytes(6000));
    const S3Result fourth = uploader.upload(s, snapshot + ".copy", naming(s, 5, record));
    ASSERT_TRUE(fourth.ok);
    EXPECT_EQ(fourth.key, NameWithSuffix(first.key, 2));
    EXPECT_EQ(GetUrl(S3Uploader::objectUrl(s, first.key)).body, bytes);
    EXPECT_EQ(GetUrl(S3Uploader::objectUrl(s, second.key)).body, SnapshotBytes(5000));
    EXPECT_EQ(claims, (QStringList{first.key, second.key, fourth.key}));

    // A key without placeholders is replaced, as the FTP file is.
    S3Settings fixed = s;
    fixed.keyPattern = S3Cluster::uniqueFolder() + "/latest.jpg";
    for (const QString &file : {other, snapshot}) {
        const S3Result r = uploader.upload(fixed, file, naming(fixed, 1));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.key, fixed.keyPattern);
    }
    EXPECT_EQ(GetUrl(S3Uploader::objectUrl(fixed, fixed.keyPattern)).body, bytes);
}

TEST_F(S3Upload, UploadsFromTwoThreadsThroughOneUploaderAndItsCopyAllLand)
{
    // The uploader keeps one connection between requests; a request that
    // finds it busy must use its own, never share it.
    const S3Settings s = cluster_->settings(true);
    const S3Uploader copy = uploader;
    std::vector<S3Result> results(8);
    std::thread other([&] {
        for (int i = 0; i < 4; ++i)
            results[std::size_t(4 + i)] = copy.upload(s, snapshot, naming(s, 200 + i));
    });
    for (int i = 0; i < 4; ++i)
        results[std::size_t(i)] = uploader.upload(s, snapshot, naming(s, 100 + i));
    other.join();
    for (const S3Result &r : results) {
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(GetUrl(S3Uploader::objectUrl(s, r.key)).body, bytes) << r.key.toStdString();
    }
}

TEST_F(S3Upload, RemoveDeletesTheObjectAndCheckPutsAndDeletesOne)
{
    const S3Settings s = cluster_->settings(true);
    const S3Result r = uploader.upload(s, snapshot, naming(s, 1));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const QString url = S3Uploader::objectUrl(s, r.key);
    const S3Result removed = uploader.remove(s, url);
    EXPECT_TRUE(removed.ok) << removed.error.toStdString();
    EXPECT_EQ(GetUrl(url).status, 404);

    const S3Result checked = uploader.check(s);
    EXPECT_TRUE(checked.ok) << checked.error.toStdString();
    EXPECT_TRUE(checked.key.startsWith("pictorum-check-"));
    EXPECT_EQ(GetUrl(S3Uploader::objectUrl(s, checked.key)).status, 404) << "the check leaves nothing behind";
}

TEST_F(S3Upload, RefusalsSayWhyAndNeverShowTheSecret)
{
    struct Case {
        const char *what;
        std::function<void(S3Settings &)> change;
        const char *reason;  // in the error of both the upload and the check
    };
    const Case cases[] = {
        {"wrong secret", [](S3Settings &s) { s.secretKey = "0123456789abcdef0123456789abcdef01234567"; },
         "SignatureDoesNotMatch"},
        {"unknown access key", [](S3Settings &s) { s.accessKey = "NOBODY0000000000"; }, "InvalidAccessKeyId"},
        {"missing bucket", [](S3Settings &s) { s.bucket = "no-such-bucket-here"; }, "NoSuchBucket"},
        {"unreachable endpoint",
         [](S3Settings &s) { s.endpoint = QStringLiteral("http://127.0.0.1:%1").arg(ClosedLoopbackPort()); },
         "onnect"},
        {"no web address", [](S3Settings &s) { s.endpoint = "ftp://127.0.0.1/"; }, "no http or https address"},
    };
    for (const Case &c : cases) {
        S3Settings s = cluster_->settings(true);
        c.change(s);
        const S3Result up = uploader.upload(s, snapshot, naming(s, 1));
        EXPECT_FALSE(up.ok) << c.what;
        EXPECT_TRUE(up.error.contains(c.reason)) << c.what << ": " << up.error.toStdString();
        const S3Result checked = uploader.check(s);
        EXPECT_FALSE(checked.ok) << c.what;
        EXPECT_TRUE(checked.error.contains(c.reason)) << c.what << ": " << checked.error.toStdString();
        for (const QString &text : {up.error, checked.error})
            EXPECT_FALSE(text.contains(s.secretKey) || text.contains(cluster_->secretKey)) << text.toStdString();
    }
}

TEST(S3HostileEndpoint, EveryBadReplyFailsWithinTheLimitsAndSaysWhy)
{
    QTemporaryDir local;
    const QString snapshot = WriteFile(local.filePath("1.jpg"), SnapshotBytes(20000));
    struct Case {
        const char *mode;
        const char *reason;
    };
    const Case cases[] = {
        {"huge", "larger than 64 KiB"},
        {"hugeerror", "HTTP 403"},
        {"redirect", "redirect"},
        {"stall", "(too slow|imeout|timed out)"},
    };
    for (const Case &c : cases) {
        PeerProcess peer("s3_hostile_peer.py", {"--mode", c.mode, "--seconds", "60"});
        S3Settings s;
        s.enabled = true;
        s.endpoint = peer.url();
        s.region = "us-east-1";
        s.bucket = "b";
        s.accessKey = "A";
        s.secretKey = "S";
        // A fixed key: one PUT, no look first.
        const RemoteNaming name{"k.jpg", false, {}, {}};
        const RemoteNaming kept{"k-%n.jpg", true, {}, {}};
        S3Uploader uploader(TransferLimits{2000ms, 3s, 16 << 20, 10000ms});
        const auto started = std::chrono::steady_clock::now();
        for (const RemoteNaming &naming : {name, kept}) {
            const S3Result r = uploader.upload(s, snapshot, naming);
            EXPECT_FALSE(r.ok) << c.mode;
            EXPECT_TRUE(r.error.contains(QRegularExpression(c.reason)) || naming.keepExisting)
                << c.mode << ": " << r.error.toStdString();
            EXPECT_FALSE(r.error.isEmpty()) << c.mode;
            EXPECT_LE(r.error.size(), 1000) << "a hostile body stays out of the reason";
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, 40s) << c.mode;
    }
}
