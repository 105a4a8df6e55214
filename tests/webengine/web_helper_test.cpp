// The channel between the program and its browser helper: frames over a
// socket pair arrive whole and in order whatever the socket splits them
// into, pictures keep every pixel, and an end or a broken frame closes it.
#include "support/wait.h"
#include "webengine/web_helper.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <sys/socket.h>
#include <unistd.h>

namespace pictorum::testing {
namespace {

struct Pair {
    Pair()
    {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        a = std::make_unique<FrameChannel>(fds[0]);
        b = std::make_unique<FrameChannel>(fds[1]);
        QObject::connect(b.get(), &FrameChannel::received, [this](const QByteArray &m) { got << m; });
        QObject::connect(b.get(), &FrameChannel::closed, [this] { closed = true; });
    }
    std::unique_ptr<FrameChannel> a;
    std::unique_ptr<FrameChannel> b;
    QList<QByteArray> got;
    bool closed = false;
};

QImage Gradient(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x & 255, y & 255, (x * y) & 255));
    return image;
}

TEST(WebHelperChannel, MessagesArriveWholeAndInOrder)
{
    struct Case {
        const char *name;
        QList<QByteArray> messages;
    };
    QList<QByteArray> pings;
    for (int i = 0; i < 200; ++i)
        pings << EncodeMessage(WebMessage::ScriptResult, {i, QStringLiteral("answer %1").arg(i)});
    QVariantList picture{7};
    picture += EncodeImage(Gradient(QSize(1280, 3000)));  // far beyond the socket's buffer
    const Case cases[] = {
        {"one", {EncodeMessage(WebMessage::Load, {QUrl(QStringLiteral("http://127.0.0.1:1/a?b=c"))})}},
        {"many in one go", pings},
        {"a large picture between small ones",
         {EncodeMessage(WebMessage::Pong), EncodeMessage(WebMessage::Picture, picture), EncodeMessage(WebMessage::Pong)}},
        {"an empty one", {QByteArray()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair;
        for (const QByteArray &message : c.messages)
            pair.a->send(message);
        ASSERT_TRUE(WaitFor([&] { return pair.got.size() >= c.messages.size(); }, 30s));
        EXPECT_EQ(pair.got, c.messages);
        EXPECT_FALSE(pair.closed);
    }
}

TEST(WebHelperChannel, APictureComesBackPixelForPixel)
{
    const QImage image = Gradient(QSize(333, 77));
    QVariantList arguments{3};
    arguments += EncodeImage(image);
    WebMessage kind;
    QVariantList back;
    ASSERT_TRUE(DecodeMessage(EncodeMessage(WebMessage::Picture, arguments), kind, back));
    EXPECT_EQ(kind, WebMessage::Picture);
    EXPECT_EQ(back.value(0).toInt(), 3);
    EXPECT_EQ(DecodeImage(back, 1), image);
    // A null picture, and arguments too short or with too few bits, give a null image.
    EXPECT_TRUE(DecodeImage(EncodeImage(QImage()), 0).isNull());
    QVariantList cut = EncodeImage(image);
    cut[4] = cut[4].toByteArray().left(100);
    EXPECT_TRUE(DecodeImage(cut, 0).isNull());
    EXPECT_TRUE(DecodeImage(cut.mid(0, 3), 0).isNull());
}

TEST(WebHelperChannel, TheOtherEndGoingOrABrokenFrameClosesIt)
{
    struct Case {
        const char *name;
        QByteArray bytes;  // written raw by the other end
        bool thenClose;
    };
    const Case cases[] = {
        {"the other end closes", {}, true},
        {"a length beyond any frame", QByteArray("\xff\xff\xff\x7f", 4), false},
        {"a frame cut short by the end", QByteArray("\x10\0\0\0abc", 7), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        FrameChannel channel(fds[1]);
        bool closed = false;
        int received = 0;
        QObject::connect(&channel, &FrameChannel::closed, [&] { closed = true; });
        QObject::connect(&channel, &FrameChannel::received, [&] { ++received; });
        if (!c.bytes.isEmpty()) {
            ASSERT_EQ(::write(fds[0], c.bytes.constData(), size_t(c.bytes.size())), c.bytes.size());
        }
        if (c.thenClose)
            ::close(fds[0]);
        EXPECT_TRUE(WaitFor([&] { return closed; }, 10s));
        EXPECT_FALSE(channel.isOpen());
        EXPECT_EQ(received, 0);
        if (!c.thenClose)
            ::close(fds[0]);
    }
}

} // namespace
} // namespace pictorum::testing
