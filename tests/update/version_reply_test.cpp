// The version document, the check address and the download addresses allowed.
#include "update/version_reply.h"

#include <gtest/gtest.h>

namespace pictorum {
namespace {

struct ReplyCase {
    const char *reply;
    bool offer;
    const char *version;
    const char *url;
};

class VersionReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(VersionReplyTest, ExactlyTwoFieldsMakeAnOffer)
{
    const ReplyCase &c = GetParam();
    const std::optional<UpdateOffer> offer = ParseVersionReply(QString::fromUtf8(c.reply));
    ASSERT_EQ(offer.has_value(), c.offer) << c.reply;
    if (!offer)
        return;
    EXPECT_EQ(offer->version, QString::fromUtf8(c.version)) << c.reply;
    EXPECT_EQ(offer->downloadUrl, QString::fromUtf8(c.url)) << c.reply;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionReplyTest,
    ::testing::Values(ReplyCase{"1.2.3.5;http://h/p", true, "1.2.3.5", "http://h/p"},
                      // field 1 as sent, field 2 trimmed of blanks and line breaks
                      ReplyCase{" 1.3.0.0 ;  http://h/p \r\n", true, " 1.3.0.0 ", "http://h/p"},
                      ReplyCase{"1.3;", true, "1.3", ""},
                      ReplyCase{";", true, "", ""},
                      ReplyCase{"1.3;U;x", false, "", ""},
                      ReplyCase{"1.3;U;", false, "", ""},
                      ReplyCase{"1.3", false, "", ""},
                      ReplyCase{"", false, "", ""},
                      ReplyCase{";;", false, "", ""}));

TEST(VersionCheckUrl, PathBelowTheBaseAddress)
{
    EXPECT_EQ(VersionCheckUrl(QStringLiteral("http://127.0.0.1:8000")),
              QStringLiteral("http://127.0.0.1:8000/downloads/pictorum/version.php"));
    EXPECT_EQ(VersionCheckUrl(QStringLiteral(" http://u.test/base// ")),
              QStringLiteral("http://u.test/base/downloads/pictorum/version.php"));
    EXPECT_EQ(VersionCheckUrl(QString()), QString());
    EXPECT_EQ(VersionCheckUrl(QStringLiteral("  ")), QString());
}

TEST(DownloadableUrl, OnlyHttpAndHttpsWithAHost)
{
    for (const char *good : {"http://127.0.0.1:81/p.exe", "https://updates.test/p", "HTTP://H/p",
                             "http://other.host.test/p?x=1"})
        EXPECT_TRUE(IsDownloadableUrl(QString::fromUtf8(good))) << good;
    for (const char *bad : {"", "ftp://127.0.0.1/p", "file:///etc/passwd", "file://localhost/bin/sh",
                            "/usr/bin/true", "127.0.0.1/p", "javascript:alert(1)", "http:///p",
                            "gopher://h/p", "scp://h/p", "http://h/p q"})
        EXPECT_FALSE(IsDownloadableUrl(QString::fromUtf8(bad))) << bad;
}

TEST(UpdateFilePath, ExecutablesFullPathWithUpdExe)
{
    EXPECT_EQ(UpdateFilePath(QStringLiteral("/opt/tools/shot")), QStringLiteral("/opt/tools/shot.upd.exe"));
}

} // namespace
} // namespace pictorum
