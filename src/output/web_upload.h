#pragma once
// Form uploads of a snapshot file to the two image hosts, and the link
// extraction from the ImageShack reply.
#include "net/curl_handles.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace pictorum {

// Where the services are; an empty address means the service is not
// configured. Each comes from the environment variable of the same name
// when that is set (also when set empty), else from the build.
struct ServiceAddresses {
    QString imageShack; // base address; uploads go to its root "/"
    QString kartinex;   // base address; uploads go to "/imageshare.html" below it

    static ServiceAddresses fromEnvironment();
    QString imageShackUploadUrl() const;
    QString kartinexUploadUrl() const;
};

// One part of a multipart form: either a text value, or a file (value is
// its local path) sent under its base name only, with the content type
// "image/jpeg": the service learns nothing of the user's folders.
struct FormField {
    QString name;
    QString value;
    bool isSnapshotFile = false;
};

// A form and the longest reply its service can sensibly give.
struct Form {
    std::vector<FormField> fields;
    // Longest reply body accepted; 0: the transfer limits' replyLimit.
    qint64 replyLimit = 0;
};

// A Kartinex reply is the links themselves: anything longer than this is
// no reply of the service, and fails the upload.
inline constexpr qint64 kKartinexReplyLimit = 8 * 1024;

Form ImageShackForm(const QString &snapshotFile);
Form KartinexForm(const QString &snapshotFile);

struct WebReply {
    bool ok = false;
    long status = 0;       // HTTP status, 0 when none came
    QString body;          // UTF-8 text of the reply
    // What failed, for the error balloon: the transfer's reason or the
    // status the server answered ("the server answered HTTP 503 Service
    // Unavailable").
    QString error;
};

// One HTTP client for the whole run: the cookies the services set are kept
// in memory and sent back with every later request. post() is called from
// one thread at a time.
class WebUploader {
public:
    explicit WebUploader(TransferLimits limits = {});

    // POSTs form as multipart/form-data to url. Fails on no connection, a
    // lost connection, a time-out, a status >= 400, a reply over the form's
    // or the transfer's limit,
    // an unreadable file, or a cancel.
    WebReply post(const QString &url, const Form &form, TransferControl control = {});

private:
    TransferLimits limits_;
    CurlEasy handle_;
};

// The direct links of an ImageShack reply page, in page order: every "<"
// becomes "<#", every "%" becomes "-", and the value of each input box of
// exactly the service's link kind is taken unless it is empty or holds
// "&", "[" or "]".
QStringList ImageShackLinks(const QString &reply);

// The Kartinex reply as lines for the links list: the whole text, with
// its line breaks made "\n" and the line breaks that end it dropped.
QString KartinexLinks(const QString &reply);

} // namespace pictorum
