#include "output/ftp_upload.h"
#include "output/host_keys.h"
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

std::optional<FtpProtocol> FtpProtocolOf(const QString &setting)
{
    const QString name = setting.trimmed().toLower();
    if (name == u"ftp")
        return FtpProtocol::Ftp;
    if (name == u"ftps")
        return FtpProtocol::Ftps;
    if (name == u"sftp")
        return FtpProtocol::Sftp;
    return std::nullopt;
}

namespace {

bool IsSftp(const FtpSettings &settings)
{
    return settings.protocol == FtpProtocol::Sftp;
}

} // namespace

QString FtpLink(const FtpSettings &settings, const QString &remoteName)
{
    if (!settings.httpPath.isEmpty())
        return settings.httpPath + remoteName;
    return (IsSftp(settings) ? QStringLiteral("sftp://") : QStringLiteral("ftp://")) + settings.host + u'/'
           + remoteName;
}

namespace {

// "host", "host:port", "[v6]", "[v6]:port"; a bare IPv6 literal has no port.
QString HostWithPort(const QString &host, int defaultPort)
{
    QString name = host.trimmed();
    QString port = QString::number(defaultPort);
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
    QString url;
    if (IsSftp(settings)) {
        // An SFTP path is absolute; "/~/" starts it in the login folder.
        url = QStringLiteral("sftp://") + HostWithPort(settings.host, 22)
              + (settings.path.startsWith(u'/') ? QStringLiteral("/") : QStringLiteral("/~/"));
    } else {
        url = QStringLiteral("ftp://") + HostWithPort(settings.host, 21) + u'/';
        // libcurl takes the path as relative to the login folder; "%2F" in
        // front makes it absolute.
        if (settings.path.startsWith(u'/'))
            url += QStringLiteral("%2F");
    }
    for (const QString &segment : settings.path.split(u'/', Qt::SkipEmptyParts))
        url += Encoded(segment) + u'/';
    return url + Encoded(remoteName);
}

QString FtpRemoteAddress(const FtpSettings &settings, const QString &remoteName)
{
    QString url = FtpUrl(settings, remoteName);
    if (settings.protocol == FtpProtocol::Ftps)
        url.replace(0, 3, QStringLiteral("ftps"));
    return url;
}

namespace {

// The settings' host without its port, and the port a connection goes to.
struct HostAndPort {
    QString host;
    int port = 0;
};

HostAndPort SplitHost(const FtpSettings &settings)
{
    const QString joined = HostWithPort(settings.host, IsSftp(settings) ? 22 : 21);
    const qsizetype colon = joined.lastIndexOf(u':');
    QString host = joined.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    return {host, joined.mid(colon + 1).toInt()};
}

// What one connection saw: the login, the last command and reply, a
// stranger on the data port, an SSH host key that did not match.
struct SessionState {
    CURL *handle = nullptr;
    bool loggedIn = false;
    bool strangerRefused = false;
    QByteArray lastCommand;
    QByteArray lastReply;
    HostAndPort server;
    QString knownHostsFile;
    std::optional<HostKey> unknownKey;
    std::optional<HostKey> changedKey;
};

struct ReadState {
    QFile *file = nullptr;
};

struct SinkState {
    QByteArray data;
    qint64 limit = 0;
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
    auto *state = static_cast<SessionState *>(user);
    const char *server = nullptr;
    if (curl_easy_getinfo(state->handle, CURLINFO_PRIMARY_IP, &server) != CURLE_OK || !server)
        server = "";
    const std::string peer = PeerAddress(socket);
    if (!peer.empty() && peer == server)
        return CURL_SOCKOPT_OK;
    state->strangerRefused = true;
    return CURL_SOCKOPT_ERROR;
}

// Whether the known-hosts file names the host at all (with any key): a
// host that shows a key of another type than the one it had is not new.
bool NamedInKnownHosts(const QString &file, const QString &name)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> names = line.split(' ').value(0).split(',');
        if (names.contains(name.toLatin1()))
            return true;
    }
    return false;
}

