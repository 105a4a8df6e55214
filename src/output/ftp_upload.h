#pragma once
// Upload of one snapshot file to the configured server by FTP, by FTP over
// TLS (explicit, the certificate checked) or by SFTP (the host key checked
// against the program's own known-hosts file), and the remote file name
// made from the pattern.
#include "net/curl_handles.h"
#include "output/remote_names.h"
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <optional>

namespace pictorum {

class HostKeyTrust;

enum class FtpProtocol { Ftp, Ftps, Sftp };

// "ftp", "ftps", "sftp" (any letter case, blanks around ignored); nullopt
// for anything else, which no upload guesses at.
std::optional<FtpProtocol> FtpProtocolOf(const QString &setting);

struct FtpSettings {
    QString host;        // "name" or "name:port"; port 21 (SFTP: 22) when absent
    QString login;
    QString password;
    QString path;        // remote folder to change into
    QString filePattern;
    QString httpPath;    // web prefix of the remote folder; may be empty
    bool passive = false;  // FTPS is always passive
    // The stored password cannot be had (see SettingsStore::StoredPassword):
    // nothing is sent, the upload fails as a failed login.
    bool passwordUnopenable = false;
    QString passwordProblem;  // why, for the balloon
    // The secret this login needs is in a keyring that is locked.
    bool secretLocked = false;

    // nullopt: the stored protocol is none of the three (protocolSetting).
    std::optional<FtpProtocol> protocol = FtpProtocol::Ftp;
    QString protocolSetting;
    // FTPS: the PEM file the server's certificate is checked against; empty:
    // the system's roots.
    QString certificateFile;
    // SFTP: a private key to log in with (the password is then not sent),
    // its passphrase, and the known-hosts file of the program's own.
    QString keyFile;
    QString keyPassphrase;
    bool keyPassphraseUnopenable = false;
    QString keyPassphraseProblem;
    bool keyPassphraseLocked = false;
    QString knownHostsFile;

    // FTP is switched off unless both are set.
    bool configured() const { return !host.isEmpty() && !path.isEmpty(); }
};

// The date-and-time text of "%d": the locale's short date, "_", its long
// time without the time zone.
QString FtpDateTimeText(const QDateTime &when, const QLocale &locale);

// pattern with "%n" (counter) and then "%d" (dateTimeText with every ":"
// and "/" turned into "-") replaced wherever they occur, letters in any case. No
// extension is added.
QString FtpRemoteName(const QString &pattern, int counter, const QString &dateTimeText);

// The link for the links list: httpPath glued to the name, or
// "ftp://" (SFTP: "sftp://") host "/" name (the remote folder is not part
// of it).
QString FtpLink(const FtpSettings &settings, const QString &remoteName);

// The address libcurl is given: ftp:// (also for FTPS, whose TLS is asked
// for on the connection) or sftp://, host with port, each folder segment and
// the name percent-encoded; a Path starting with "/" stays absolute, another
// is below the login folder.
QString FtpUrl(const FtpSettings &settings, const QString &remoteName);

// Where a stored copy lives, for deleting it later: FtpUrl, but "ftps://"
// for FTPS (explicit TLS, as this program means it; never a link).
QString FtpRemoteAddress(const FtpSettings &settings, const QString &remoteName);

struct FtpResult {
    enum class Outcome {
        Stored,         // the file is on the server (also: it already was)
        LoginFailed,    // no connection or no login
        TransferFailed, // logged in, then the folder change, a look or the store failed
    };
    Outcome outcome = Outcome::TransferFailed;
    // Stored: the name the file lies under on the server.
    QString remoteName;
    // Stored: a file of that name already held exactly this content.
    bool alreadyThere = false;
    // What failed, for the error balloon: the command and the server's
    // reply ("CWD shots: 550 No such file or directory."), or the
    // transfer's reason (a time-out, a refused connection). Never a password.
    QString error;
};

class FtpUploader {
public:
    // hostKeys: asks the user about an SFTP host key the known-hosts file
    // does not hold; without it such a key is refused.
    explicit FtpUploader(TransferLimits limits = {}, HostKeyTrust *hostKeys = nullptr)
        : limits_(limits), hostKeys_(hostKeys)
    {
    }

    // Logs in, changes into settings.path, stores localFile (binary) under
    // the name naming chooses (PlaceUnderFreeName: a file that is there is
    // looked at with SIZE and read back only when its size matches) and
    // closes the connection, which is never reused. In active mode the data
    // connection is taken only from the server's address; another caller
    // fails the upload. FTPS: TLS for the login and every transfer, or
    // nothing is sent; SFTP: a host key the known-hosts file does not know
    // is asked about (hostKeys) before anything is sent, a changed one is
    // refused. Blocking; call it off the UI thread.
    FtpResult upload(const FtpSettings &settings, const QString &localFile,
                     const RemoteNaming &naming, TransferControl control = {}) const;
    // The same with remoteName planned, kept unless settings.filePattern
    // holds no placeholder (PatternKeepsNames).
    FtpResult upload(const FtpSettings &settings, const QString &localFile,
                     const QString &remoteName, TransferControl control = {}) const;

    // Deletes remoteName in settings.path (DELE). Stored means deleted.
    FtpResult remove(const FtpSettings &settings, const QString &remoteName,
                     TransferControl control = {}) const;

private:
    TransferLimits limits_;
    HostKeyTrust *hostKeys_;
};

} // namespace pictorum
