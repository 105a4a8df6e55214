#include "output/publisher.h"
#include "core/texts.h"
#include "platform/clipboard.h"
#include "settings/settings_store.h"

namespace pictorum {

PublishSettings ReadPublishSettings(const SettingsStore &store)
{
    PublishSettings s;
    s.ftp.host = store.read(keys::FTPClientHost);
    s.ftp.login = store.read(keys::FTPClientLogin);
    const SettingsStore::StoredPassword password = store.ReadStoredPassword();
    s.ftp.password = password.password;
    s.ftp.passwordUnopenable = password.unopenable;
    s.ftp.path = store.read(keys::FTPClientPath);
    s.ftp.filePattern = store.read(keys::FTPClientFilePattern);
    s.ftp.httpPath = store.read(keys::FTPClientHTTPPath);
    s.ftp.passive = store.read(keys::FTPClientPassive);
    s.imageShackEnabled = store.read(keys::ImageShackEnabled);
    s.kartinexEnabled = store.read(keys::KartinexEnabled);
    s.services = ServiceAddresses::fromEnvironment();
    return s;
}

Publisher::Publisher(SettingsStore &store, IClipboard *clipboard, ITrayNotifier *tray,
                     QObject *parent, PublisherOptions options)
    : Publisher([&store] { return ReadPublishSettings(store); }, clipboard, tray, parent,
                std::move(options))
{
}

Publisher::Publisher(SettingsSource settings, IClipboard *clipboard, ITrayNotifier *tray,
                     QObject *parent, PublisherOptions options)
    : QObject(parent), settings_(std::move(settings)), clipboard_(clipboard), tray_(tray),
      options_(std::move(options)), ftp_(options_.limits), web_(options_.limits)
{
    thread_.setObjectName(QStringLiteral("publisher"));
    workerContext_ = new QObject;
    workerContext_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, workerContext_, &QObject::deleteLater);
    thread_.start();
}

Publisher::~Publisher()
{
    stopping_ = true;
    thread_.quit();
    thread_.wait();
}

