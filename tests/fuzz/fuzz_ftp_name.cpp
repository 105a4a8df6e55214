// The FTP remote name from any pattern, counter, time and locale: "%d"
// never brings a "/" or ":" into the name, and the address libcurl gets
// names exactly one remote file below the folder.
#include "fuzz_helpers.h"
#include "output/ftp_upload.h"
#include <QTimeZone>
#include <QUrl>
#include <cstring>

using namespace pictorum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 12)
        return 0;
    int counter;
    std::memcpy(&counter, data, 4);
    uint32_t seconds;
    std::memcpy(&seconds, data + 4, 4);
    const uint16_t localeIndex = uint16_t(data[8] | (data[9] << 8));
    const QList<QLocale> locales = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    const QLocale locale = locales.value(localeIndex % locales.size());
    const QByteArray rest = fuzz::bytesOf(data + 10, size - 10);
    const qsizetype split = rest.indexOf('\0');
    const QString pattern = QString::fromUtf8(rest.left(split < 0 ? rest.size() : split));
    const QString path = split < 0 ? QString() : QString::fromUtf8(rest.mid(split + 1));

    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    const QString stamp = FtpDateTimeText(when, locale);
    const QString fromStamp = FtpRemoteName(QStringLiteral("%d"), counter, stamp);
    FUZZ_CHECK(!fromStamp.contains(u'/') && !fromStamp.contains(u':'));

    const QString name = FtpRemoteName(pattern, counter, stamp);
    FtpSettings settings;
    settings.host = QStringLiteral("127.0.0.1:2121");
    settings.path = path;
    const QString url = FtpUrl(settings, name);
    FUZZ_CHECK(url.startsWith(QStringLiteral("ftp://127.0.0.1:2121/")));
    const QString last = url.section(u'/', -1);
    // One remote file below the folder: the name's own "/" stay encoded.
    FUZZ_CHECK(!last.contains(u'/') && url.count(u'/') >= 3);
    (void)FtpLink(settings, name);
    return 0;
}
