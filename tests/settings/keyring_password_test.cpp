// Passwords of the store in the desktop's keyring (gnome-keyring on a
// private session bus): the INI keeps a reference only; a sealed password
// keeps working and moves into the keyring when it is next written; with no
// keyring, or a locked one, the sealed form of before.
#include "settings_fixture.h"

#include "platform/linux/secret_keyring.h"
#include "platform/linux/secret_protector.h"
#include "support/server_peer.h"

#include <atomic>

namespace pictorum::test {
namespace {

// The real keyring, counting the unlock requests it is given.
class CountingKeyring final : public IKeyring {
public:
    Reply read(const QString &id) override { return real_.read(id); }
    Reply write(const QString &id, const QString &label, const QByteArray &s) override { return real_.write(id, label, s); }
    Reply remove(const QString &id) override { return real_.remove(id); }
    void requestUnlock() override
    {
        ++unlockRequests;
        real_.requestUnlock();
    }
    std::atomic<int> unlockRequests{0};

private:
    SecretServiceKeyring real_{QStringLiteral("pictorum")};
};

// One keyring for the whole program: GLib keeps its first session bus.
class KeyringPasswordTest : public SettingsFileTest {
protected:
    static void SetUpTestSuite()
    {
        peer = new ServerPeer("keyring_peer.py");
        if (peer->ok())
            qputenv("DBUS_SESSION_BUS_ADDRESS", peer->value("dbus_session_bus_address").toUtf8());
    }
    static void TearDownTestSuite()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        delete peer;
        peer = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(peer->ok()); }

    QString stored(const char *key = "Password") const
    {
        const QByteArray bytes = ini();
        const QByteArray name = QByteArray("\n") + key + '=';
        const qsizetype at = ("\n" + bytes).indexOf(name);
        if (at < 0)
            return {};
        const qsizetype from = at + name.size() - 1;
        return QString::fromUtf8(bytes.mid(from, bytes.indexOf('\n', from) - from));
    }
    QString idOf(const QString &reference) const
    {
        return reference.startsWith("keyring:") ? reference.mid(8) : QString();
    }

    static inline ServerPeer *peer = nullptr;
    QTemporaryDir keys_;
    FileKeySecretProtector protector_{keys_.filePath("pictorum")};
    CountingKeyring keyring_;
    SettingsStore store{iniPath(), folder(), &protector_, &keyring_};
};

} // namespace

TEST_F(KeyringPasswordTest, APasswordGoesToTheKeyringAndTheFileHoldsAReference)
{
    store.WritePassword("s3cret пароль");
    const QString reference = stored();
    ASSERT_FALSE(idOf(reference).isEmpty()) << reference.toStdString();
    EXPECT_FALSE(ini().contains("s3cret"));
    EXPECT_EQ(keyring_.read(idOf(reference)).secret, QString("s3cret пароль").toUtf8());
    EXPECT_EQ(store.ReadPassword(), "s3cret пароль");
    const SettingsStore::StoredPassword read = store.ReadStoredPassword();
    EXPECT_TRUE(read.inKeyring);
    EXPECT_FALSE(read.unopenable);

    // Every key the table protects; a new value keeps the entry.
    for (const keys::StringKey &k : {keys::FTPClientPassword, keys::S3SecretKey, keys::WebServerPassword,
                                     keys::FTPClientKeyPassphrase}) {
        store.write(k, QStringLiteral("value of %1").arg(k.key));
        EXPECT_EQ(store.read(k), QStringLiteral("value of %1").arg(k.key)) << k.key;
    }
    EXPECT_EQ(stored(), reference) << "the same entry, a new secret";
    EXPECT_TRUE(stored("SecretKey").startsWith("keyring:"));

    // Emptied: nothing in the file, nothing left in the keyring.
    store.WritePassword(QString());
    EXPECT_EQ(stored(), QString());
    EXPECT_EQ(keyring_.read(idOf(reference)).status, IKeyring::Status::Missing);
    EXPECT_EQ(store.ReadPassword(), QString());
}

TEST_F(KeyringPasswordTest, ASealedPasswordKeepsWorkingAndMovesWhenNextWritten)
{
    SettingsStore before(iniPath(), folder(), &protector_);
    before.WritePassword("old one");
    const QString sealed = stored();
    ASSERT_FALSE(sealed.isEmpty());
    ASSERT_FALSE(sealed.startsWith("keyring:"));
    EXPECT_EQ(store.ReadPassword(), "old one");
    EXPECT_EQ(stored(), sealed) << "reading moves nothing";
    store.WritePassword("new one");
    EXPECT_TRUE(stored().startsWith("keyring:"));
    EXPECT_EQ(store.ReadPassword(), "new one");
}

TEST_F(KeyringPasswordTest, WithNoKeyringThePasswordIsSealedInTheFileAsBefore)
{
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", keys_.filePath("no-bus").toUtf8());
    store.WritePassword("sealed");
    const QString value = stored();
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_FALSE(value.isEmpty());
    EXPECT_FALSE(value.startsWith("keyring:"));
    EXPECT_FALSE(value.contains("sealed"));
    EXPECT_EQ(SettingsStore(iniPath(), folder(), &protector_).ReadPassword(), "sealed");
}

TEST_F(KeyringPasswordTest, ALockedKeyringSaysSoAndIsAskedToUnlockOnce)
{
    store.WritePassword("in the keyring");
    const QString reference = stored();
    ASSERT_TRUE(peer->command("lock"));
    for (int i = 0; i < 5; ++i) {
        const SettingsStore::StoredPassword read = store.ReadStoredPassword();
        EXPECT_TRUE(read.unopenable);
        EXPECT_TRUE(read.password.isEmpty());
        EXPECT_TRUE(read.problem.contains("locked")) << read.problem.toStdString();
    }
    EXPECT_EQ(keyring_.unlockRequests, 1) << "the user is asked once, not at every read";
    EXPECT_EQ(stored(), reference);

    // Typed while locked: sealed in the file, nothing lost.
    store.WritePassword("typed while locked");
    EXPECT_FALSE(stored().startsWith("keyring:"));
    EXPECT_EQ(store.ReadPassword(), "typed while locked");

    ASSERT_TRUE(peer->command("unlock"));
    store.WritePassword("after the unlock");
    EXPECT_TRUE(stored().startsWith("keyring:"));
    EXPECT_EQ(store.ReadPassword(), "after the unlock");
    // Locked again later: asked again, once.
    ASSERT_TRUE(peer->command("lock"));
    EXPECT_TRUE(store.ReadStoredPassword().unopenable);
    EXPECT_TRUE(store.ReadStoredPassword().unopenable);
    EXPECT_EQ(keyring_.unlockRequests, 2);
    ASSERT_TRUE(peer->command("unlock"));
}

TEST_F(KeyringPasswordTest, AnEntryGoneFromTheKeyringIsNoPassword)
{
    store.WritePassword("soon gone");
    ASSERT_EQ(keyring_.remove(idOf(stored())).status, IKeyring::Status::Ok);
    const SettingsStore::StoredPassword read = store.ReadStoredPassword();
    EXPECT_TRUE(read.unopenable);
    EXPECT_TRUE(read.problem.contains("no longer holds")) << read.problem.toStdString();
    // A store that cannot reach keyrings at all says so too.
    const SettingsStore::StoredPassword blind = SettingsStore(iniPath(), folder(), &protector_).ReadStoredPassword();
    EXPECT_TRUE(blind.unopenable);
    EXPECT_FALSE(blind.problem.isEmpty());
}

} // namespace pictorum::test
