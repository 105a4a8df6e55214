// The --grab socket in this process: the socket file's life, the answers
// of a waiting request, and how many clients it serves at once.
#include "app/trigger_channel.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace pictorum {
namespace {

using namespace std::chrono_literals;
using testing::WaitFor;

class TriggerChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("channel.sock"));
    }

    std::unique_ptr<TriggerChannel> Open()
    {
        auto channel = std::make_unique<TriggerChannel>(
            RequestSocket::bind(path_), [this](const GrabCommand &command, TriggerChannel::Answer answer) {
                commands_.push_back(command);
                if (answer)
                    answers_.push_back(std::move(answer));
            });
        EXPECT_TRUE(channel->listening()) << channel->errorString().toStdString();
        return channel;
    }

    std::unique_ptr<QLocalSocket> Connect(const QByteArray &line = {})
    {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(path_);
        EXPECT_TRUE(socket->waitForConnected(5000));
        if (!line.isEmpty()) {
            socket->write(line);
            socket->flush();
        }
        return socket;
    }

    // What the socket was sent until it was closed (or the bound passed).
    static QByteArray ReadToEnd(QLocalSocket &socket)
    {
        QByteArray all;
        WaitFor([&] {
            all += socket.readAll();
            return socket.state() == QLocalSocket::UnconnectedState;
        }, 10s);
        return all + socket.readAll();
    }

    QTemporaryDir dir_;
    QString path_;
    std::vector<GrabCommand> commands_;
    std::vector<TriggerChannel::Answer> answers_;
};

TEST_F(TriggerChannelTest, TheSocketReplacesAStaleOneAndGoesWithTheChannel)
{
    // What a killed copy left: a socket file nobody listens on.
    RequestSocket stale = RequestSocket::bind(path_);
    ASSERT_TRUE(stale.listener.isOpen());
    stale.listener.close();
    ASSERT_TRUE(QFileInfo::exists(path_));

    auto channel = Open();
    auto client = Connect("grab desktop\n");
    EXPECT_EQ(ReadToEnd(*client), "ok\n");
    ASSERT_EQ(commands_.size(), 1u);
    EXPECT_EQ(commands_[0], (GrabCommand{RequestedTrigger{Capture::Desktop}, false}));
    EXPECT_TRUE(answers_.empty()) << "no answer for a request that does not wait";
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::System | QDir::Hidden | QDir::Files), QStringList{"channel.sock"})
        << "no temporary left";

    channel.reset();
    EXPECT_FALSE(QFileInfo::exists(path_));
}

TEST_F(TriggerChannelTest, AWaitingRequestHearsItsLinesAndTheLastEndsIt)
{
    auto channel = Open();
    auto client = Connect("grab window wait\n");
    ASSERT_TRUE(WaitFor([&] { return answers_.size() == 1; }, 10s));
    EXPECT_EQ(commands_[0], (GrabCommand{RequestedTrigger{Capture::SelectedWindow}, true}));
    answers_[0]("stored /x/0.jpg\n", false);
    answers_[0]("link a\npublished\n", true);
    EXPECT_EQ(ReadToEnd(*client), "ok\nstored /x/0.jpg\nlink a\npublished\n");
    // A client that went away first: its answer goes nowhere.
    auto gone = Connect("grab desktop wait\n");
    ASSERT_TRUE(WaitFor([&] { return answers_.size() == 2; }, 10s));
    gone->abort();
    WaitFor([&] { return channel->clients() == 0; }, 10s);
    answers_[1]("published\n", true);
    EXPECT_EQ(channel->clients(), 0);
}

TEST_F(TriggerChannelTest, ANewcomerPushesOutTheOldestSilentClient)
{
    auto channel = Open();
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < TriggerChannel::kMaxClients; ++i)
        silent.push_back(Connect());
    ASSERT_TRUE(WaitFor([&] { return channel->clients() == TriggerChannel::kMaxClients; }, 10s));

    auto speaker = Connect("grab range\n");
    EXPECT_EQ(ReadToEnd(*speaker), "ok\n");
    ASSERT_EQ(commands_.size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return silent.front()->state() == QLocalSocket::UnconnectedState; }, 10s))
        << "the oldest silent one made room";
    EXPECT_EQ(silent.back()->state(), QLocalSocket::ConnectedState);
    EXPECT_LE(channel->clients(), TriggerChannel::kMaxClients);
}

TEST_F(TriggerChannelTest, WithEveryPlaceTakenByWaitingRequestsANewcomerIsToldBusy)
{
    auto channel = Open();
    std::vector<std::unique_ptr<QLocalSocket>> waiting;
    for (int i = 0; i < TriggerChannel::kMaxClients; ++i)
        waiting.push_back(Connect("grab desktop wait\n"));
    ASSERT_TRUE(WaitFor([&] { return int(answers_.size()) == TriggerChannel::kMaxClients; }, 10s));

    auto newcomer = Connect("grab desktop wait\n");
    EXPECT_EQ(ReadToEnd(*newcomer), "error busy\n");
    EXPECT_EQ(int(answers_.size()), TriggerChannel::kMaxClients);
    for (const auto &client : waiting)
        EXPECT_EQ(client->state(), QLocalSocket::ConnectedState) << "a waiting request is never pushed out";
}

} // namespace
} // namespace pictorum
