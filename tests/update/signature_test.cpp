// The publisher's signature trailer: what verifies, what does not, and the
// signing tool a publisher runs.
#include "update/update_signature.h"
#include "core/program_info.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

namespace pictorum {
namespace {

// A stand-in for a build of version: bytes with the build's version mark
// among them, as the executable holds it.
QByteArray ProgramBytes(int size = 300000, const QString &version = QStringLiteral("1.2.3.4"))
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 7) & 0xFF);
    data.replace(size / 3, kVersionMarkBytes, VersionMark(version));
    return data;
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

class SignatureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // A signed copy of bytes; returns its path.
    QString Signed(const QByteArray &bytes, const QByteArray &secretKey)
    {
        const QString path = dir_.filePath(QStringLiteral("signed%1").arg(++count_));
        WriteBytes(path, bytes);
        SignUpdateFile(path, secretKey);
        return path;
    }

    QTemporaryDir dir_;
    UpdateKeyPair keys_ = GenerateUpdateKeyPair();
    int count_ = 0;
};

TEST_F(SignatureTest, ASignedFileKeepsItsBytesAndVerifiesWithThePublishersKeyOnly)
{
    const QByteArray program = ProgramBytes(300000, QStringLiteral("2.10.0.7"));
    const QString path = Signed(program, keys_.secretKey);
    const QByteArray file = ReadBytes(path);
    ASSERT_EQ(file.size(), program.size() + kUpdateTrailerBytes);
    EXPECT_EQ(file.left(program.size()), program);
    EXPECT_TRUE(file.endsWith("PICTORUM-UPDSIG2"));

    const SignatureResult valid = VerifyUpdateFile(path, keys_.publicKey);
    EXPECT_EQ(valid.check, SignatureCheck::Valid);
    EXPECT_EQ(valid.version, "2.10.0.7") << "the build's own version is signed";
    EXPECT_EQ(VerifyUpdateFile(path, GenerateUpdateKeyPair().publicKey).check, SignatureCheck::Invalid);
    EXPECT_EQ(VerifyUpdateFile(path, QByteArray()).check, SignatureCheck::NoKey);
    EXPECT_EQ(VerifyUpdateFile(path, keys_.publicKey.left(31)).check, SignatureCheck::NoKey);
    EXPECT_EQ(VerifyUpdateFile(dir_.filePath("missing"), keys_.publicKey).check, SignatureCheck::Unreadable);
}

TEST_F(SignatureTest, TheSignedVersionCannotBeChangedAfterSigning)
{
    QByteArray file = ReadBytes(Signed(ProgramBytes(), keys_.secretKey));
    const qsizetype field = file.size() - kUpdateTrailerBytes;
    ASSERT_EQ(file.mid(field, 8), QByteArray("1.2.3.4\0", 8));
    file.replace(field, 7, "9.9.9.9");
    const QString path = dir_.filePath("later");
    WriteBytes(path, file);
    EXPECT_EQ(VerifyUpdateFile(path, keys_.publicKey).check, SignatureCheck::Invalid);
}

TEST_F(SignatureTest, ATrailerOfTheFirstFormIsNotTrusted)
{
    // The first form signed only the program bytes, so any build ever
    // signed so could be offered as any version.
    QByteArray file = ReadBytes(Signed(ProgramBytes(), keys_.secretKey));
    file.replace(file.size() - 16, 16, "PICTORUM-UPDSIG1");
    const QString path = dir_.filePath("first-form");
    WriteBytes(path, file);
    EXPECT_EQ(VerifyUpdateFile(path, keys_.publicKey).check, SignatureCheck::Unversioned);
}

