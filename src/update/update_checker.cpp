#include "update/update_checker.h"
#include "core/file_io.h"
#include "core/program_info.h"
#include "core/service_addresses.h"
#include "platform/shell.h"
#include "update/update_signature.h"
#include "update/version_reply.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pictorum {

namespace {

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Permission bits for the verified update copy: those of the running
// program, and at least readable and executable by its owner.
mode_t ProgramMode(const QString &executable)
{
    struct stat info {};
    mode_t mode = S_IRWXU;
    if (::stat(QFile::encodeName(executable).constData(), &info) == 0)
        mode = info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    return mode | S_IRUSR | S_IXUSR;
}

// The download's file. Until it has verified, its bytes live in an unnamed
// file in the program folder, which is gone with a failure or with the
// process; where the file system cannot make one, in the update file itself,
// removed again unless kept.
class PendingUpdateFile {
public:
    PendingUpdateFile(const QByteArray &folder, QByteArray path) : path_(std::move(path))
    {
        fd_ = FileDescriptor(::open(folder.constData(), O_RDWR | O_TMPFILE | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (fd_.isOpen() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return;
        fd_ = FileDescriptor(::open(path_.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                    S_IRUSR | S_IWUSR));
        named_ = fd_.isOpen();
    }
    ~PendingUpdateFile()
    {
        if (named_ && !kept_)
            ::unlink(path_.constData());
    }
    PendingUpdateFile(const PendingUpdateFile &) = delete;
    PendingUpdateFile &operator=(const PendingUpdateFile &) = delete;

    int fd() const { return fd_.get(); }
    bool isOpen() const { return fd_.isOpen(); }

    // Gives the verified file its name; errno when it cannot.
    int keep()
    {
        if (!named_) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_.get());
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path_.constData(), AT_SYMLINK_FOLLOW) != 0)
                return errno;
        }
        kept_ = true;
        return 0;
    }

private:
    QByteArray path_;
    FileDescriptor fd_;
    bool named_ = false;
    bool kept_ = false;
};

} // namespace

UpdateCheckConfig UpdateCheckConfig::forProgram(const QString &executable)
{
    UpdateCheckConfig config;
    config.checkUrl = VersionCheckUrl(ServiceAddress(Service::Update));
    config.ownVersion = ProgramVersion();
    config.executable = executable;
    config.publicKeyHex = ServiceAddress(Service::UpdatePubKey);
    return config;
}

const char *UpdateOutcomeName(UpdateOutcome outcome)
{
    switch (outcome) {
    case UpdateOutcome::NotConfigured: return "NotConfigured";
    case UpdateOutcome::NoReply: return "NoReply";
    case UpdateOutcome::NoOffer: return "NoOffer";
    case UpdateOutcome::NotNewer: return "NotNewer";
    case UpdateOutcome::NoPublisherKey: return "NoPublisherKey";
    case UpdateOutcome::BadAddress: return "BadAddress";
    case UpdateOutcome::CannotCreateFile: return "CannotCreateFile";
    case UpdateOutcome::DownloadFailed: return "DownloadFailed";
    case UpdateOutcome::BadSignature: return "BadSignature";
    case UpdateOutcome::NotNewerSigned: return "NotNewerSigned";
    case UpdateOutcome::AlreadyHandedOver: return "AlreadyHandedOver";
    case UpdateOutcome::StartFailed: return "StartFailed";
    case UpdateOutcome::HandedOver: return "HandedOver";
    case UpdateOutcome::Cancelled: return "Cancelled";
    }
    return "?";
}

UpdateChecker::UpdateChecker(IShell &shell, std::function<UpdateCheckConfig()> config, QObject *parent)
    : QObject(parent), shell_(shell), config_(std::move(config))
{
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &UpdateChecker::setEnding);
}

UpdateChecker::~UpdateChecker()
{
    cancelled_ = true;
    if (worker_.joinable())
        worker_.join();
}

void UpdateChecker::setEnding()
{
    ending_ = true;
    cancelled_ = true;
}

