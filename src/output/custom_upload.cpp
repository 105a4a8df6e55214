#include "output/custom_upload.h"

#include "settings/settings_store.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace pictorum {

namespace {

struct Sink {
    QByteArray data;
    bool overLimit = false;
};

size_t Collect(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const size_t n = size * count;
    if (sink->data.size() + qint64(n) > kSxcuReplyLimit) {
        sink->overLimit = true;
        return CURL_WRITEFUNC_ERROR;
    }
    sink->data.append(data, qsizetype(n));
    return n;
}

// The headers of the last reply (a redirect's are dropped) and its status line.
struct Headers {
    QList<QPair<QByteArray, QByteArray>> fields;
    QByteArray status;
};

size_t CollectHeader(char *data, size_t size, size_t count, void *user)
{
    auto *headers = static_cast<Headers *>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        headers->fields.clear();
        headers->status = line.left(200);
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0 && headers->fields.size() < 200) {
        headers->fields.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed().left(8192)});
    }
    return n;
}

bool HasHeader(const SxcuPairs &headers, const char *name)
{
    for (const auto &[key, value] : headers)
        if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

CustomUploadResult CustomUploader::upload(const SxcuUploader &u, const QString &snapshotFile,
                                          TransferControl control) const
{
    CustomUploadResult result;
    QFile file(snapshotFile);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("the snapshot %1 cannot be read: %2").arg(snapshotFile, file.errorString());
        return result;
    }
    const QByteArray picture = file.readAll();
    file.close();

    SxcuContext request;
    request.syntax = u.syntax;
    request.fileName = QFileInfo(snapshotFile).fileName();
    request.regexList = u.regexList;
    // Every template of the request; the first that fails ends the upload.
    QString failed;
    const auto expand = [&](const QString &pattern, const char *field, SxcuEscape escape = SxcuEscape::None) {
        SxcuContext c = request;
        c.escape = escape;
        const SxcuExpansion e = ExpandSxcuTemplate(pattern, c);
        if (!e.ok() && failed.isEmpty())
            failed = QStringLiteral("%1: %2").arg(QLatin1String(field), e.error);
        return e.text;
    };

    QUrl url(expand(u.requestUrl, "RequestURL"), QUrl::StrictMode);
    QUrlQuery query(url);
    for (const auto &[name, value] : u.parameters)
        query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(name)),
                           QString::fromUtf8(QUrl::toPercentEncoding(expand(value, "Parameters"))));
    url.setQuery(query);
    const QString scheme = url.scheme().toLower();
    if (failed.isEmpty() && (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")))
        failed = QStringLiteral("RequestURL: \"%1\" is not an http or https address").arg(url.toDisplayString());

    CurlEasy handle = MakeCurlEasy();
    CURL *h = handle.get();
    CurlSlist headers;
    AppendToSlist(headers, "Expect:");
    for (const auto &[name, value] : u.headers) {
        const QString v = expand(value, "Headers");
        // A line break in a value would start a header of its own.
        if (v.contains(u'\r') || v.contains(u'\n')) {
            if (failed.isEmpty())
                failed = QStringLiteral("Headers: the value of %1 holds a line break").arg(name);
            continue;
        }
        AppendToSlist(headers, (name + QStringLiteral(": ") + v).toUtf8().constData());
    }

    CurlMime mime;
    QByteArray body;
    bool hasBody = true;
    switch (u.body) {
    case SxcuBody::None:
        hasBody = false;
        break;
    case SxcuBody::MultipartFormData: {
        mime.reset(curl_mime_init(h));
        if (!mime)
            throw std::runtime_error("curl_mime_init failed");
        for (const auto &[name, value] : u.arguments) {
            curl_mimepart *part = curl_mime_addpart(mime.get());
            curl_mime_name(part, name.toUtf8().constData());
            const QByteArray text = expand(value, "Arguments").toUtf8();
            curl_mime_data(part, text.constData(), size_t(text.size()));
        }
        curl_mimepart *part = curl_mime_addpart(mime.get());
        curl_mime_name(part, u.fileFormName.toUtf8().constData());
        curl_mime_filename(part, request.fileName.toUtf8().constData());
        curl_mime_type(part, "image/jpeg");
        curl_mime_data(part, picture.constData(), size_t(picture.size()));
        hasBody = false;
        break;
    }
    case SxcuBody::FormUrlEncoded: {
        QStringList pairs;
        for (const auto &[name, value] : u.arguments)
            pairs << QString::fromLatin1(QUrl::toPercentEncoding(name) + '='
                                         + QUrl::toPercentEncoding(expand(value, "Arguments")));
        body = pairs.join(u'&').toLatin1();
        if (!HasHeader(u.headers, "Content-Type"))
            AppendToSlist(headers, "Content-Type: application/x-www-form-urlencoded");
        break;
    }
    case SxcuBody::Json:
        body = expand(u.data, "Data", SxcuEscape::JsonString).toUtf8();
        if (!HasHeader(u.headers, "Content-Type"))
            AppendToSlist(headers, "Content-Type: application/json");
        break;
    case SxcuBody::Xml:
        body = expand(u.data, "Data", SxcuEscape::Xml).toUtf8();
        if (!HasHeader(u.headers, "Content-Type"))
            AppendToSlist(headers, "Content-Type: application/xml");
        break;
    case SxcuBody::Binary:
        body = picture;
        if (!HasHeader(u.headers, "Content-Type"))
            AppendToSlist(headers, "Content-Type: image/jpeg");
        break;
    }
    if (!failed.isEmpty()) {
        result.error = failed;
        return result;
    }

    Sink sink;
    Headers replyHeaders;
    TransferMonitor monitor(std::move(control));
    ApplyCommonOptions(h, limits_, monitor);
    const QByteArray address = url.toEncoded();
    curl_easy_setopt(h, CURLOPT_URL, address.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kSxcuReplyLimit));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (mime)
        curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    else if (hasBody) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    }
    if (u.method == "GET" && !mime && !hasBody)
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    else if (u.method != "POST")
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, u.method.constData());
    else if (!mime && !hasBody) {
        // A POST without a body.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &replyHeaders);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode rc = PerformTransfer(h, [&monitor] { return monitor.cancelled(); });
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char *effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    monitor.finish();

    if (rc != CURLE_OK) {
        if (sink.overLimit || rc == CURLE_FILESIZE_EXCEEDED)
            result.error = QStringLiteral("the reply is larger than %1 bytes").arg(kSxcuReplyLimit);
        else if (rc == CURLE_ABORTED_BY_CALLBACK)
            result.error = QStringLiteral("cancelled");
        else
            result.error = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : CurlErrorText(rc);
        return result;
    }

    SxcuReply reply;
    reply.body = sink.data;
    reply.headers = replyHeaders.fields;
    reply.url = effective ? QString::fromUtf8(effective) : QString();
    SxcuContext answered = request;
    answered.reply = &reply;
    if (status >= 400) {
        const QString line = QString::fromLatin1(replyHeaders.status);
        const qsizetype blank = line.indexOf(u' ');
        result.error = QStringLiteral("the server answered HTTP %1")
                           .arg(blank > 0 ? line.mid(blank + 1) : QString::number(status));
        if (!u.errorMessage.isEmpty())
            if (const SxcuExpansion said = ExpandSxcuTemplate(u.errorMessage, answered);
                said.ok() && !said.text.trimmed().isEmpty())
                result.error += QStringLiteral(": ") + said.text.trimmed().left(500);
        return result;
    }
    struct Made {
        const QString &pattern;
        QString *into;
        const char *field;
    };
    const Made made[] = {{u.url, &result.link, "URL"},
                         {u.thumbnailUrl, &result.thumbnail, "ThumbnailURL"},
                         {u.deletionUrl, &result.deletion, "DeletionURL"}};
    for (const Made &m : made) {
        if (m.pattern.isEmpty())
            continue;
        const SxcuExpansion e = ExpandSxcuTemplate(m.pattern, answered);
        // A failed upload hands out no link at all.
        if (!e.ok())
            return {false, {}, {}, {}, QStringLiteral("%1: %2").arg(QLatin1String(m.field), e.error)};
        *m.into = e.text.trimmed();
        if (m.into->isEmpty())
            return {false, {}, {}, {}, QStringLiteral("%1: the template made an empty link").arg(QLatin1String(m.field))};
    }
    result.ok = true;
    return result;
}

