#include "webserver/basic_auth.h"

#include <QByteArray>

namespace pictorum {

std::optional<QString> BasicAuthPassword(std::string_view authorization)
{
    QByteArray value = QByteArray(authorization.data(), qsizetype(authorization.size())).trimmed();
    const qsizetype space = value.indexOf(' ');
    if (space < 0 || value.left(space).toLower() != "basic")
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(value.mid(space + 1).trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return QString::fromUtf8(decoded.decoded.mid(colon + 1));
}

bool SamePassword(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    unsigned difference = unsigned(x.size() ^ y.size());
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= unsigned(char(x[i] ^ (y.isEmpty() ? 0 : y[i % y.size()])));
    return difference == 0;
}

} // namespace pictorum
