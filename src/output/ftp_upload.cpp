#include "output/ftp_upload.h"
#include <QFile>
#include <QUrl>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace pictorum {

namespace {

// The locale's long time format without its time-zone fields ("t" runs
// outside quotes), and without the brackets or blanks they leave behind.
QString LongTimeFormatWithoutZone(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString kept;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        kept += c;
    }
    kept.remove(QStringLiteral("()"));
    kept.remove(QStringLiteral("[]"));
    return kept.simplified();
}

} // namespace

QString FtpDateTimeText(const QDateTime &when, const QLocale &locale)
{
    return locale.toString(when.date(), QLocale::ShortFormat) + u'_'
           + locale.toString(when.time(), LongTimeFormatWithoutZone(locale));
}

QString FtpRemoteName(const QString &pattern, int counter, const QString &dateTimeText)
{
    QString name = pattern;
    name.replace(QStringLiteral("%n"), QString::number(counter), Qt::CaseInsensitive);
    QString stamp = dateTimeText;
    // A date's "/" would make the name a folder path on the server.
    stamp.replace(u':', u'-');
    stamp.replace(u'/', u'-');
    name.replace(QStringLiteral("%d"), stamp, Qt::CaseInsensitive);
    return name;
}

QString FtpLink(const FtpSettings &settings, const QString &remoteName)
{
    if (!settings.httpPath.isEmpty())
        return settings.httpPath + remoteName;
    return QStringLiteral("ftp://") + settings.host + u'/' + remoteName;
}

