#include "update/version_reply.h"

#include <QStringList>
#include <QUrl>

namespace pictorum {

std::optional<UpdateOffer> ParseVersionReply(const QString &reply)
{
    const QStringList fields = reply.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    if (fields.size() != 2)
        return std::nullopt;
    return UpdateOffer{fields.at(0), fields.at(1).trimmed()};
}

QString VersionCheckUrl(const QString &base)
{
    QString url = base.trimmed();
    if (url.isEmpty())
        return {};
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url + QLatin1String(kVersionPath);
}

bool IsDownloadableUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString UpdateFilePath(const QString &executable)
{
    return executable + QStringLiteral(".upd.exe");
}

} // namespace pictorum
