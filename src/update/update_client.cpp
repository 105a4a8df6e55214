#include "update/update_client.h"
#include "core/file_io.h"

#include <chrono>
#include <cstring>

namespace pictorum {

struct UpdateHttpClient::Receiver {
    CURL *handle = nullptr;
    const ReceiveProgress *progress = nullptr;
    int fd = -1; // -1: keep the body in memory
    QByteArray body;
    qint64 limit = 0;
    qint64 received = 0;
    qint64 reported = -1;
    bool begun = false;
    bool overLimit = false;
    int writeError = 0;
    std::chrono::steady_clock::time_point lastReport{};

    void begin()
    {
        begun = true;
        curl_off_t announced = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        lastReport = std::chrono::steady_clock::now();
        if (progress->begin)
            progress->begin(announced > 0 ? qint64(announced) : 0);
    }

    void report(bool last)
    {
        const auto now = std::chrono::steady_clock::now();
        if (received == reported || !progress->work)
            return;
        if (!last && now - lastReport < std::chrono::milliseconds(20))
            return;
        progress->work(received);
        reported = received;
        lastReport = now;
    }

    // After the transfer: the last count and the end of the phase. A body
    // that never started still ends a successful phase (an empty reply).
    void finish(bool ok)
    {
        if (!begun && ok)
            begin();
        if (!begun)
            return;
        report(true);
        if (progress->end)
            progress->end();
    }

    size_t take(const char *data, size_t n)
    {
        if (!begun) {
            begin();
            curl_off_t announced = -1;
            curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced > limit) {
                overLimit = true;
                return CURL_WRITEFUNC_ERROR;
            }
        }
        if (received + qint64(n) > limit) {
            overLimit = true;
            return CURL_WRITEFUNC_ERROR;
        }
        if (fd >= 0) {
            if (const int error = writeAll(fd, data, n)) {
                writeError = error;
                return CURL_WRITEFUNC_ERROR;
            }
        } else {
            body.append(data, qsizetype(n));
        }
        received += qint64(n);
        report(false);
        return n;
    }
};

namespace {

size_t OnBody(char *data, size_t size, size_t count, void *user)
{
    return static_cast<UpdateHttpClient::Receiver *>(user)->take(data, size * count);
}

} // namespace

UpdateHttpClient::UpdateHttpClient(UpdateLimits limits, std::function<bool()> cancelled)
    : limits_(limits), cancelled_(std::move(cancelled)), handle_(MakeCurlEasy())
{
    // An empty cookie file switches the in-memory cookie engine on.
    curl_easy_setopt(handle_.get(), CURLOPT_COOKIEFILE, "");
}

HttpOutcome UpdateHttpClient::perform(const QString &url, Receiver &receiver)
{
    HttpOutcome outcome;
    CURL *h = handle_.get();
    receiver.handle = h;
    TransferMonitor monitor(TransferControl{{}, cancelled_});
    const QByteArray address = url.toUtf8();
    ApplyCommonOptions(h, limits_.transfer, monitor);
    curl_easy_setopt(h, CURLOPT_URL, address.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits_.maxRedirects);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiver);
    const CURLcode rc = PerformTransfer(h, [&monitor] { return monitor.cancelled(); });
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
    // The handle outlives this request: drop every pointer into it.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(nullptr));
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<void *>(nullptr));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(h, CURLOPT_MIMEPOST, static_cast<curl_mime *>(nullptr));
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);

    outcome.ok = rc == CURLE_OK;
    outcome.received = receiver.received;
    receiver.finish(outcome.ok);
    if (!outcome.ok) {
        if (receiver.overLimit)
            outcome.error = QStringLiteral("reply larger than %1 bytes").arg(receiver.limit);
        else if (receiver.writeError)
            outcome.error = QStringLiteral("cannot write the file: %1")
                                .arg(QString::fromLocal8Bit(std::strerror(receiver.writeError)));
        else
            outcome.error = CurlErrorText(rc);
        receiver.body.clear();
        return outcome;
    }
    outcome.body = std::move(receiver.body);
    return outcome;
}

HttpOutcome UpdateHttpClient::postVersionRequest(const QString &url, const ReceiveProgress &progress)
{
    CURL *h = handle_.get();
    CurlMime mime(curl_mime_init(h));
    if (!mime)
        return {false, 0, {}, 0, QStringLiteral("curl_mime_init failed")};
    curl_mimepart *part = curl_mime_addpart(mime.get());
    if (!part)
        return {false, 0, {}, 0, QStringLiteral("curl_mime_addpart failed")};
    curl_mime_name(part, "update");
    curl_mime_data(part, "1", CURL_ZERO_TERMINATED);
    CurlSlist headers;
    // No "Expect: 100-continue" wait.
    AppendToSlist(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // A 301/302 keeps the POST and its body, like a 307.
    curl_easy_setopt(h, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));

    Receiver receiver;
    receiver.progress = &progress;
    receiver.limit = limits_.replyLimit;
    HttpOutcome outcome = perform(url, receiver);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
    curl_easy_setopt(h, CURLOPT_POSTREDIR, 0L);
    return outcome;
}

HttpOutcome UpdateHttpClient::download(const QString &url, int fd, const ReceiveProgress &progress)
{
    Receiver receiver;
    receiver.progress = &progress;
    receiver.fd = fd;
    receiver.limit = limits_.downloadLimit;
    return perform(url, receiver);
}

} // namespace pictorum
