#include "output/remote_names.h"

#include <optional>

namespace pictorum {

bool PatternKeepsNames(const QString &pattern)
{
    return pattern.contains(QStringLiteral("%n"), Qt::CaseInsensitive)
           || pattern.contains(QStringLiteral("%d"), Qt::CaseInsensitive);
}

namespace {

// Where the extension begins, or -1.
qsizetype ExtensionStart(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype slash = name.lastIndexOf(u'/');
    if (dot <= 0 || dot < slash || dot == name.size() - 1 || name.size() - dot - 1 > 8)
        return -1;
    bool letter = false;
    for (qsizetype i = dot + 1; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!c.isLetterOrNumber())
            return -1;
        letter = letter || c.isLetter();
    }
    return letter ? dot : -1;
}

} // namespace

QString NameWithSuffix(const QString &name, int n)
{
    if (n == 0)
        return name;
    const QString suffix = u'-' + QString::number(n);
    const qsizetype at = ExtensionStart(name);
    if (at < 0)
        return name + suffix;
    return name.left(at) + suffix + name.mid(at);
}

PlacedName PlaceUnderFreeName(const RemoteNaming &naming,
                              const std::function<RemoteProbe(const QString &)> &probe,
                              const std::function<RemoteStore(const QString &)> &store)
{
    const auto storeAt = [&](const QString &name) -> std::optional<PlacedName> {
        if (naming.onClaim)
            naming.onClaim(name);
        switch (store(name)) {
        case RemoteStore::Stored:
            return PlacedName{PlacedName::Outcome::Stored, name};
        case RemoteStore::Taken:
            return std::nullopt;
        case RemoteStore::Failed:
            break;
        }
        return PlacedName{PlacedName::Outcome::Failed, name};
    };

    if (!naming.claimed.isEmpty()) {
        switch (probe(naming.claimed)) {
        case RemoteProbe::Same:
            return {PlacedName::Outcome::AlreadyThere, naming.claimed};
        case RemoteProbe::Failed:
            return {PlacedName::Outcome::Failed, naming.claimed};
        case RemoteProbe::Free:
        case RemoteProbe::Other:
            // What lies there is this upload's broken first try.
            if (auto placed = storeAt(naming.claimed))
                return *placed;
            break;
        }
    }
    if (!naming.keepExisting) {
        if (auto placed = storeAt(naming.planned))
            return *placed;
        return {PlacedName::Outcome::Failed, naming.planned};
    }
    for (int n = 0; n < kRemoteNameTries; ++n) {
        const QString name = NameWithSuffix(naming.planned, n);
        if (name == naming.claimed)
            continue;
        switch (probe(name)) {
        case RemoteProbe::Same:
            return {PlacedName::Outcome::AlreadyThere, name};
        case RemoteProbe::Failed:
            return {PlacedName::Outcome::Failed, name};
        case RemoteProbe::Other:
            continue;
        case RemoteProbe::Free:
            if (auto placed = storeAt(name))
                return *placed;
            continue;
        }
    }
    return {PlacedName::Outcome::Failed, QString()};
}

} // namespace pictorum
