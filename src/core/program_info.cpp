#include "core/program_info.h"
#include "build_config.h"

#include <QStringList>
#include <algorithm>
#include <optional>

namespace pictorum {

namespace {

// The dotted numbers of a version text, each without leading zeros, or
// nothing when the text is not a version. Blanks before the text are
// skipped; anything else but digits between the dots makes it unreadable.
std::optional<QStringList> VersionParts(const QString &version)
{
    qsizetype start = 0;
    while (start < version.size() && version.at(start).isSpace())
        ++start;
    QStringList parts = version.mid(start).split(QLatin1Char('.'));
    for (QString &part : parts) {
        if (part.isEmpty())
            return std::nullopt;
        for (QChar c : std::as_const(part))
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        qsizetype zeros = 0;
        while (zeros + 1 < part.size() && part.at(zeros) == QLatin1Char('0'))
            ++zeros;
        part.remove(0, zeros);
    }
    return parts;
}

// Compares two numbers written without leading zeros, of any length.
int CompareNumbers(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Kept even though nothing reads it by name but ProgramVersion().
[[gnu::used]] constexpr char kVersionMark[kVersionMarkBytes] = "PICTORUM-BUILD-VERSION=" PICTORUM_VERSION;
static_assert(sizeof "PICTORUM-BUILD-VERSION=" PICTORUM_VERSION < kVersionMarkBytes);

} // namespace

QString ProgramVersion()
{
    // Read through an opaque pointer, so the compiler cannot fold the text
    // in: a build whose mark was changed runs as that version.
    const char *mark = kVersionMark;
    asm("" : "+r"(mark));
    return QString::fromLatin1(mark + sizeof kVersionMarkPrefix - 1);
}

QByteArray VersionMark(const QString &version)
{
    QByteArray mark = QByteArray(kVersionMarkPrefix) + version.toLatin1();
    mark.truncate(kVersionMarkBytes - 1); // the text always ends in a NUL
    mark.resize(kVersionMarkBytes, '\0');
    return mark;
}

bool IsNewerVersion(const QString &v, const QString &ownVersion)
{
    const std::optional<QStringList> offered = VersionParts(v);
    const std::optional<QStringList> own = VersionParts(ownVersion);
    if (!offered || !own)
        return false;
    const qsizetype count = std::max(offered->size(), own->size());
    const QString zero = QStringLiteral("0");
    for (qsizetype i = 0; i < count; ++i) {
        const int order = CompareNumbers(offered->value(i, zero), own->value(i, zero));
        if (order != 0)
            return order > 0;
    }
    return false;
}

QString ProgramFolderOf(const QString &executablePath)
{
    const qsizetype slash = executablePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : executablePath.left(slash + 1);
}

} // namespace pictorum
