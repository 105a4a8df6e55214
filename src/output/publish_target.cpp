#include "output/publish_target.h"

#include <QUrl>

namespace pictorum {

// ---- FTP ----------------------------------------------------------------

TargetTexts FtpTarget::texts() const
{
    return {"TEXT_TI_FTPCOMPLETE_TITLE", "TEXT_TI_FTPCOMPLETE_TEXT", "TEXT_TI_FTPERROR_TITLE",
            "TEXT_TI_FTPERROR_TEXT"};
}

bool FtpTarget::configured(const PublishSettings &settings) const
{
    return settings.ftp.configured();
}

QString FtpTarget::plannedName(const PublishSettings &settings, int counter, const QDateTime &when,
                               const QLocale &locale) const
{
    return FtpRemoteName(settings.ftp.filePattern, counter, FtpDateTimeText(when, locale));
}

bool FtpTarget::keepsNames(const PublishSettings &settings) const
{
    return PatternKeepsNames(settings.ftp.filePattern);
}

TargetResult FtpTarget::publish(const PublishSettings &settings, const TargetAttempt &attempt,
                                TransferControl control)
{
    const FtpResult r = uploader_.upload(settings.ftp, attempt.file, attempt.naming, std::move(control));
    TargetResult result;
    if (r.outcome != FtpResult::Outcome::Stored) {
        result.reason = r.error;
        return result;
    }
    result.ok = true;
    result.links = QStringList{FtpLink(settings.ftp, r.remoteName)};
    result.remote = FtpRemoteAddress(settings.ftp, r.remoteName);
    return result;
}

TargetResult FtpTarget::remove(const PublishSettings &settings, const QString &remote,
                               TransferControl control)
{
    // The copy lies where it was stored, whatever the settings say now;
    // the account is today's.
    const QUrl url(remote, QUrl::StrictMode);
    QString path = url.path(QUrl::FullyDecoded);
    const std::optional<FtpProtocol> protocol = FtpProtocolOf(url.scheme());
    if (!url.isValid() || !protocol || url.host().isEmpty() || !path.startsWith(u'/') || path.endsWith(u'/'))
        return {false, {}, remote, QStringLiteral("not an FTP address: %1").arg(remote)};
    FtpSettings ftp = settings.ftp;
    ftp.protocol = protocol;
    if (*protocol == FtpProtocol::Sftp) {
        // "/~/…" is below the login folder, another path absolute.
        if (path.startsWith(QStringLiteral("/~/")))
            path.remove(0, 3);
    } else {
        path.remove(0, 1);  // "/" + "%2F…" is absolute, "/…" relative to the login folder
    }
    const QString host = url.host().contains(u':') ? u'[' + url.host() + u']' : url.host();
    ftp.host = host + u':' + QString::number(url.port(*protocol == FtpProtocol::Sftp ? 22 : 21));
    const qsizetype slash = path.lastIndexOf(u'/');
    ftp.path = slash < 0 ? QString() : path.left(slash);
    if (ftp.path.isEmpty() && path.startsWith(u'/'))
        ftp.path = QStringLiteral("/");
    const FtpResult r = uploader_.remove(ftp, path.mid(slash + 1), std::move(control));
    if (r.outcome != FtpResult::Outcome::Stored)
        return {false, {}, remote, r.error};
    return {true, {}, remote, {}};
}

// ---- the image hosts ------------------------------------------------------

TargetTexts ImageHostTarget::texts() const
{
    if (host_ == Host::ImageShack)
        return {"TEXT_TI_ISCOMPLETE_TITLE", "TEXT_TI_ISCOMPLETE_TEXT", "TEXT_TI_ISERROR_TITLE",
                "TEXT_TI_ISERROR_TEXT"};
    return {"TEXT_TI_TICOMPLETE_TITLE", "TEXT_TI_TICOMPLETE_TEXT", "TEXT_TI_TIERROR_TITLE",
            "TEXT_TI_TIERROR_TEXT"};
}

bool ImageHostTarget::configured(const PublishSettings &settings) const
{
    if (host_ == Host::ImageShack)
        return settings.imageShackEnabled && !settings.services.imageShackUploadUrl().isEmpty();
    return settings.kartinexEnabled && !settings.services.kartinexUploadUrl().isEmpty();
}

QString ImageHostTarget::place(const PublishSettings &settings) const
{
    return host_ == Host::ImageShack ? settings.services.imageShackUploadUrl() : settings.services.kartinexUploadUrl();
}

TargetResult ImageHostTarget::publish(const PublishSettings &settings, const TargetAttempt &attempt,
                                      TransferControl control)
{
    const bool imageShack = host_ == Host::ImageShack;
    const QString url = imageShack ? settings.services.imageShackUploadUrl() : settings.services.kartinexUploadUrl();
    const WebReply reply =
        client_->post(url, imageShack ? ImageShackForm(attempt.file) : KartinexForm(attempt.file), std::move(control));
    TargetResult result;
    if (!reply.ok) {
        result.reason = reply.error;
        return result;
    }
    result.ok = true;
    if (imageShack) {
        result.links = ImageShackLinks(reply.body);
    } else {
        const QString lines = KartinexLinks(reply.body);
        if (!lines.isEmpty())
            result.links = QStringList{lines};
    }
    return result;
}

// ---- S3 -----------------------------------------------------------------

TargetTexts S3Target::texts() const
{
    return {"TEXT_TI_S3COMPLETE_TITLE", "TEXT_TI_S3COMPLETE_TEXT", "TEXT_TI_S3ERROR_TITLE",
            "TEXT_TI_S3ERROR_TEXT"};
}

bool S3Target::configured(const PublishSettings &settings) const
{
    return settings.s3.configured();
}

QString S3Target::plannedName(const PublishSettings &settings, int counter, const QDateTime &when,
                              const QLocale &locale) const
{
    return FtpRemoteName(settings.s3.keyPattern, counter, FtpDateTimeText(when, locale));
}

bool S3Target::keepsNames(const PublishSettings &settings) const
{
    return PatternKeepsNames(settings.s3.keyPattern);
}

TargetResult S3Target::publish(const PublishSettings &settings, const TargetAttempt &attempt,
                               TransferControl control)
{
    const S3Result r = uploader_.upload(settings.s3, attempt.file, attempt.naming, std::move(control));
    TargetResult result;
    if (!r.ok) {
        result.reason = r.error;
        return result;
    }
    result.ok = true;
    result.links = QStringList{S3Link(settings.s3, r.key, QDateTime::currentDateTimeUtc())};
    result.remote = S3Uploader::objectUrl(settings.s3, r.key);
    return result;
}

TargetResult S3Target::remove(const PublishSettings &settings, const QString &remote,
                              TransferControl control)
{
    const S3Result r = uploader_.remove(settings.s3, remote, std::move(control));
    return {r.ok, {}, remote, r.error};
}

// ---- custom uploaders ------------------------------------------------------

TargetTexts CustomUploaderTarget::texts() const
{
    return {"TEXT_TI_CUCOMPLETE_TITLE", "TEXT_TI_CUCOMPLETE_TEXT", "TEXT_TI_CUERROR_TITLE",
            "TEXT_TI_CUERROR_TEXT"};
}

const CustomUploaderEntry *CustomUploaderTarget::entryOf(const PublishSettings &settings) const
{
    for (const CustomUploaderEntry &entry : settings.uploaders)
        if (entry.id.toUtf8() == id_)
            return &entry;
    return nullptr;
}

bool CustomUploaderTarget::configured(const PublishSettings &settings) const
{
    const CustomUploaderEntry *entry = entryOf(settings);
    return entry && entry->enabled && entry->uploader;
}

TargetResult CustomUploaderTarget::publish(const PublishSettings &settings, const TargetAttempt &attempt,
                                           TransferControl control)
{
    TargetResult result;
    const CustomUploaderEntry *entry = entryOf(settings);
    if (!entry || !entry->uploader) {
        result.reason = QStringLiteral("the uploader %1 is gone").arg(QString::fromUtf8(id_.mid(5)));
        return result;
    }
    if (!entry->secretProblem.isEmpty()) {
        result.reason = entry->uploader->name + QStringLiteral(": ") + entry->secretProblem;
        return result;
    }
    const CustomUploadResult r = uploader_.upload(*entry->uploader, attempt.file, std::move(control));
    if (!r.ok) {
        // The balloon names the uploader: several may run for one snapshot.
        result.reason = entry->uploader->name + QStringLiteral(": ") + r.error;
        return result;
    }
    result.ok = true;
    result.links = QStringList{r.link};
    result.remote = r.deletion;
    return result;
}

std::vector<std::unique_ptr<PublishTarget>> MakePublishTargets(const TransferLimits &limits, HostKeyTrust *hostKeys)
{
    auto web = std::make_shared<WebUploader>(limits);
    std::vector<std::unique_ptr<PublishTarget>> targets;
    targets.push_back(std::make_unique<FtpTarget>(limits, hostKeys));
    targets.push_back(std::make_unique<ImageHostTarget>(ImageHostTarget::Host::ImageShack, web));
    targets.push_back(std::make_unique<ImageHostTarget>(ImageHostTarget::Host::Kartinex, web));
    targets.push_back(std::make_unique<S3Target>(limits));
    return targets;
}

} // namespace pictorum
