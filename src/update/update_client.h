#pragma once
// The HTTP client of one update check: the version request and the
// download of the new program, on one libcurl handle (cookies the server
// sets are sent back). Blocking; runs on the check's worker thread.
#include "net/curl_handles.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace pictorum {

struct UpdateLimits {
    TransferLimits transfer; // connect time-out and stall limit
    qint64 replyLimit = 64 * 1024;            // the version document
    qint64 downloadLimit = 512 * 1024 * 1024; // the new program
    long maxRedirects = 3;
};

// The receiving direction of a request, as the dialog's gauge shows it:
// begin once the body starts (total as the server announced it, 0 when it
// did not), work with the bytes so far (at most every 20 ms, and the last
// count), end when the body is over, also after a failure. Called on the
// worker thread.
struct ReceiveProgress {
    std::function<void(qint64 total)> begin;
    std::function<void(qint64 received)> work;
    std::function<void()> end;
};

struct HttpOutcome {
    bool ok = false;
    long status = 0;  // HTTP status, 0 when none came
    QByteArray body;  // the version reply (empty for downloads)
    qint64 received = 0;
    QString error;    // for developers
};

class UpdateHttpClient {
public:
    // cancelled is asked while a transfer runs (from the worker thread);
    // true stops it as a failure.
    UpdateHttpClient(UpdateLimits limits, std::function<bool()> cancelled);

    // POSTs the multipart field "update" = "1" and takes the reply body.
    // Fails on no connection, a status >= 400, more redirects than allowed,
    // a body over the reply limit, a time-out or a cancel.
    HttpOutcome postVersionRequest(const QString &url, const ReceiveProgress &progress);

    // GETs url (http or https only, redirects too) into fd from its current
    // offset. Fails like the request above, on a body over the download
    // limit, a connection cut before the announced length, or a write
    // error (errno in the error text, for instance a full disk).
    HttpOutcome download(const QString &url, int fd, const ReceiveProgress &progress);

    // Where one request's body goes (memory or a file) and how it counts.
    struct Receiver;

private:
    HttpOutcome perform(const QString &url, Receiver &receiver);

    UpdateLimits limits_;
    std::function<bool()> cancelled_;
    CurlEasy handle_;
};

} // namespace pictorum
