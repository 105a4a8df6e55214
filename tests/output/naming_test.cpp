// Remote FTP names, FTP addresses and links, service addresses, and the
// link extraction from service replies: pure functions.
#include "output/ftp_upload.h"
#include "output/remote_names.h"
#include "output/web_upload.h"
#include "print_qt.h"
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace pictorum;

TEST(FtpRemoteName, ReplacesCounterThenDateTimeInAnyCase)
{
    struct Case {
        const char *pattern;
        int counter;
        const char *dateTime;
        const char *expected;
    };
    const Case cases[] = {
        {"shot-%N-%d.jpg", 7, "13.03.2009_9:05:07", "shot-7-13.03.2009_9-05-07.jpg"},
        {"screenshot-%n", 7, "x", "screenshot-7"},
        {"fixed.jpg", 3, "13.03.2009_9:05:07", "fixed.jpg"},
        {"%n%N_%D%d", 12, "1/2/09_1:02:03 PM", "1212_1-2-09_1-02-03 PM1-2-09_1-02-03 PM"},
        {"%d", 0, "13.03.2009_9:05:07 Central European Standard Time",
         "13.03.2009_9-05-07 Central European Standard Time"},
        {"100%", 5, "d", "100%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FtpRemoteName(c.pattern, c.counter, c.dateTime), QString(c.expected))
            << c.pattern;
}

TEST(RemoteNames, SuffixGoesBeforeTheExtensionAndOnlyPatternsWithPlaceholdersKeepNames)
{
    struct Case {
        const char *name;
        int n;
        const char *expected;
    };
    const Case cases[] = {
        {"shot-15.jpg", 0, "shot-15.jpg"},
        {"shot-15.jpg", 1, "shot-15-1.jpg"},
        {"shot-15.jpeg", 12, "shot-15-12.jpeg"},
        {"screenshot-7", 2, "screenshot-7-2"},
        {"shot-13.03.2009_9-05-07", 1, "shot-13.03.2009_9-05-07-1"},
        {"shot-13.03.2009_9-05-07.png", 1, "shot-13.03.2009_9-05-07-1.png"},
        {"v1.2", 1, "v1.2-1"},
        {".jpg", 1, ".jpg-1"},
        {"a.", 1, "a.-1"},
        {"dir.d/shot", 3, "dir.d/shot-3"},
        {"Снимок.jpg", 1, "Снимок-1.jpg"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NameWithSuffix(QString::fromUtf8(c.name), c.n), QString::fromUtf8(c.expected)) << c.name;

    for (const char *keeps : {"screenshot-%n", "shot-%D.jpg", "%N", "%d%n"})
        EXPECT_TRUE(PatternKeepsNames(keeps)) << keeps;
    for (const char *replaces : {"latest.jpg", "", "100%", "%x.jpg", "n%"})
        EXPECT_FALSE(PatternKeepsNames(replaces)) << replaces;
}

TEST(FtpRemoteName, DateTimeTextIsShortDateAndLongTimeWithoutTheZone)
{
    const QDateTime when(QDate(2009, 3, 13), QTime(9, 5, 7), QTimeZone::utc());
    struct Case {
        QLocale::Language language;
        QLocale::Territory territory;
        const char *text;  // FtpDateTimeText
        const char *name;  // "%d" of the remote name: no folder, no zone
    };
    const Case cases[] = {
        {QLocale::German, QLocale::Germany, "13.03.09_09:05:07", "13.03.09_09-05-07"},
        {QLocale::Russian, QLocale::Russia, "13.03.2009_09:05:07", "13.03.2009_09-05-07"},
        {QLocale::English, QLocale::UnitedStates, "3/13/09_9:05:07 AM", "3-13-09_9-05-07 AM"},
        {QLocale::Persian, QLocale::Iran, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const QLocale locale(c.language, c.territory);
        const QString text = FtpDateTimeText(when, locale);
        const QString name = FtpRemoteName("%d", 1, text);
        const QString zone = locale.toString(when.time(), QStringLiteral("t"));
        EXPECT_FALSE(name.contains(u'/')) << name.toStdString();
        if (!zone.isEmpty())
            EXPECT_FALSE(name.contains(zone)) << name.toStdString();
        EXPECT_FALSE(name.contains(QStringLiteral("()"))) << name.toStdString();
        EXPECT_EQ(name, name.trimmed());
        if (c.text) {
            // Some Qt versions put a narrow no-break space before AM/PM.
            EXPECT_EQ(QString(text).replace(QChar(0x202f), u' '), QString::fromUtf8(c.text));
            EXPECT_EQ(QString(name).replace(QChar(0x202f), u' '), QString::fromUtf8(c.name));
        }
    }
}

TEST(FtpAddress, UrlCarriesPortFolderAndEscapedName)
{
    struct Case {
        const char *host;
        const char *path;
        const char *name;
        const char *expected;
    };
    const Case cases[] = {
        {"ftp.example", "shots", "a", "ftp://ftp.example:21/shots/a"},
        {"127.0.0.1:2121", "/pub/shots/", "a b#%.jpg",
         "ftp://127.0.0.1:2121/%2Fpub/shots/a%20b%23%25.jpg"},
        {"host", "one//two", "x", "ftp://host:21/one/two/x"},
        {"host", "/", "x", "ftp://host:21/%2Fx"},
        {"host", "caf\xc3\xa9", "13/03/09_x", "ftp://host:21/caf%C3%A9/13%2F03%2F09_x"},
        {"[::1]:2121", "p", "x", "ftp://[::1]:2121/p/x"},
        {"::1", "p", "x", "ftp://[::1]:21/p/x"},
    };
    for (const Case &c : cases) {
        FtpSettings s;
        s.host = QString::fromUtf8(c.host);
        s.path = QString::fromUtf8(c.path);
        EXPECT_EQ(FtpUrl(s, QString::fromUtf8(c.name)), QString(c.expected)) << c.host << c.path;
    }
}

TEST(FtpAddress, LinkIsHttpPathGluedToNameOrFtpHostAndName)
{
    FtpSettings s;
    s.host = "files.example:2121";
    s.path = "/deep/folder";
    EXPECT_EQ(FtpLink(s, "shot-7"), "ftp://files.example:2121/shot-7");
    s.httpPath = "http://www.example/shots/";
    EXPECT_EQ(FtpLink(s, "shot-7"), "http://www.example/shots/shot-7");
    s.httpPath = "http://www.example/shots";
    EXPECT_EQ(FtpLink(s, "shot-7"), "http://www.example/shotsshot-7");
}

TEST(ServiceAddresses, UploadAddressesAndUnconfiguredServices)
{
    ServiceAddresses a{"http://127.0.0.1:8000/some/where?q=1", "http://127.0.0.1:9000/base/"};
    EXPECT_EQ(a.imageShackUploadUrl(), "http://127.0.0.1:8000/");
    EXPECT_EQ(a.kartinexUploadUrl(), "http://127.0.0.1:9000/base/imageshare.html");
    ServiceAddresses none;
    EXPECT_TRUE(none.imageShackUploadUrl().isEmpty());
    EXPECT_TRUE(none.kartinexUploadUrl().isEmpty());

    qputenv("PICTORUM_IMAGESHACK_URL", "http://127.0.0.1:1");
    qputenv("PICTORUM_KARTINEX_URL", "");
    const ServiceAddresses env = ServiceAddresses::fromEnvironment();
    EXPECT_EQ(env.imageShack, "http://127.0.0.1:1");
    EXPECT_TRUE(env.kartinex.isEmpty()); // set but empty: not configured
    qunsetenv("PICTORUM_IMAGESHACK_URL");
    qunsetenv("PICTORUM_KARTINEX_URL");
}

TEST(ImageShackLinks, TakesDirectLinkBoxesInPageOrder)
{
    const QString page = QStringLiteral(
        "<p>100% done</p>\n"
        "<input type=\"text\" onClick=\"track('direct');highlight(this)\" style=\"width: 500px\" size=\"70\" value=\"http://i.test/one.jpg\">\n"
        "<input onClick=\"track('direct');highlight(this)\" style=\"width: 500px\" size=\"70\" value=\"[url=http://i.test/][img]http://i.test/one.jpg[/img][/url]\">\n"
        "<input onclick=\"track('direct');highlight(this)\" STYLE=\"width: 500px\" size=\"70\" value=\"http://i.test/two%20shot.jpg\">\n"
        "<INPUT onClick=\"track('direct');highlight(this)\" style=\"width: 500px\" size=\"70\" value=\"http://i.test/caps.jpg\">\n"
        "<input onClick=\"track('direct');highlight(this)\" style=\"width: 500px\" size=\"70\" value=\"&lt;a href=&quot;x&quot;&gt;\">\n"
        "<input onClick=\"track('direct');highlight(this)\" style=\"width: 500px\" size=\"70\" value=\"\">\n"
        "<input onClick=\"track('thumb');highlight(this)\" style=\"width: 500px\" size=\"70\" value=\"http://i.test/thumb.jpg\">\n"
        "<input onClick=\"track('direct');highlight(this)\" style=\"width:500px\" size=\"70\" value=\"http://i.test/style.jpg\">\n"
        "<input onClick=\"track('direct');highlight(this)\" style=\"width: 500px\" size=70 value=\"http://i.test/three.jpg\" />\n");
    EXPECT_EQ(ImageShackLinks(page),
              (QStringList{"http://i.test/one.jpg", "http://i.test/two-20shot.jpg",
                           "http://i.test/three.jpg"}));
    EXPECT_TRUE(ImageShackLinks("no tags at all").isEmpty());
}

TEST(KartinexLinks, WholeReplyWithoutTrailingLineBreaks)
{
    EXPECT_EQ(KartinexLinks("http://k.test/1.jpg"), "http://k.test/1.jpg");
    EXPECT_EQ(KartinexLinks("http://k.test/1.jpg\r\n"), "http://k.test/1.jpg");
    EXPECT_EQ(KartinexLinks("a\r\nb\rc\n\n"), "a\nb\nc");
}