TEST_F(SignatureTest, TheVersionComesFromTheBuildsMark)
{
    struct Case {
        const char *label;
        QByteArray bytes;
        const char *version; // null: signing refuses it
    };
    const QByteArray plain = ProgramBytes(5000).replace(VersionMark(QStringLiteral("1.2.3.4")),
                                                        QByteArray(kVersionMarkBytes, 'x'));
    const Case cases[] = {
        {"one mark", ProgramBytes(5000, QStringLiteral("3.0.0.1")), "3.0.0.1"},
        {"the same mark twice", ProgramBytes(5000) + VersionMark(QStringLiteral("1.2.3.4")), "1.2.3.4"},
        {"the prefix alone, as code that looks for it holds it", plain + kVersionMarkPrefix + QByteArray(8, '\0'),
         nullptr},
        {"no mark", plain, nullptr},
        {"marks of two versions", ProgramBytes(5000) + VersionMark(QStringLiteral("0.9.0.0")), nullptr},
        {"a mark that is no version", plain + VersionMark(QStringLiteral("1.2.x")), nullptr},
        {"empty", QByteArray(), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = dir_.filePath("build");
        WriteBytes(path, c.bytes);
        if (!c.version) {
            EXPECT_THROW(SignUpdateFile(path, keys_.secretKey), SigningError);
            EXPECT_EQ(ReadBytes(path), c.bytes) << "left as it was";
            continue;
        }
        EXPECT_EQ(SignUpdateFile(path, keys_.secretKey), c.version);
        EXPECT_EQ(VerifyUpdateFile(path, keys_.publicKey).version, c.version);
    }
}

TEST_F(SignatureTest, TheProgramCarriesItsVersionMark)
{
    // What the signing tool reads from the real build.
    EXPECT_EQ(BuildVersionOf(QStringLiteral(PICTORUM_BINARY)), ProgramVersion());
}

struct Tampering {
    const char *label;
    std::function<void(QByteArray &)> change;
    SignatureCheck expected;
};

void PrintTo(const Tampering &t, std::ostream *os)
{
    *os << t.label;
}

class TamperedFileTest : public SignatureTest, public ::testing::WithParamInterface<Tampering> {};

TEST_P(TamperedFileTest, DoesNotVerify)
{
    QByteArray file = ReadBytes(Signed(ProgramBytes(), keys_.secretKey));
    GetParam().change(file);
    const QString path = dir_.filePath("tampered");
    WriteBytes(path, file);
    EXPECT_EQ(VerifyUpdateFile(path, keys_.publicKey).check, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TamperedFileTest,
    ::testing::Values(
        Tampering{"first program byte", [](QByteArray &f) { f[0] = char(f[0] ^ 1); }, SignatureCheck::Invalid},
        Tampering{"last program byte",
                  [](QByteArray &f) { f[f.size() - kUpdateTrailerBytes - 1] ^= 0x80; }, SignatureCheck::Invalid},
        Tampering{"one signature byte",
                  [](QByteArray &f) { f[f.size() - kUpdateTrailerBytes + 5] ^= 0x01; }, SignatureCheck::Invalid},
        Tampering{"program cut short", [](QByteArray &f) { f.remove(100, 1); }, SignatureCheck::Invalid},
        Tampering{"bytes added before the trailer",
                  [](QByteArray &f) { f.insert(f.size() - kUpdateTrailerBytes, "evil"); }, SignatureCheck::Invalid},
        Tampering{"bytes added after the trailer", [](QByteArray &f) { f.append('\n'); }, SignatureCheck::Unsigned},
        Tampering{"trailer cut off", [](QByteArray &f) { f.chop(kUpdateTrailerBytes); }, SignatureCheck::Unsigned},
        Tampering{"only a trailer", [](QByteArray &f) { f = f.right(kUpdateTrailerBytes); }, SignatureCheck::Invalid},
        Tampering{"shorter than a trailer", [](QByteArray &f) { f = f.right(kUpdateTrailerBytes - 1); },
                  SignatureCheck::Unsigned},
        Tampering{"empty", [](QByteArray &f) { f.clear(); }, SignatureCheck::Unsigned}));

TEST_F(SignatureTest, AnUnsignedProgramDoesNotVerify)
{
    const QString path = dir_.filePath("plain");
    WriteBytes(path, ProgramBytes());
    EXPECT_EQ(VerifyUpdateFile(path, keys_.publicKey).check, SignatureCheck::Unsigned);
}

TEST_F(SignatureTest, ASignedProgramStillRuns)
{
    const QString path = dir_.filePath("true");
    // A real executable with a version mark at its end still runs.
    WriteBytes(path, ReadBytes(QStringLiteral("/bin/true")) + VersionMark(QStringLiteral("1.0.0.1")));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(QStringLiteral("/bin/true"))));
    SignUpdateFile(path, keys_.secretKey);
    ASSERT_EQ(VerifyUpdateFile(path, keys_.publicKey).check, SignatureCheck::Valid);
    QProcess run;
    run.start(path, {});
    ASSERT_TRUE(run.waitForFinished(10000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0);
}

TEST(UpdateKeys, HexFormsOfTheKeys)
{
    const UpdateKeyPair pair = GenerateUpdateKeyPair();
    EXPECT_EQ(UpdatePublicKeyFromHex(Hex(pair.publicKey)), pair.publicKey);
    EXPECT_EQ(UpdatePublicKeyFromHex(QLatin1Char(' ') + Hex(pair.publicKey).toUpper() + QLatin1Char('\n')),
              pair.publicKey);
    for (const QString &bad : {QString(), QStringLiteral("  "), Hex(pair.publicKey).left(63),
                               Hex(pair.publicKey) + QStringLiteral("00"),
                               Hex(pair.publicKey).replace(0, 1, QStringLiteral("g")),
                               Hex(pair.publicKey).insert(10, QLatin1Char(':'))})
        EXPECT_FALSE(UpdatePublicKeyFromHex(bad)) << bad.toStdString();

    EXPECT_EQ(UpdateSecretKeyFromHex(Hex(pair.secretKey)), pair.secretKey);
    // The seed alone gives the same secret key.
    EXPECT_EQ(UpdateSecretKeyFromHex(Hex(pair.secretKey.left(kUpdateSeedBytes))), pair.secretKey);
    EXPECT_FALSE(UpdateSecretKeyFromHex(Hex(pair.secretKey).left(100)));
    EXPECT_THROW(SignUpdateFile(QStringLiteral("/nonexistent/file"), pair.secretKey), SigningError);
    EXPECT_THROW(SignUpdateFile(QStringLiteral("/bin/true"), pair.publicKey), SigningError);
}

// The publisher's tool, as scripts/sign-update runs it.
class SignToolTest : public SignatureTest {
protected:
    struct Run {
        int code = -1;
        QString out;
    };
    static Run Tool(const QStringList &arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral(PICTORUM_SIGN_TOOL), arguments);
        Run run;
        if (!tool.waitForFinished(30000)) {
            tool.kill();
            tool.waitForFinished(5000);
            return run;
        }
        run.code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        run.out = QString::fromUtf8(tool.readAllStandardOutput());
        return run;
    }
};

