// The Secret Service keyring on a private session bus with gnome-keyring:
// secrets kept and found by id, a locked collection told from a missing
// entry without any prompt, no bus at all, and a bus that goes away under a
// program that goes on.
#include "platform/linux/secret_keyring.h"
#include "support/server_peer.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace pictorum;
using namespace pictorum::test;
using pictorum::testing::WaitFor;
using Status = IKeyring::Status;

namespace {

// DBUS_SESSION_BUS_ADDRESS set for one test, the old value back after it.
class BusAddress {
public:
    explicit BusAddress(const QByteArray &address) : old_(qgetenv("DBUS_SESSION_BUS_ADDRESS")), had_(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
    {
        if (address.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    ~BusAddress()
    {
        if (had_)
            qputenv("DBUS_SESSION_BUS_ADDRESS", old_);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    QByteArray old_;
    bool had_;
};

// One keyring for the whole program: GLib keeps its first session bus
// connection for the life of the process.
class KeyringTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        peer = new ServerPeer("keyring_peer.py");
        if (peer->ok())
            bus = new BusAddress(peer->value("dbus_session_bus_address").toUtf8());
    }
    static void TearDownTestSuite()
    {
        delete bus;
        delete peer;
        bus = nullptr;
        peer = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(peer && peer->ok()); }

    static inline ServerPeer *peer = nullptr;
    static inline BusAddress *bus = nullptr;
    std::unique_ptr<SecretServiceKeyring> keyring = std::make_unique<SecretServiceKeyring>("pictorum-test");
};

} // namespace

TEST_F(KeyringTest, KeepsFindsReplacesAndRemovesASecretById)
{
    EXPECT_EQ(keyring->read("one").status, Status::Missing);
    ASSERT_EQ(keyring->write("one", "Pictorum test", "first secret").status, Status::Ok);
    ASSERT_EQ(keyring->write("two", "Pictorum test", QByteArray("\0binary\xff", 8)).status, Status::Ok);
    ASSERT_EQ(keyring->write("one", "Pictorum test", "second").status, Status::Ok);
    IKeyring::Reply r = keyring->read("one");
    EXPECT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.secret, "second");
    EXPECT_EQ(keyring->read("two").secret, QByteArray("\0binary\xff", 8));
    // Another application's items are not ours.
    EXPECT_EQ(SecretServiceKeyring("someone-else").read("one").status, Status::Missing);
    EXPECT_EQ(keyring->remove("one").status, Status::Ok);
    EXPECT_EQ(keyring->read("one").status, Status::Missing);
    EXPECT_EQ(keyring->remove("one").status, Status::Missing);
    EXPECT_EQ(keyring->read("two").status, Status::Ok);
}

TEST_F(KeyringTest, ALockedKeyringIsToldFromAMissingEntryAndNeverWaitsForAPrompt)
{
    const IKeyring::Reply written = keyring->write("kept", "Pictorum test", "secret");
    ASSERT_EQ(written.status, Status::Ok) << written.detail.toStdString();
    ASSERT_TRUE(peer->command("lock"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(keyring->read("kept").status, Status::Locked);
    EXPECT_EQ(keyring->read("never-written").status, Status::Locked) << "a locked collection may hide it";
    EXPECT_EQ(keyring->write("kept", "Pictorum test", "other").status, Status::Locked);
    EXPECT_EQ(keyring->remove("kept").status, Status::Locked);
    // The unlock prompt this bus cannot show fails, and nothing waits for it.
    keyring->requestUnlock();
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_TRUE(peer->command("unlock"));
    const IKeyring::Reply r = keyring->read("kept");
    EXPECT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.secret, "secret") << "the locked write changed nothing";
}

TEST_F(KeyringTest, WithoutABusOrAfterItWentAwayNoKeyringAnswersAndTheProgramGoesOn)
{
    {
        BusAddress none{QByteArray()};
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", peer->dir().toUtf8() + "/no-such-folder");
        EXPECT_FALSE(SessionBusConfigured());
        EXPECT_EQ(keyring->write("x", "Pictorum test", "s").status, Status::Unavailable);
        EXPECT_EQ(keyring->read("x").status, Status::Unavailable);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    ASSERT_EQ(keyring->write("x", "Pictorum test", "s").status, Status::Ok);
    // The bus ends (the last test of the program: the bus is the process's):
    // GLib would end this process with it unless told not to.
    peer->stop();
    EXPECT_TRUE(WaitFor([&] { return keyring->read("x").status == Status::Unavailable; }));
    EXPECT_EQ(keyring->write("x", "Pictorum test", "s").status, Status::Unavailable);
    EXPECT_EQ(keyring->remove("x").status, Status::Unavailable);
}