// SFTP: only a key the known-hosts file holds for this host is taken. Any
// other is refused here, before the login, and kept for the question (a new
// host) or the balloon (a changed key).
int CheckHostKey(CURL *, const curl_khkey *, const curl_khkey *found, curl_khmatch match, void *user)
{
    if (match == CURLKHMATCH_OK)
        return CURLKHSTAT_FINE;
    auto *state = static_cast<SessionState *>(user);
    HostKey key;
    key.host = state->server.host;
    key.port = state->server.port;
    if (found && found->key)
        key.blob = found->len ? QByteArray(found->key, qsizetype(found->len)) : QByteArray::fromBase64(found->key);
    if (match == CURLKHMATCH_MISMATCH || NamedInKnownHosts(state->knownHostsFile, key.knownHostsName()))
        state->changedKey = key;
    else
        state->unknownKey = key;
    return CURLKHSTAT_REJECT;
}

size_t ReadLocalFile(char *buffer, size_t size, size_t count, void *user)
{
    auto *state = static_cast<ReadState *>(user);
    const qint64 n = state->file->read(buffer, qint64(size * count));
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}

size_t CollectRemoteFile(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<SinkState *>(user);
    const size_t n = size * count;
    if (sink->data.size() + qint64(n) > sink->limit)
        return CURL_WRITEFUNC_ERROR;
    sink->data.append(data, qsizetype(n));
    return n;
}

size_t Discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