TEST_F(SignToolTest, MakesAKeyPairSignsWithTheSecretKeyAndVerifies)
{
    const Run keygen = Tool({"keygen"});
    ASSERT_EQ(keygen.code, 0);
    QString publicHex, secretHex;
    for (const QString &line : keygen.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("public ")))
            publicHex = line.mid(7);
        if (line.startsWith(QLatin1String("secret ")))
            secretHex = line.mid(7);
    }
    ASSERT_EQ(publicHex.size(), 64);
    ASSERT_EQ(secretHex.size(), 128);

    const QString program = dir_.filePath("program");
    WriteBytes(program, ProgramBytes(5000));
    EXPECT_EQ(Tool({"verify", "--public-key", publicHex, program}).code, 1);
    const Run sign = Tool({"sign", "--secret-key", secretHex, program});
    ASSERT_EQ(sign.code, 0);
    EXPECT_EQ(sign.out, "signed version 1.2.3.4\n");
    const Run verify = Tool({"verify", "--public-key", publicHex, program});
    EXPECT_EQ(verify.code, 0);
    EXPECT_EQ(verify.out, "signature verifies, version 1.2.3.4\n");
    EXPECT_EQ(VerifyUpdateFile(program, *UpdatePublicKeyFromHex(publicHex)).check, SignatureCheck::Valid);

    // From a key file, as a publisher keeps it.
    const QString keyFile = dir_.filePath("secret.key");
    WriteBytes(keyFile, secretHex.toLatin1() + "\n");
    const QString second = dir_.filePath("second");
    WriteBytes(second, ProgramBytes(7000));
    ASSERT_EQ(Tool({"sign", "--secret-key-file", keyFile, second}).code, 0);
    EXPECT_EQ(Tool({"verify", "--public-key", publicHex, second}).code, 0);
    EXPECT_EQ(Tool({"verify", "--public-key", Hex(keys_.publicKey), second}).code, 1);
}

TEST_F(SignToolTest, RefusesMissingOrBadKeysAndLeavesTheFileAlone)
{
    const QString program = dir_.filePath("program");
    const QByteArray bytes = ProgramBytes(5000);
    WriteBytes(program, bytes);
    EXPECT_NE(Tool({"sign", program}).code, 0);
    EXPECT_NE(Tool({"sign", "--secret-key", "abcd", program}).code, 0);
    EXPECT_NE(Tool({"sign", "--secret-key-file", dir_.filePath("none"), program}).code, 0);
    EXPECT_NE(Tool({"verify", program}).code, 0);
    EXPECT_NE(Tool({}).code, 0);
    EXPECT_EQ(ReadBytes(program), bytes);
    // A file that is no build has no version to sign.
    const QString other = dir_.filePath("other");
    WriteBytes(other, QByteArray(5000, 'x'));
    EXPECT_NE(Tool({"sign", "--secret-key", Hex(keys_.secretKey), other}).code, 0);
    EXPECT_EQ(ReadBytes(other), QByteArray(5000, 'x'));
}

} // namespace
} // namespace pictorum
