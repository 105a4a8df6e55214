#include "webserver/balloon_throttle.h"
#include "webserver/basic_auth.h"
#include "webserver/request_path.h"
#include "webserver/window_page.h"

#include <gtest/gtest.h>

namespace pictorum::testing {
namespace {

using namespace std::chrono_literals;

TEST(DocumentPath, DropsTheQueryAndDecodesEscapes)
{
    const std::pair<const char *, std::string> cases[] = {
        {"/desktop", "/desktop"}, {"/desktop?t=123", "/desktop"}, {"/desk%74op", "/desktop"},
        {"/a%2fb?x=%41", "/a/b"}, {"/anywindow%20123", "/anywindow 123"}, {"/%zz%4", "/%zz%4"},
        {"/%", "/%"}, {"?only", ""}, {"/%00x", std::string("/\0x", 3)}, {"/%E2%82%AC", "/\xE2\x82\xAC"},
    };
    for (const auto &[target, path] : cases)
        EXPECT_EQ(DocumentPath(target), path) << target;
    EXPECT_EQ(LowerAscii("/DeskTop\xC3\x89"), "/desktop\xC3\x89");
}

TEST(WindowHandleParse, TakesSignedDecimalAndHexWithinThirtyTwoBits)
{
    const std::pair<const char *, std::optional<std::int32_t>> cases[] = {
        {"123", 123}, {" 123 ", 123}, {"\t123\n", 123}, {"+7", 7}, {"-1", -1}, {"$1f", 31},
        {"x1F", 31}, {"0x7fffffff", INT32_MAX}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt}, {"0x80000000", std::nullopt}, {"123abc", std::nullopt},
        {"/123", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"1 2", std::nullopt},
        {"--1", std::nullopt}, {"0x", std::nullopt}, {"\xC2\xB9", std::nullopt}, {"12\xC2\xB9", std::nullopt},
    };
    for (const auto &[text, handle] : cases)
        EXPECT_EQ(ParseWindowHandle(text), handle) << text;
}

TEST(WindowPage, EscapesTheFourCharactersAndNothingElse)
{
    EXPECT_EQ(EscapeHtml(QStringLiteral("<b>&\"'é")), QStringLiteral("&lt;b&gt;&amp;&quot;'é"));
    const QByteArray empty = BuildWindowPage(QStringLiteral("1.2.3.4"), {});
    EXPECT_TRUE(empty.endsWith("<title>Pictorum (1.2.3.4) - Вэб-сервер - Выбор приложения</title></head>"
                               "<body><ul></ul></body></html>"));
    EXPECT_FALSE(empty.contains('\n'));
}

TEST(BasicAuth, ReadsThePasswordAfterTheFirstColon)
{
    const std::pair<std::string, std::optional<QString>> cases[] = {
        {"Basic " + QByteArray("user:pw").toBase64().toStdString(), QStringLiteral("pw")},
        {"basic  " + QByteArray(":a:b").toBase64().toStdString() + " ", QStringLiteral("a:b")},
        {"Basic " + QByteArray("nocolon").toBase64().toStdString(), std::nullopt},
        {"Bearer abc", std::nullopt}, {"Basic !!!", std::nullopt}, {"", std::nullopt},
    };
    for (const auto &[header, password] : cases)
        EXPECT_EQ(BasicAuthPassword(header), password) << header;
    EXPECT_TRUE(SamePassword(QStringLiteral("pässword"), QStringLiteral("pässword")));
    for (const char *other : {"", "p", "passwor", "password!", "Password"})
        EXPECT_FALSE(SamePassword(QStringLiteral("password"), QString::fromUtf8(other))) << other;
}

TEST(BalloonThrottle, ShowsAtMostOneASecondAndCountsTheRest)
{
    BalloonThrottle throttle(1s);
    const auto t0 = BalloonThrottle::Clock::time_point() + 100s;
    EXPECT_FALSE(throttle.take(t0));
    EXPECT_TRUE(throttle.add(QStringLiteral("first")));
    EXPECT_EQ(throttle.take(t0), QStringLiteral("first"));
    EXPECT_TRUE(throttle.add(QStringLiteral("second")));
    EXPECT_FALSE(throttle.add(QStringLiteral("third")));
    EXPECT_FALSE(throttle.add(QStringLiteral("fourth")));
    EXPECT_FALSE(throttle.take(t0 + 500ms));
    EXPECT_EQ(throttle.waitTime(t0 + 500ms), 500ms);
    EXPECT_EQ(throttle.take(t0 + 1s), QStringLiteral("second (+2)"));
    EXPECT_FALSE(throttle.waiting());
    EXPECT_TRUE(throttle.add(QStringLiteral("later")));
    EXPECT_EQ(throttle.take(t0 + 5s), QStringLiteral("later"));
}

} // namespace
} // namespace pictorum::testing
