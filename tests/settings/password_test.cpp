#include "settings_fixture.h"

#include "platform/linux/secret_protector.h"
#include "platform/platform.h"

#include <sys/stat.h>
#include <thread>
#include <vector>

namespace pictorum::test {
namespace {

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class PasswordTest : public SettingsFileTest {
protected:
    QString keyFolder() const { return keys_.filePath("pictorum"); }
    QByteArray storedPassword() const
    {
        const QByteArray bytes = ini();
        const qsizetype at = bytes.indexOf("Password=");
        return at < 0 ? QByteArray() : bytes.mid(at + 9, bytes.indexOf('\n', at) - at - 9);
    }

    QTemporaryDir keys_;
    FileKeySecretProtector protector_{keyFolder()};
    SettingsStore secured_{iniPath(), folder(), &protector_};
};

TEST_F(PasswordTest, StoredProtectedAndReadBack)
{
    const QString password = QStringLiteral("s3cret пароль");
    secured_.WritePassword(password);
    const QByteArray stored = storedPassword();
    EXPECT_FALSE(stored.contains("s3cret"));
    const auto decoded = QByteArray::fromBase64Encoding(stored, QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.decoded.size(), crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.toUtf8().size());
    EXPECT_EQ(secured_.ReadPassword(), password);

    // The table accessors go through the protection too, and a new protector finds the same key.
    secured_.write(keys::FTPClientPassword, QStringLiteral("other"));
    EXPECT_NE(storedPassword(), QByteArray("other"));
    FileKeySecretProtector again(keyFolder());
    EXPECT_EQ(SettingsStore(iniPath(), folder(), &again).read(keys::FTPClientPassword), QStringLiteral("other"));

    secured_.WritePassword(QString());
    EXPECT_EQ(storedPassword(), QByteArray());
    EXPECT_EQ(secured_.ReadPassword(), QString());
}

TEST_F(PasswordTest, PlainTextPasswordStillWorks)
{
    // "abcd1234" is valid Base64, but not something this user's key protected.
    for (const char *plain : {"hunter2", "abcd1234", "bm9wZQ=="}) {
        writeIni(QByteArray("[FTPClient]\nPassword=") + plain + "\n");
        EXPECT_EQ(secured_.ReadPassword(), QString::fromLatin1(plain));
    }
    EXPECT_FALSE(secured_.ReadStoredPassword().unopenable);
}

TEST_F(PasswordTest, AProtectedRecordThatNoLongerOpensIsNoPassword)
{
    // Sealed with a key that is gone (another user's, or a lost key file).
    QTemporaryDir elsewhere;
    FileKeySecretProtector stranger(elsewhere.filePath("pictorum"));
    SettingsStore(iniPath(), folder(), &stranger).WritePassword(QStringLiteral("theirs"));
    const SettingsStore::StoredPassword read = secured_.ReadStoredPassword();
    EXPECT_TRUE(read.unopenable);
    EXPECT_EQ(read.password, QString());
    EXPECT_EQ(secured_.ReadPassword(), QString()) << "the Base64 text must never be used as the password";

    // The key file replaced: the same.
    secured_.WritePassword(QStringLiteral("mine"));
    ASSERT_TRUE(QFile::remove(protector_.keyFilePath()));
    FileKeySecretProtector fresh(keyFolder());
    ASSERT_TRUE(fresh.protect("new key"));
    EXPECT_TRUE(SettingsStore(iniPath(), folder(), &fresh).ReadStoredPassword().unopenable);
}

// A key others can read or replace is never used: a new one is made.
TEST_F(PasswordTest, KeyOthersCanReadOrReplaceIsReplaced)
{
    struct Case {
        const char *title;
        mode_t folderMode;
        mode_t keyMode;
    };
    const Case cases[] = {
        {"key readable by all", 0700, 0644},
        {"key writable by the group", 0700, 0620},
        {"folder writable by all", 0777, 0600},
        {"folder writable by the group", 0770, 0600},
    };
    for (const Case &c : cases) {
        QTemporaryDir keys;
        const QString folderPath = keys.filePath("pictorum");
        FileKeySecretProtector first(folderPath);
        const std::optional<QByteArray> sealed = first.protect("pw");
        ASSERT_TRUE(sealed) << c.title;
        const QByteArray oldKey = fileBytes(first.keyFilePath());
        ASSERT_EQ(::chmod(QFile::encodeName(first.keyFilePath()).constData(), c.keyMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folderPath).constData(), c.folderMode), 0);

        FileKeySecretProtector later(folderPath);
        EXPECT_FALSE(later.unprotect(*sealed)) << c.title << ": the exposed key was used";
        ASSERT_TRUE(later.protect("pw")) << c.title;
        EXPECT_NE(fileBytes(first.keyFilePath()), oldKey) << c.title;
        EXPECT_EQ(modeOf(first.keyFilePath()), 0600u) << c.title;
        EXPECT_EQ(modeOf(folderPath), 0700u) << c.title;
    }
}

TEST_F(PasswordTest, KeyFolderReadableByOthersIsClosedAndItsKeyKept)
{
    const std::optional<QByteArray> sealed = protector_.protect("pw");
    ASSERT_TRUE(sealed);
    ASSERT_EQ(::chmod(QFile::encodeName(keyFolder()).constData(), 0755), 0);
    FileKeySecretProtector later(keyFolder());
    EXPECT_EQ(later.unprotect(*sealed), QByteArray("pw"));
    EXPECT_EQ(modeOf(keyFolder()), 0700u);
}

TEST_F(PasswordTest, SymlinkedKeyIsNotFollowed)
{
    const std::optional<QByteArray> sealed = protector_.protect("pw");
    ASSERT_TRUE(sealed);
    const QString moved = keys_.filePath("elsewhere.key");
    ASSERT_TRUE(QFile::rename(protector_.keyFilePath(), moved));
    ASSERT_TRUE(QFile::link(moved, protector_.keyFilePath()));
    FileKeySecretProtector later(keyFolder());
    EXPECT_FALSE(later.unprotect(*sealed));
    ASSERT_TRUE(later.protect("x"));
    EXPECT_FALSE(QFileInfo(protector_.keyFilePath()).isSymLink());
}

TEST_F(PasswordTest, KeyFileIsPrivateAndMadeOnlyByProtect)
{
    EXPECT_FALSE(protector_.unprotect(QByteArray(64, 'x')));
    EXPECT_FALSE(QFile::exists(keyFolder())) << "unprotect must not make a key";
    ASSERT_TRUE(protector_.protect("x"));
    EXPECT_EQ(modeOf(keyFolder()), 0700u);
    EXPECT_EQ(modeOf(protector_.keyFilePath()), 0600u);
    EXPECT_EQ(QFileInfo(protector_.keyFilePath()).size(), qint64(crypto_secretbox_KEYBYTES));
    EXPECT_EQ(QDir(keyFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("secret.key")});
}

TEST_F(PasswordTest, ProtectorsRacingForTheFirstKeyAgreeOnOne)
{
    constexpr int kCount = 8;
    std::vector<std::unique_ptr<FileKeySecretProtector>> racers;
    std::vector<std::optional<QByteArray>> sealed(kCount);
    for (int i = 0; i < kCount; ++i)
        racers.push_back(std::make_unique<FileKeySecretProtector>(keyFolder()));
    std::vector<std::thread> threads;
    for (int i = 0; i < kCount; ++i)
        threads.emplace_back([&, i] { sealed[i] = racers[i]->protect(QByteArray::number(i)); });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(sealed[i]);
        EXPECT_EQ(protector_.unprotect(*sealed[i]), QByteArray::number(i));
    }
}

TEST_F(PasswordTest, WithoutAKeyThePasswordIsNotStoredInClear)
{
    secured_.WritePassword(QStringLiteral("old"));
    const QByteArray before = ini();
    putFile(keys_.filePath("blocked"), "a file where the key folder would go");
    FileKeySecretProtector broken(keys_.filePath("blocked/pictorum"));
    SettingsStore store(iniPath(), folder(), &broken);
    try {
        store.WritePassword(QStringLiteral("new secret"));
        ADD_FAILURE() << "the write went through without protection";
    } catch (const SettingsWriteError &e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + iniPath().toStdString());
    }
    EXPECT_EQ(ini(), before);
    EXPECT_EQ(secured_.ReadPassword(), QStringLiteral("old"));
}

TEST(SecretProtectorFactory, KeepsTheKeyUnderXdgDataHome)
{
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    const std::unique_ptr<ISecretProtector> protector = createSecretProtector();
    const auto sealed = protector->protect("pw");
    had ? qputenv("XDG_DATA_HOME", saved) : qunsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(modeOf(home.filePath("pictorum/secret.key")), 0600u);
    EXPECT_EQ(protector->unprotect(*sealed), QByteArray("pw"));
}

} // namespace
} // namespace pictorum::test
