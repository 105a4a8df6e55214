#include "core/program_info.h"
#include "build_config.h"

namespace pictorum {

namespace {

// The version text with its dots removed, read as one whole number.
bool VersionNumber(const QString &version, qlonglong &number)
{
    QString digits = version;
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    number = digits.toLongLong(&ok, 10);
    return ok;
}

} // namespace

QString ProgramVersion()
{
    return QStringLiteral(PICTORUM_VERSION);
}

bool IsNewerVersion(const QString &v, const QString &ownVersion)
{
    qlonglong offered = 0;
    qlonglong own = 0;
    if (!VersionNumber(v, offered) || !VersionNumber(ownVersion, own))
        return false;
    return own < offered;
}

QString ProgramFolderOf(const QString &executablePath)
{
    const qsizetype slash = executablePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : executablePath.left(slash + 1);
}

} // namespace pictorum