template <typename F> void Publisher::toUiThread(F &&f)
{
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

QString Publisher::text(const char *key) const
{
    try {
        return options_.texts ? options_.texts(key) : TextConstant(key);
    } catch (const std::exception &) {
        // A missing text must not take the stage down with it.
        return QString::fromLatin1(key);
    }
}

void Publisher::publish(const QString &snapshotFile, int snapshotCounter,
                        std::function<void()> done)
{
    queue_.push_back({snapshotFile, snapshotCounter, done ? std::move(done) : [] {}});
    if (!running_)
        startNext();
    else
        emit queueChanged(waiting());
}

void Publisher::startNext()
{
    if (running_ || queue_.empty())
        return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    emit queueChanged(waiting());

    Run run;
    run.file = job.file;
    run.done = std::move(job.done);
    const int snapshotCounter = job.counter;
    bool readable = true;
    try {
        run.settings = settings_();
    } catch (...) {
        readable = false;
    }
    // The date and time of the name are those of the start of the upload.
    const QDateTime now = options_.clock ? options_.clock() : QDateTime::currentDateTime();
    const QLocale locale = options_.locale.value_or(QLocale::system());
    run.remoteName = FtpRemoteName(run.settings.ftp.filePattern, snapshotCounter,
                                   FtpDateTimeText(now, locale));

    links_.clear();
    emit linksCleared();
    if (!readable) {
        toUiThread([this, file = run.file, done = run.done] {
            finishRun(false, file, QStringLiteral("the settings cannot be read"), done);
        });
        return;
    }
    QMetaObject::invokeMethod(workerContext_, [this, run] { runOnWorker(run); },
                              Qt::QueuedConnection);
}

bool Publisher::abortWebUpload()
{
    if (!webRunning_)
        return false;
    webAbort_ = true;
    return true;
}

void Publisher::runOnWorker(const Run &run)
{
    bool completed = false;
    Failure failure;
    try {
        completed = runStage(run, failure);
    } catch (...) {
        // A failure the stage did not foresee ends the run like a failed
        // web upload; done() is still called.
        completed = false;
        failure = QStringLiteral("publishing ended by an unexpected error");
    }
    if (!completed && failure.isEmpty())
        failure = QStringLiteral("publishing was cancelled");
    toUiThread([this, completed, file = run.file, failure, done = run.done] {
        finishRun(completed, file, failure, done);
    });
}

bool Publisher::runStage(const Run &run, Failure &failure)
{
    const PublishSettings &s = run.settings;
    if (s.ftp.configured()) {
        TransferControl control;
        control.progress = [this](qint64 sent, qint64 total) { postProgress(sent, total); };
        control.cancelled = [this] { return stopping_.load(); };
        const FtpResult result = ftp_.upload(s.ftp, run.file, run.remoteName, control);
        switch (result.outcome) {
        case FtpResult::Outcome::Stored:
            postLink(FtpLink(s.ftp, run.remoteName));
            postBalloon("TEXT_TI_FTPCOMPLETE_TITLE", "TEXT_TI_FTPCOMPLETE_TEXT",
                        BalloonIcon::Information);
            break;
        case FtpResult::Outcome::LoginFailed:
            postBalloon("TEXT_TI_FTPERROR_TITLE", "TEXT_TI_FTPERROR_TEXT", BalloonIcon::Error);
            failure = QStringLiteral("FTP: ") + result.error;
            break;
        case FtpResult::Outcome::TransferFailed:
            failure = QStringLiteral("FTP: ") + result.error;
            break;
        }
    }
    if (stopping_)
        return false;

    const QString imageShackUrl = s.services.imageShackUploadUrl();
    if (s.imageShackEnabled && !imageShackUrl.isEmpty()) {
        WebReply reply;
        if (!webStep(imageShackUrl, ImageShackForm(run.file), reply, failure))
            return false;
        for (const QString &link : ImageShackLinks(reply.body))
            postLink(link);
        postBalloon("TEXT_TI_ISCOMPLETE_TITLE", "TEXT_TI_ISCOMPLETE_TEXT",
                    BalloonIcon::Information);
    }

    const QString kartinexUrl = s.services.kartinexUploadUrl();
    if (s.kartinexEnabled && !kartinexUrl.isEmpty()) {
        WebReply reply;
        if (!webStep(kartinexUrl, KartinexForm(run.file), reply, failure))
            return false;
        const QString lines = KartinexLinks(reply.body);
        if (!lines.isEmpty())
            postLink(lines);
        postBalloon("TEXT_TI_TICOMPLETE_TITLE", "TEXT_TI_TICOMPLETE_TEXT",
                    BalloonIcon::Information);
    }
    return true;
}

bool Publisher::webStep(const QString &url, const Form &form, WebReply &reply, Failure &failure)
{
    webAbort_ = false;
    webRunning_ = true;
    TransferControl control;
    control.progress = [this](qint64 sent, qint64 total) { postProgress(sent, total); };
    control.cancelled = [this] { return stopping_.load() || webAbort_.load(); };
    reply = web_.post(url, form, control);
    webRunning_ = false;
    if (!reply.ok)
        failure = url + QStringLiteral(": ") + reply.error;
    return reply.ok;
}

void Publisher::postLink(const QString &line)
{
    toUiThread([this, line] {
        links_.append(line);
        emit linkAdded(line);
    });
}

void Publisher::postBalloon(const char *titleKey, const char *textKey, BalloonIcon icon)
{
    // Texts are looked up on the UI thread, where the language changes.
    toUiThread([this, titleKey, textKey, icon] {
        const QString title = text(titleKey);
        const QString body = text(textKey);
        if (tray_)
            tray_->showBalloon(title, body, icon);
        emit balloon(title, body, icon);
    });
}

void Publisher::postProgress(qint64 sent, qint64 total)
{
    toUiThread([this, sent, total] { emit progress(sent, total); });
}

void Publisher::finishRun(bool completed, const QString &file, const Failure &failure,
                          const std::function<void()> &done)
{
    // An empty list leaves the clipboard as it is.
    if (completed && clipboard_ && !links_.isEmpty())
        clipboard_->setText(links_.join(u'\n'));
    running_ = false;
    try {
        done();
    } catch (...) {
        // The queue must go on whatever one caller's callback does.
    }
    emit finished(completed);
    emit snapshotPublished(file, links_, failure);
    // The next one starts from the event loop, so a long queue never
    // deepens the stack and every signal of this run has been seen first.
    if (!queue_.empty())
        toUiThread([this] { startNext(); });
}

} // namespace pictorum