namespace {

// "host", "host:port", "[v6]", "[v6]:port"; a bare IPv6 literal has no port.
QString HostWithPort(const QString &host)
{
    QString name = host.trimmed();
    QString port = QStringLiteral("21");
    if (name.startsWith(u'[')) {
        const qsizetype close = name.indexOf(u']');
        if (close > 0 && name.mid(close + 1).startsWith(u':'))
            port = name.mid(close + 2);
        name = name.left(close > 0 ? close + 1 : name.size());
    } else if (name.count(u':') == 1) {
        port = name.section(u':', 1);
        name = name.section(u':', 0, 0);
    } else if (name.count(u':') > 1) {
        name = u'[' + name + u']';
    }
    return name + u':' + port;
}

QString Encoded(const QString &segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

} // namespace

QString FtpUrl(const FtpSettings &settings, const QString &remoteName)
{
    QString url = QStringLiteral("ftp://") + HostWithPort(settings.host) + u'/';
    // libcurl takes the path as relative to the login folder; "%2F" in
    // front makes it absolute.
    if (settings.path.startsWith(u'/'))
        url += QStringLiteral("%2F");
    for (const QString &segment : settings.path.split(u'/', Qt::SkipEmptyParts))
        url += Encoded(segment) + u'/';
    return url + Encoded(remoteName);
}

namespace {

struct UploadState {
    QFile *file = nullptr;
    CURL *handle = nullptr;
    bool loggedIn = false;
    bool strangerRefused = false;
};

// The numeric address of a connected socket's peer, "" when unknown.
std::string PeerAddress(curl_socket_t socket)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    if (::getpeername(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const void *raw = nullptr;
    if (address.ss_family == AF_INET)
        raw = &reinterpret_cast<const sockaddr_in *>(&address)->sin_addr;
    else if (address.ss_family == AF_INET6)
        raw = &reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_addr;
    if (!raw || !::inet_ntop(address.ss_family, raw, text, sizeof text))
        return {};
    return text;
}

// Active mode: libcurl accepts whoever connects to its data port first. A
// connection from any address but the server's is refused, which fails the
// transfer before a byte of the file is sent.
int CheckDataConnection(void *user, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose != CURLSOCKTYPE_ACCEPT)
        return CURL_SOCKOPT_OK;
    auto *state = static_cast<UploadState *>(user);
    const char *server = nullptr;
    if (curl_easy_getinfo(state->handle, CURLINFO_PRIMARY_IP, &server) != CURLE_OK || !server)
        server = "";
    const std::string peer = PeerAddress(socket);
    if (!peer.empty() && peer == server)
        return CURL_SOCKOPT_OK;
    state->strangerRefused = true;
    return CURL_SOCKOPT_ERROR;
}

size_t ReadLocalFile(char *buffer, size_t size, size_t count, void *user)
{
    auto *state = static_cast<UploadState *>(user);
    const qint64 n = state->file->read(buffer, qint64(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}

// Every control-connection reply arrives here; "230" means logged in, so a
// later failure is one of the folder change, the store or the quit.
size_t WatchReplies(char *line, size_t size, size_t count, void *user)
{
    auto *state = static_cast<UploadState *>(user);
    const size_t n = size * count;
    if (n >= 3 && line[0] == '2' && line[1] == '3' && line[2] == '0')
        state->loggedIn = true;
    return n;
}

} // namespace

FtpResult FtpUploader::upload(const FtpSettings &settings, const QString &localFile,
                              const QString &remoteName, TransferControl control) const
{
    FtpResult result;
    if (settings.passwordUnopenable) {
        result.outcome = FtpResult::Outcome::LoginFailed;
        result.error = QStringLiteral("the stored password no longer opens with this user's key");
        return result;
    }
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read %1: %2").arg(localFile, file.errorString());
        return result;
    }

    UploadState state;
    state.file = &file;
    TransferMonitor monitor(std::move(control));
    CurlEasy h = MakeCurlEasy();
    state.handle = h.get();
    ApplyCommonOptions(h.get(), limits_, monitor);
    const QByteArray url = FtpUrl(settings, remoteName).toUtf8();
    const QByteArray login = settings.login.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    curl_easy_setopt(h.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "ftp");
    if (!settings.login.isEmpty()) {
        curl_easy_setopt(h.get(), CURLOPT_USERNAME, login.constData());
        curl_easy_setopt(h.get(), CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(h.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h.get(), CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h.get(), CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    curl_easy_setopt(h.get(), CURLOPT_READFUNCTION, &ReadLocalFile);
    curl_easy_setopt(h.get(), CURLOPT_READDATA, &state);
    curl_easy_setopt(h.get(), CURLOPT_HEADERFUNCTION, &WatchReplies);
    curl_easy_setopt(h.get(), CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(h.get(), CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(h.get(), CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_NONE));
    curl_easy_setopt(h.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, long(limits_.stallTimeout.count()));
    curl_easy_setopt(h.get(), CURLOPT_FORBID_REUSE, 1L);
    if (settings.passive) {
        curl_easy_setopt(h.get(), CURLOPT_FTPPORT, static_cast<char *>(nullptr));
        curl_easy_setopt(h.get(), CURLOPT_FTP_USE_EPSV, 1L);
    } else {
        // Active: the server connects back to the address of the control
        // connection.
        curl_easy_setopt(h.get(), CURLOPT_FTPPORT, "-");
        curl_easy_setopt(h.get(), CURLOPT_ACCEPTTIMEOUT_MS, long(limits_.connectTimeout.count()));
        curl_easy_setopt(h.get(), CURLOPT_SOCKOPTFUNCTION, &CheckDataConnection);
        curl_easy_setopt(h.get(), CURLOPT_SOCKOPTDATA, &state);
    }

    const CURLcode rc = PerformTransfer(h.get(), [&monitor] { return monitor.cancelled(); });
    // The handle's end sends QUIT; a failing QUIT stays unnoticed, as it
    // should.
    h.reset();
    monitor.finish();
    if (rc == CURLE_OK) {
        result.outcome = FtpResult::Outcome::Stored;
        return result;
    }
    result.error = state.strangerRefused
                       ? QStringLiteral("data connection from an address other than the server's refused")
                       : CurlErrorText(rc);
    result.outcome = state.loggedIn ? FtpResult::Outcome::TransferFailed
                                    : FtpResult::Outcome::LoginFailed;
    return result;
}

} // namespace pictorum
