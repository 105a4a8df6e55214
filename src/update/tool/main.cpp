// Signs a program build for the update check, makes key pairs and checks
// signed files. The secret key comes from the command line (or a file named
// there) and is never stored by this tool.
#include "update/update_signature.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <sodium.h>

using namespace pictorum;

namespace {

constexpr char kUsage[] =
    "usage: pictorum-sign-update keygen\n"
    "       pictorum-sign-update sign (--secret-key HEX | --secret-key-file PATH) FILE\n"
    "       pictorum-sign-update verify --public-key HEX FILE\n"
    "keygen prints a new pair as \"public HEX\" and \"secret HEX\" lines. sign appends the\n"
    "signature trailer to FILE, with the version FILE's build carries, and prints that\n"
    "version. verify exits 0 only for a file signed by that key and prints its version.\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

QString Hex(const QByteArray &bytes)
{
    QByteArray text(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(text.data(), size_t(text.size()),
                   reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()));
    text.chop(1);
    return QString::fromLatin1(text);
}

// The value after option in arguments, which it removes with the option.
QString TakeOption(QStringList &arguments, const QString &option)
{
    const qsizetype at = arguments.indexOf(option);
    if (at < 0 || at + 1 >= arguments.size())
        return {};
    const QString value = arguments.at(at + 1);
    arguments.remove(at, 2);
    return value;
}

int Keygen()
{
    const UpdateKeyPair pair = GenerateUpdateKeyPair();
    std::printf("public %s\nsecret %s\n", qPrintable(Hex(pair.publicKey)), qPrintable(Hex(pair.secretKey)));
    return 0;
}

int Sign(QStringList arguments)
{
    QString secretHex = TakeOption(arguments, QStringLiteral("--secret-key"));
    const QString keyFile = TakeOption(arguments, QStringLiteral("--secret-key-file"));
    if (secretHex.isEmpty() && !keyFile.isEmpty()) {
        QFile file(keyFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "pictorum-sign-update: cannot read %s\n", qPrintable(keyFile));
            return 1;
        }
        secretHex = QString::fromLatin1(file.readAll()).trimmed();
    }
    if (arguments.size() != 1 || secretHex.isEmpty())
        return Usage();
    const std::optional<QByteArray> secret = UpdateSecretKeyFromHex(secretHex);
    if (!secret) {
        std::fputs("pictorum-sign-update: the secret key must be 128 (or 64) hex digits\n", stderr);
        return 1;
    }
    try {
        const QString version = SignUpdateFile(arguments.at(0), *secret);
        std::printf("signed version %s\n", qPrintable(version));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "pictorum-sign-update: %s\n", error.what());
        return 1;
    }
    return 0;
}

int Verify(QStringList arguments)
{
    const QString publicHex = TakeOption(arguments, QStringLiteral("--public-key"));
    if (arguments.size() != 1 || publicHex.isEmpty())
        return Usage();
    const std::optional<QByteArray> key = UpdatePublicKeyFromHex(publicHex);
    if (!key) {
        std::fputs("pictorum-sign-update: the public key must be 64 hex digits\n", stderr);
        return 1;
    }
    const SignatureResult result = VerifyUpdateFile(arguments.at(0), *key);
    switch (result.check) {
    case SignatureCheck::Valid:
        std::printf("signature verifies, version %s\n", qPrintable(result.version));
        return 0;
    case SignatureCheck::Unsigned:
        std::puts("not signed");
        return 1;
    case SignatureCheck::Unversioned:
        std::puts("signed in the first form, without a version: not trusted");
        return 1;
    case SignatureCheck::Unreadable:
        std::puts("cannot read the file");
        return 1;
    default:
        std::puts("signature does not verify");
        return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.isEmpty())
        return Usage();
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("keygen") && arguments.isEmpty())
        return Keygen();
    if (command == QLatin1String("sign"))
        return Sign(arguments);
    if (command == QLatin1String("verify"))
        return Verify(arguments);
    return Usage();
}