QByteArray LastLine(const char *data, size_t size)
{
    QByteArray text(data, qsizetype(size));
    const QList<QByteArray> lines = text.split('\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!it->trimmed().isEmpty())
            return it->trimmed();
    return {};
}

// The commands sent and the replies that came: "230" means logged in, so a
// later failure is one of the folder change, a look or the store. The
// password never leaves this function.
int WatchSession(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *state = static_cast<SessionState *>(user);
    if (type == CURLINFO_HEADER_OUT) {
        QByteArray command = LastLine(data, size);
        if (command.toUpper().startsWith("PASS"))
            command = "PASS ***";
        state->lastCommand = command;
        state->lastReply.clear();
    } else if (type == CURLINFO_HEADER_IN) {
        const QByteArray reply = LastLine(data, size);
        if (reply.startsWith("230"))
            state->loggedIn = true;
        if (!reply.isEmpty())
            state->lastReply = reply;
    }
    return 0;
}

// A path for an SFTP command, in the quotes libcurl takes them in; a
// relative one starts in the login folder, where the server starts.
QByteArray SftpQuoted(const FtpSettings &settings, const QString &name)
{
    QString path = settings.path.startsWith(u'/') ? QStringLiteral("/") : QString();
    for (const QString &segment : settings.path.split(u'/', Qt::SkipEmptyParts))
        path += segment + u'/';
    path += name;
    path.replace(u'\\', QStringLiteral("\\\\"));
    path.replace(u'"', QStringLiteral("\\\""));
    return '"' + path.toUtf8() + '"';
}

// One logged-in connection, kept open for the looks and the store of one
// upload and closed (QUIT) at the end.
class FtpSession {
public:
    FtpSession(const FtpSettings &settings, const TransferLimits &limits, TransferControl control)
        : settings_(settings), limits_(limits), monitor_(std::move(control)), handle_(MakeCurlEasy())
    {
        state_.handle = handle_.get();
        state_.server = SplitHost(settings);
        state_.knownHostsFile = settings.knownHostsFile;
        CURL *h = handle_.get();
        // Each transfer runs in a multi handle of its own; the connection
        // outlives them in the shared cache.
        if (share_) {
            curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
            curl_easy_setopt(h, CURLOPT_SHARE, share_.get());
        }
        ApplyCommonOptions(h, limits, monitor_);
        login_ = settings.login.toUtf8();
        password_ = settings.password.toUtf8();
        if (!settings.login.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_USERNAME, login_.constData());
            curl_easy_setopt(h, CURLOPT_PASSWORD, password_.constData());
        }
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &WatchSession);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, &state_);
        // The size a look finds comes as header lines; nothing goes to stdout.
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Discard);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(limits.stallTimeout.count()));
        if (IsSftp(settings))
            setUpSftp(h);
        else
            setUpFtp(h);
    }

    ~FtpSession()
    {
        // The cache's end sends QUIT; a failing QUIT stays unnoticed, as it
        // should.
        handle_.reset();
        share_.reset();
        monitor_.finish();
    }

    // Whether name is free, holds content, or something else.
    RemoteProbe probe(const QString &name, const QByteArray &content)
    {
        CURL *h = handle_.get();
        setUrl(name);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        CURLcode rc = perform();
        if (rc == CURLE_REMOTE_FILE_NOT_FOUND)
            return RemoteProbe::Free;
        if (rc != CURLE_OK)
            return RemoteProbe::Failed;
        curl_off_t size = -1;
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        if (size >= 0 && size != curl_off_t(content.size()))
            return RemoteProbe::Other;
        // Same size: read it back (never more than one byte beyond).
        SinkState sink;
        sink.limit = content.size() + 1;
        curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectRemoteFile);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        rc = perform();
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(nullptr));
        if (rc == CURLE_WRITE_ERROR)
            return RemoteProbe::Other;
        if (rc != CURLE_OK)
            return RemoteProbe::Failed;
        return sink.data == content ? RemoteProbe::Same : RemoteProbe::Other;
    }

    RemoteStore store(const QString &name, QFile &file)
    {
        CURL *h = handle_.get();
        if (!file.seek(0))
            return RemoteStore::Failed;
        ReadState read{&file};
        setUrl(name);
        curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadLocalFile);
        curl_easy_setopt(h, CURLOPT_READDATA, &read);
        const CURLcode rc = perform();
        curl_easy_setopt(h, CURLOPT_READDATA, static_cast<void *>(nullptr));
        curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
        return rc == CURLE_OK ? RemoteStore::Stored : RemoteStore::Failed;
    }

    // DELE name after the change into the folder; SFTP: rm of its path.
    bool remove(const QString &name)
    {
        CURL *h = handle_.get();
        setUrl(QString());
        CurlSlist commands;
        const bool sftp = IsSftp(settings_);
        AppendToSlist(commands, sftp ? ("rm " + SftpQuoted(settings_, name)).constData()
                                     : ("DELE " + name.toUtf8()).constData());
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(h, sftp ? CURLOPT_QUOTE : CURLOPT_POSTQUOTE, commands.get());
        const CURLcode rc = perform();
        curl_easy_setopt(h, sftp ? CURLOPT_QUOTE : CURLOPT_POSTQUOTE, static_cast<curl_slist *>(nullptr));
        return rc == CURLE_OK;
    }

    bool loggedIn() const { return state_.loggedIn; }
    // SFTP: a host key the known-hosts file does not name.
    const std::optional<HostKey> &unknownHostKey() const { return state_.unknownKey; }

    // Why the last step failed, in words a user can act on.
    QString reason() const
    {
        if (state_.strangerRefused)
            return QStringLiteral("data connection from an address other than the server's refused");
        if (state_.changedKey)
            return QStringLiteral("the host key of %1 has changed (it now shows %2 %3), so nothing was sent; if the "
                                  "server's key was replaced, remove its line from %4")
                .arg(state_.changedKey->knownHostsName(), state_.changedKey->type(),
                     state_.changedKey->fingerprint(), settings_.knownHostsFile);
        if (lastCode_ == CURLE_USE_SSL_FAILED)
            return QStringLiteral("the server offers no TLS (%1), so nothing was sent")
                .arg(state_.lastReply.isEmpty() ? QStringLiteral("AUTH refused") : QString::fromUtf8(state_.lastReply));
        if (lastCode_ == CURLE_PEER_FAILED_VERIFICATION && !IsSftp(settings_))
            return QStringLiteral("the server's certificate is not trusted (%1), so nothing was sent")
                .arg(errorBuffer_[0] ? QString::fromUtf8(errorBuffer_) : CurlErrorText(lastCode_));
        const char first = state_.lastReply.isEmpty() ? '\0' : state_.lastReply.at(0);
        if ((first == '4' || first == '5') && !state_.lastCommand.isEmpty())
            return QString::fromUtf8(state_.lastCommand + ": " + state_.lastReply);
        if (errorBuffer_[0] != '\0')
            return QString::fromUtf8(errorBuffer_);
        return CurlErrorText(lastCode_);
    }