std::vector<CustomUploaderEntry> ReadCustomUploaders(const QString &folder, const QStringList &enabled,
                                                     const SettingsStore *store)
{
    std::vector<CustomUploaderEntry> entries;
    if (folder.isEmpty())
        return entries;
    const QDir dir(folder);
    for (const QFileInfo &info :
         dir.entryInfoList({QStringLiteral("*.sxcu")}, QDir::Files | QDir::Readable, QDir::Name)) {
        CustomUploaderEntry entry;
        entry.id = QStringLiteral("sxcu:") + info.fileName();
        entry.file = info.absoluteFilePath();
        entry.enabled = enabled.contains(info.fileName());
        QFile file(entry.file);
        if (info.size() > kSxcuFileLimit) {
            entry.problem = QStringLiteral("the file is larger than %1 bytes").arg(kSxcuFileLimit);
        } else if (!file.open(QIODevice::ReadOnly)) {
            entry.problem = file.errorString();
        } else {
            SxcuParseResult parsed = ParseSxcu(file.read(kSxcuFileLimit + 1));
            entry.uploader = std::move(parsed.uploader);
            if (!entry.uploader)
                entry.problem = parsed.problems.value(0, QStringLiteral("the file cannot be read"));
        }
        if (entry.uploader && store) {
            for (SxcuPairs *pairs : {&entry.uploader->headers, &entry.uploader->arguments, &entry.uploader->parameters})
                for (auto &[name, value] : *pairs) {
                    const SettingsStore::StoredPassword secret = store->ReadSecretReference(value);
                    value = secret.password;
                    if (secret.unopenable && entry.secretProblem.isEmpty()) {
                        entry.secretProblem = QStringLiteral("%1 of %2: %3").arg(name, info.fileName(), secret.problem);
                        entry.secretLocked = secret.locked;
                    }
                }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

QByteArray MoveUploaderSecrets(const QByteArray &file, const QString &uploaderName, SettingsStore &store, int *moved)
{
    static const QRegularExpression secretName(QStringLiteral("auth|key|token|secret|pass|sig|cookie"),
                                               QRegularExpression::CaseInsensitiveOption);
    int count = 0;
    if (moved)
        *moved = 0;
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(file.startsWith("\xEF\xBB\xBF") ? file.mid(3) : file, &error);
    if (!document.isObject())
        return file;
    QJsonObject root = document.object();
    for (const char *field : {"Headers", "Arguments", "Parameters"}) {
        const QString key = QLatin1String(field);
        // The reader finds its fields without regard to case.
        for (const QString &present : root.keys()) {
            if (present.compare(key, Qt::CaseInsensitive) != 0 || !root.value(present).isObject())
                continue;
            QJsonObject pairs = root.value(present).toObject();
            for (const QString &name : pairs.keys()) {
                const QString value = pairs.value(name).toString();
                if (!secretName.match(name).hasMatch() || value.isEmpty() || value.startsWith(QLatin1String("keyring:")))
                    continue;
                const std::optional<QString> reference =
                    store.KeepInKeyring(QStringLiteral("Pictorum uploader %1: %2").arg(uploaderName, name), value);
                if (!reference)
                    return file;  // no keyring takes them: the file stays as it was
                pairs.insert(name, *reference);
                ++count;
            }
            root.insert(present, pairs);
        }
    }
    if (moved)
        *moved = count;
    return count ? QJsonDocument(root).toJson(QJsonDocument::Indented) : file;
}

QStringList EnabledUploadersOf(const QString &setting)
{
    // File names never hold '/', so it parts them.
    QStringList names;
    for (const QString &name : setting.split(u'/', Qt::SkipEmptyParts))
        if (!names.contains(name.trimmed()))
            names << name.trimmed();
    return names;
}

QString EnabledUploadersSetting(const QStringList &names)
{
    return names.join(u'/');
}

} // namespace pictorum
