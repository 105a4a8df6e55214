#include "output/web_upload.h"
#include "core/service_addresses.h"
#include "output/page_producer.h"
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace pictorum {

ServiceAddresses ServiceAddresses::fromEnvironment()
{
    return {ServiceAddress(Service::ImageShack), ServiceAddress(Service::Kartinex)};
}

QString ServiceAddresses::imageShackUploadUrl() const
{
    if (imageShack.isEmpty())
        return {};
    QUrl url(imageShack);
    url.setPath(QStringLiteral("/"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded);
}

QString ServiceAddresses::kartinexUploadUrl() const
{
    if (kartinex.isEmpty())
        return {};
    QString base = kartinex;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/imageshare.html");
}

Form ImageShackForm(const QString &snapshotFile)
{
    return {{{QStringLiteral("fileupload"), snapshotFile, true},
             {QStringLiteral("uploadtype"), QString(), false},
             {QStringLiteral("MAX_FILE_SIZE"), QStringLiteral("3145728"), false},
             {QStringLiteral("refer"), QString(), false},
             {QStringLiteral("brand"), QString(), false}}};
}

Form KartinexForm(const QString &snapshotFile)
{
    return {{{QStringLiteral("fileupload"), snapshotFile, true},
             {QStringLiteral("MAX_FILE_SIZE"), QStringLiteral("3145728"), false}},
            kKartinexReplyLimit};
}

WebUploader::WebUploader(TransferLimits limits) : limits_(limits), handle_(MakeCurlEasy())
{
    // An empty cookie file switches the in-memory cookie engine on.
    curl_easy_setopt(handle_.get(), CURLOPT_COOKIEFILE, "");
}

namespace {

struct ReplySink {
    QByteArray data;
    qint64 limit = 0;
    bool overLimit = false;
};

size_t CollectReply(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<ReplySink *>(user);
    const size_t n = size * count;
    if (sink->data.size() + qint64(n) > sink->limit) {
        sink->overLimit = true;
        return CURL_WRITEFUNC_ERROR;
    }
    sink->data.append(data, qsizetype(n));
    return n;
}

// The last status line of the reply ("HTTP/1.1 503 Service Unavailable").
size_t KeepStatusLine(char *data, size_t size, size_t count, void *user)
{
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/"))
        *static_cast<QByteArray *>(user) = line.left(200);
    return n;
}

CurlMime BuildMime(CURL *h, const Form &form)
{
    CurlMime mime(curl_mime_init(h));
    if (!mime)
        throw std::runtime_error("curl_mime_init failed");
    for (const FormField &field : form.fields) {
        curl_mimepart *part = curl_mime_addpart(mime.get());
        if (!part)
            throw std::runtime_error("curl_mime_addpart failed");
        curl_mime_name(part, field.name.toUtf8().constData());
        if (field.isSnapshotFile) {
            const QByteArray path = QFile::encodeName(field.value);
            // filedata also names the part by the file's base name.
            curl_mime_filedata(part, path.constData());
            curl_mime_filename(part, QFileInfo(field.value).fileName().toUtf8().constData());
            curl_mime_type(part, "image/jpeg");
        } else {
            curl_mime_data(part, field.value.toUtf8().constData(), CURL_ZERO_TERMINATED);
        }
    }
    return mime;
}

} // namespace

WebReply WebUploader::post(const QString &url, const Form &form, TransferControl control)
{
    WebReply reply;
    CURL *h = handle_.get();
    ReplySink sink;
    sink.limit = form.replyLimit > 0 ? std::min(form.replyLimit, limits_.replyLimit) : limits_.replyLimit;
    TransferMonitor monitor(std::move(control));
    CurlMime mime = BuildMime(h, form);
    CurlSlist headers;
    // No "Expect: 100-continue" wait before large bodies.
    AppendToSlist(headers, "Expect:");

    const QByteArray address = url.toUtf8();
    ApplyCommonOptions(h, limits_, monitor);
    curl_easy_setopt(h, CURLOPT_URL, address.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectReply);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    QByteArray statusLine;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &KeepStatusLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &statusLine);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode rc = PerformTransfer(h, [&monitor] { return monitor.cancelled(); });
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    // The handle outlives this request: drop every pointer into it.
    curl_easy_setopt(h, CURLOPT_MIMEPOST, static_cast<curl_mime *>(nullptr));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(nullptr));
    curl_easy_setopt(h, CURLOPT_HEADERDATA, static_cast<void *>(nullptr));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, static_cast<void *>(nullptr));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<void *>(nullptr));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    monitor.finish();

    if (rc != CURLE_OK) {
        if (sink.overLimit)
            reply.error = QStringLiteral("the reply is larger than %1 bytes").arg(sink.limit);
        else if (rc == CURLE_ABORTED_BY_CALLBACK)
            reply.error = QStringLiteral("cancelled");
        else
            reply.error = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : CurlErrorText(rc);
        return reply;
    }
    if (reply.status >= 400) {
        // The status line names the reason in the server's own words.
        const QString line = QString::fromLatin1(statusLine);
        const qsizetype blank = line.indexOf(u' ');
        reply.error = QStringLiteral("the server answered HTTP %1")
                          .arg(blank > 0 ? line.mid(blank + 1) : QString::number(reply.status));
        return reply;
    }
    reply.ok = true;
    reply.body = QString::fromUtf8(sink.data);
    return reply;
}

QStringList ImageShackLinks(const QString &reply)
{
    QString document = reply;
    document.replace(u'<', QStringLiteral("<#"));
    document.replace(u'%', u'-');
    QStringList links;
    WalkPageTags(document, [&](const PageTag &tag) {
        if (tag.param(u"onClick") != u"track('direct');highlight(this)")
            return;
        if (tag.param(u"style") != u"width: 500px")
            return;
        if (tag.param(u"size") != u"70")
            return;
        const QStringView value = tag.param(u"value");
        if (value.isEmpty() || value.contains(u'&') || value.contains(u'[') || value.contains(u']'))
            return;
        if (tag.name != u"input")
            return;
        links.append(value.toString());
    });
    return links;
}

QString KartinexLinks(const QString &reply)
{
    QString text = reply;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

} // namespace pictorum