private:
    void setUpFtp(CURL *h)
    {
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
        curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_NONE));
        const bool tls = settings_.protocol == FtpProtocol::Ftps;
        if (tls) {
            // TLS before the login and on every data connection, or nothing.
            curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
            // With TLS 1.3 this libcurl loses the end of uploads to some
            // servers (vsftpd answers 426 and keeps a part of the file).
            curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_TLSv1_2));
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
            if (!settings_.certificateFile.isEmpty()) {
                caFile_ = QFile::encodeName(settings_.certificateFile);
                curl_easy_setopt(h, CURLOPT_CAINFO, caFile_.constData());
            }
        }
        // Active data connections over TLS fail with this libcurl: FTPS is
        // always passive (the settings page says so).
        if (settings_.passive || tls) {
            curl_easy_setopt(h, CURLOPT_FTPPORT, static_cast<char *>(nullptr));
            curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);
        } else {
            // Active: the server connects back to the address of the control
            // connection.
            curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
            curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, long(limits_.connectTimeout.count()));
            curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &CheckDataConnection);
            curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, &state_);
        }
    }

    void setUpSftp(CURL *h)
    {
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "sftp");
        // The program's own file: never the user's ~/.ssh, and never nothing
        // (libcurl checks no key at all without a file).
        knownHosts_ = QFile::encodeName(settings_.knownHostsFile);
        curl_easy_setopt(h, CURLOPT_SSH_KNOWNHOSTS, knownHosts_.constData());
        curl_easy_setopt(h, CURLOPT_SSH_KEYFUNCTION, &CheckHostKey);
        curl_easy_setopt(h, CURLOPT_SSH_KEYDATA, &state_);
        curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_NONE));
        if (!settings_.keyFile.isEmpty()) {
            keyFile_ = QFile::encodeName(settings_.keyFile);
            passphrase_ = settings_.keyPassphrase.toUtf8();
            curl_easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, keyFile_.constData());
            // Empty: libssh2 takes the public key from the private one.
            curl_easy_setopt(h, CURLOPT_SSH_PUBLIC_KEYFILE, "");
            if (!passphrase_.isEmpty())
                curl_easy_setopt(h, CURLOPT_KEYPASSWD, passphrase_.constData());
            curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES,
                             long(CURLSSH_AUTH_PUBLICKEY | (password_.isEmpty() ? 0 : CURLSSH_AUTH_PASSWORD)));
        } else {
            curl_easy_setopt(h, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
        }
    }

    void setUrl(const QString &name)
    {
        url_ = FtpUrl(settings_, name).toUtf8();
        curl_easy_setopt(handle_.get(), CURLOPT_URL, url_.constData());
    }

    CURLcode perform()
    {
        errorBuffer_[0] = '\0';
        state_.lastReply.clear();
        lastCode_ = PerformTransfer(handle_.get(), [this] { return monitor_.cancelled(); });
        // SFTP says nothing like "230": a step the server answered after
        // the login tells that it went through.
        if (IsSftp(settings_) && !state_.changedKey && !state_.unknownKey) {
            switch (lastCode_) {
            case CURLE_OK:
            case CURLE_REMOTE_FILE_NOT_FOUND:
            case CURLE_REMOTE_ACCESS_DENIED:
            case CURLE_REMOTE_DISK_FULL:
            case CURLE_REMOTE_FILE_EXISTS:
            case CURLE_UPLOAD_FAILED:
            case CURLE_QUOTE_ERROR:
            case CURLE_WRITE_ERROR:
            case CURLE_READ_ERROR:
                state_.loggedIn = true;
                break;
            default:
                break;
            }
        }
        return lastCode_;
    }

    struct ShareDeleter {
        void operator()(CURLSH *share) const { curl_share_cleanup(share); }
    };

    const FtpSettings &settings_;
    TransferLimits limits_;
    TransferMonitor monitor_;
    std::unique_ptr<CURLSH, ShareDeleter> share_{(EnsureCurlInitialised(), curl_share_init())};
    CurlEasy handle_;
    SessionState state_;
    QByteArray login_, password_, url_, caFile_, knownHosts_, keyFile_, passphrase_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    CURLcode lastCode_ = CURLE_OK;
};

FtpResult Failed(const FtpSession &session)
{
    FtpResult result;
    result.error = session.reason();
    result.outcome = session.loggedIn() ? FtpResult::Outcome::TransferFailed
                                        : FtpResult::Outcome::LoginFailed;
    return result;
}

FtpResult LoginFailure(const QString &why)
{
    FtpResult result;
    result.outcome = FtpResult::Outcome::LoginFailed;
    result.error = why;
    return result;
}