template <typename F> void UpdateChecker::post(F &&f)
{
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

bool UpdateChecker::CheckForUpdate(CheckKind kind)
{
    if (running_ || ending_ || QCoreApplication::closingDown())
        return false;
    // The copy a hand-over started: a reply that offers it again must not
    // start another hand-over.
    if (kind == CheckKind::AtStart && startedByHandOver_)
        return false;
    if (worker_.joinable())
        worker_.join(); // the last check has posted its result: it ends at once
    running_ = true;
    cancelled_ = false;
    emit checkStarted();
    const UpdateCheckConfig config = config_();
    worker_ = std::thread([this, config, kind] {
        Result result;
        try {
            result = run(config, kind);
        } catch (const std::exception &error) {
            result = {UpdateOutcome::NoReply, QString::fromLocal8Bit(error.what()), {}, {}};
        }
        post([this, config, result] { complete(config, result); });
    });
    return true;
}

UpdateChecker::Result UpdateChecker::run(const UpdateCheckConfig &config, CheckKind kind)
{
    if (config.checkUrl.isEmpty())
        return {UpdateOutcome::NotConfigured, {}, {}, {}};
    UpdateHttpClient client(config.limits, [this] { return cancelled_.load(); });
    const ReceiveProgress progress{
        [this](qint64 total) { post([this, total] { emit receiveBegin(total); }); },
        [this](qint64 received) { post([this, received] { emit receiveWork(received); }); },
        [this] { post([this] { emit receiveEnd(); }); }};

    const HttpOutcome reply = client.postVersionRequest(config.checkUrl, progress);
    if (cancelled_)
        return {UpdateOutcome::Cancelled, {}, {}, {}};
    if (!reply.ok)
        return {UpdateOutcome::NoReply, reply.error, {}, {}};
    const std::optional<UpdateOffer> offer = ParseVersionReply(QString::fromUtf8(reply.body));
    if (!offer)
        return {UpdateOutcome::NoOffer, {}, {}, {}};
    post([this, version = offer->version] { emit versionOffered(version); });
    if (!IsNewerVersion(offer->version, config.ownVersion))
        return {UpdateOutcome::NotNewer, offer->version, {}, {}};
    // Without a key nothing could be trusted: do not even fetch it.
    if (!UpdatePublicKeyFromHex(config.publicKeyHex))
        return {UpdateOutcome::NoPublisherKey, {}, {}, {}};
    if (!IsDownloadableUrl(offer->downloadUrl))
        return {UpdateOutcome::BadAddress, offer->downloadUrl, {}, {}};
    return downloadAndVerify(client, config, kind, offer->downloadUrl, progress);
}

UpdateChecker::Result UpdateChecker::downloadAndVerify(UpdateHttpClient &client,
                                                       const UpdateCheckConfig &config, CheckKind kind,
                                                       const QString &url,
                                                       const ReceiveProgress &progress)
{
    const QString path = UpdateFilePath(config.executable);
    const QByteArray name = QFile::encodeName(path);
    // An earlier copy may be executable or a link: it goes before anything
    // is fetched.
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return {UpdateOutcome::CannotCreateFile, ErrnoText(errno), {}, {}};
    PendingUpdateFile file(QFile::encodeName(ProgramFolderOf(config.executable)), name);
    if (!file.isOpen())
        return {UpdateOutcome::CannotCreateFile, ErrnoText(errno), {}, {}};

    const HttpOutcome got = client.download(url, file.fd(), progress);
    if (cancelled_)
        return {UpdateOutcome::Cancelled, {}, {}, {}};
    if (!got.ok)
        return {UpdateOutcome::DownloadFailed, got.error, {}, {}};

    const auto key = UpdatePublicKeyFromHex(config.publicKeyHex);
    const SignatureResult check = VerifyUpdateSignature(file.fd(), key.value_or(QByteArray()));
    if (check.check != SignatureCheck::Valid) {
        const char *why = check.check == SignatureCheck::Unsigned      ? "unsigned"
                          : check.check == SignatureCheck::Unversioned ? "signed without a version"
                                                                       : "signature does not verify";
        return {UpdateOutcome::BadSignature, QString::fromLatin1(why), {}, {}};
    }
    // Whatever the reply said, the build's signed version decides: an old
    // build or this one offered under a higher number is no update.
    if (!IsNewerVersion(check.version, config.ownVersion))
        return {UpdateOutcome::NotNewerSigned, check.version, {}, check.version};
    if (kind == CheckKind::AtStart && check.version == config.lastHandedOver)
        return {UpdateOutcome::AlreadyHandedOver, check.version, {}, check.version};
    // The same open file that was verified becomes executable.
    if (::fchmod(file.fd(), ProgramMode(config.executable)) != 0 || file.keep() != 0)
        return {UpdateOutcome::StartFailed, ErrnoText(errno), {}, {}};
    return {UpdateOutcome::HandedOver, {}, path, check.version};
}

void UpdateChecker::complete(const UpdateCheckConfig &config, const Result &result)
{
    running_ = false;
    if (result.updateFile.isEmpty()) {
        emit finished(result.outcome, result.detail);
        return;
    }
    if (ending_) {
        emit finished(UpdateOutcome::Cancelled, {});
        return;
    }
    const QStringList parameters{QStringLiteral("/updatestart"),
                                 QFileInfo(config.executable).fileName()};
    // Remembered before the start: a copy that loops back here finds it.
    if (config.rememberHandOver)
        config.rememberHandOver(result.version);
    if (!OpenWithShell(shell_, result.updateFile, parameters, ProgramFolderOf(config.executable))) {
        if (config.rememberHandOver)
            config.rememberHandOver(config.lastHandedOver);
        emit finished(UpdateOutcome::StartFailed, result.updateFile);
        return;
    }
    ending_ = true;
    emit finished(UpdateOutcome::HandedOver, result.updateFile);
    emit endRequested();
}

} // namespace pictorum