// What keeps an upload from starting at all: an unknown protocol, a secret
// that cannot be had.
std::optional<FtpResult> Unusable(const FtpSettings &settings)
{
    if (!settings.protocol)
        return LoginFailure(QStringLiteral("the protocol \"%1\" is none of ftp, ftps and sftp, so nothing was sent")
                                .arg(settings.protocolSetting));
    const bool byKey = IsSftp(settings) && !settings.keyFile.isEmpty();
    if (byKey && settings.keyPassphraseUnopenable)
        return LoginFailure(settings.keyPassphraseProblem.isEmpty() ? QStringLiteral("the key's passphrase cannot be read")
                                                                    : settings.keyPassphraseProblem);
    // A key login needs no password; one that cannot be had is not sent.
    if (settings.passwordUnopenable && !byKey)
        return LoginFailure(settings.passwordProblem.isEmpty()
                                ? QStringLiteral("the stored password no longer opens with this user's key")
                                : settings.passwordProblem);
    if (IsSftp(settings) && settings.knownHostsFile.isEmpty())
        return LoginFailure(QStringLiteral("no known-hosts file to check the server's key against"));
    return std::nullopt;
}

// Without a password one that cannot be had must not go out either.
FtpSettings WithoutUnopenablePassword(const FtpSettings &settings)
{
    FtpSettings s = settings;
    if (s.passwordUnopenable)
        s.password.clear();
    return s;
}

} // namespace

FtpResult FtpUploader::upload(const FtpSettings &settings, const QString &localFile,
                              const QString &remoteName, TransferControl control) const
{
    RemoteNaming naming;
    naming.planned = remoteName;
    naming.keepExisting = PatternKeepsNames(settings.filePattern);
    return upload(settings, localFile, naming, std::move(control));
}

FtpResult FtpUploader::upload(const FtpSettings &given, const QString &localFile,
                              const RemoteNaming &naming, TransferControl control) const
{
    if (std::optional<FtpResult> refused = Unusable(given))
        return *refused;
    const FtpSettings settings = WithoutUnopenablePassword(given);
    FtpResult result;
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read %1: %2").arg(localFile, file.errorString());
        return result;
    }
    // A look compares with the local bytes; snapshots are small.
    QByteArray content;
    if (naming.keepExisting || !naming.claimed.isEmpty()) {
        content = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            result.error = QStringLiteral("cannot read %1: %2").arg(localFile, file.errorString());
            return result;
        }
    }

    // A new SFTP host is asked about once, with no connection open while the
    // user thinks; trusted, the upload connects again.
    for (int round = 0;; ++round) {
        FtpSession session(settings, limits_, control);
        const PlacedName placed = PlaceUnderFreeName(
            naming, [&](const QString &name) { return session.probe(name, content); },
            [&](const QString &name) { return session.store(name, file); });
        if (placed.outcome != PlacedName::Outcome::Failed) {
            result.outcome = FtpResult::Outcome::Stored;
            result.remoteName = placed.name;
            result.alreadyThere = placed.outcome == PlacedName::Outcome::AlreadyThere;
            return result;
        }
        if (const std::optional<HostKey> &key = session.unknownHostKey(); key && round == 0) {
            const HostKeyTrust::Answer answer =
                hostKeys_ ? hostKeys_->ask(settings.knownHostsFile, *key, control.cancelled)
                          : HostKeyTrust::Answer::NoAnswer;
            if (answer == HostKeyTrust::Answer::Trusted)
                continue;
            const QString shown = QStringLiteral("%1 %2 %3").arg(key->knownHostsName(), key->type(), key->fingerprint());
            return LoginFailure(answer == HostKeyTrust::Answer::Refused
                                    ? QStringLiteral("the host key of %1 is not trusted, so nothing was sent").arg(shown)
                                    : QStringLiteral("the host key of %1 is new and was not confirmed, so nothing "
                                                     "was sent")
                                          .arg(shown));
        }
        result = Failed(session);
        if (placed.name.isEmpty())
            result.error = QStringLiteral("no free name after %1 tries beside %2")
                               .arg(kRemoteNameTries)
                               .arg(naming.planned);
        return result;
    }
}

FtpResult FtpUploader::remove(const FtpSettings &given, const QString &remoteName,
                              TransferControl control) const
{
    if (std::optional<FtpResult> refused = Unusable(given))
        return *refused;
    const FtpSettings settings = WithoutUnopenablePassword(given);
    FtpSession session(settings, limits_, std::move(control));
    if (!session.remove(remoteName))
        return Failed(session);
    FtpResult result;
    result.outcome = FtpResult::Outcome::Stored;
    result.remoteName = remoteName;
    return result;
}

} // namespace pictorum
