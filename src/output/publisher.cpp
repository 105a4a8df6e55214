#include "output/publisher.h"
#include "core/texts.h"
#include "platform/clipboard.h"
#include "settings/settings_store.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <algorithm>

namespace pictorum {

namespace {
// The longer side of a history thumbnail, in pixels.
constexpr int kThumbnailSize = 96;
} // namespace

PublishSettings ReadPublishSettings(const SettingsStore &store, const InstallLayout &layout)
{
    PublishSettings s;
    s.ftp.host = store.read(keys::FTPClientHost);
    s.ftp.login = store.read(keys::FTPClientLogin);
    const SettingsStore::StoredPassword password = store.ReadStoredPassword();
    s.ftp.password = password.password;
    s.ftp.passwordUnopenable = password.unopenable;
    s.ftp.passwordProblem = password.problem;
    s.ftp.path = store.read(keys::FTPClientPath);
    s.ftp.filePattern = store.read(keys::FTPClientFilePattern);
    s.ftp.httpPath = store.read(keys::FTPClientHTTPPath);
    s.ftp.passive = store.read(keys::FTPClientPassive);
    s.ftp.protocolSetting = store.read(keys::FTPClientProtocol);
    s.ftp.protocol = FtpProtocolOf(s.ftp.protocolSetting);
    s.ftp.certificateFile = store.read(keys::FTPClientCertificateFile).trimmed();
    s.ftp.keyFile = store.read(keys::FTPClientKeyFile).trimmed();
    if (s.ftp.protocol == FtpProtocol::Sftp && !s.ftp.keyFile.isEmpty()) {
        const SettingsStore::StoredPassword passphrase = store.ReadStoredPassword(keys::FTPClientKeyPassphrase);
        s.ftp.keyPassphrase = passphrase.password;
        s.ftp.keyPassphraseUnopenable = passphrase.unopenable;
        s.ftp.keyPassphraseProblem = passphrase.problem;
        s.ftp.keyPassphraseLocked = passphrase.locked;
    }
    s.ftp.secretLocked = s.ftp.keyFile.isEmpty() || s.ftp.protocol != FtpProtocol::Sftp ? password.locked
                                                                                       : s.ftp.keyPassphraseLocked;
    s.ftp.knownHostsFile = layout.knownHostsFile;
    s.imageShackEnabled = store.read(keys::ImageShackEnabled);
    s.kartinexEnabled = store.read(keys::KartinexEnabled);
    s.services = ServiceAddresses::fromEnvironment();
    s.s3 = ReadS3Settings(store);
    s.uploaders =
        ReadCustomUploaders(layout.uploadersFolder, EnabledUploadersOf(store.read(keys::UploadersEnabled)), &store);
    return s;
}

PublishSettings ReadPublishSettings(const SettingsStore &store)
{
    return ReadPublishSettings(store, InstallLayout{});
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
      options_(std::move(options)),
      ownHistory_(options_.history ? nullptr : std::make_unique<History>(QString(), QString())),
      history_(options_.history ? options_.history : ownHistory_.get()),
      targets_(options_.targets ? options_.targets(options_.limits)
                                : MakePublishTargets(options_.limits, options_.hostKeys))
{
    thread_.setObjectName(QStringLiteral("publisher"));
    workerContext_ = new QObject;
    workerContext_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, workerContext_, &QObject::deleteLater);
    thread_.start();

    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &Publisher::startNext);
    waiting_ = history_->passesWaiting();
    // What an earlier run left waiting goes out once the program is up.
    QTimer::singleShot(0, this, [this] {
        showNotices();
        startNext();
    });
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

void Publisher::setWaiting(int waiting)
{
    waiting = std::max(0, waiting);
    if (waiting == waiting_)
        return;
    waiting_ = waiting;
    emit queueChanged(waiting_);
}

void Publisher::publish(const QString &snapshotFile, int snapshotCounter,
                        std::function<void()> done)
{
    const qint64 id = history_->addSnapshot(snapshotFile, snapshotCounter, QDateTime::currentDateTime());
    done_[id] = done ? std::move(done) : [] {};
    emit historyChanged();
    if (!running_) {
        waiting_ += 1;
        startNext();
    } else {
        setWaiting(waiting_ + 1);
    }
}

PublishTarget *Publisher::targetOf(const QString &id) const
{
    for (const std::unique_ptr<PublishTarget> &target : targets_)
        if (id == QLatin1String(target->id()))
            return target.get();
    return nullptr;
}

void Publisher::addCustomTargets(const PublishSettings &settings)
{
    for (const CustomUploaderEntry &entry : settings.uploaders)
        if (!targetOf(entry.id))
            targets_.push_back(std::make_unique<CustomUploaderTarget>(entry.id, options_.limits));
}

bool Publisher::canRemove(const QString &targetId) const
{
    const PublishTarget *target = targetOf(targetId);
    return target && target->canRemove();
}

const char *Publisher::titleKeyOf(const QString &targetId) const
{
    const PublishTarget *target = targetOf(targetId);
    return target ? target->texts().completeTitle : nullptr;
}

void Publisher::startNext()
{
    if (running_ || stopping_)
        return;
    // A deletion asked for by hand first, then the snapshots in the order
    // they were taken, then the retries whose time has come.
    while (!removals_.empty()) {
        const qint64 row = removals_.front();
        removals_.pop_front();
        const std::optional<HistoryTarget> target = history_->target(row);
        if (!target || target->state != PublishState::Done || !canRemove(target->target))
            continue;
        Run run;
        run.kind = Run::Kind::Remove;
        try {
            run.settings = settings_();
        } catch (...) {
            continue;
        }
        run.rows = {*target};
        startWorker(std::move(run));
        return;
    }
    while (const std::optional<qint64> next = history_->nextPass()) {
        if (startPass(*next))
            return;
    }
    if (const std::optional<HistorySnapshot> due = history_->nextRetry(QDateTime::currentDateTime())) {
        Run run;
        run.kind = Run::Kind::Retry;
        run.snapshot = *due;
        run.rows = due->targets;
        try {
            run.settings = settings_();
            addCustomTargets(run.settings);
        } catch (...) {
            // Tried again at the next pause.
            for (const HistoryTarget &row : run.rows)
                history_->finish(row.id, false, {}, {}, QStringLiteral("the settings cannot be read"),
                                 nextTryAfter(row.attempts + 1));
            armRetryTimer();
            return;
        }
        startWorker(std::move(run));
        return;
    }
    armRetryTimer();
}

bool Publisher::startPass(qint64 snapshotId)
{
    setWaiting(waiting_ - 1);
    std::function<void()> done = [] {};
    if (auto it = done_.find(snapshotId); it != done_.end()) {
        done = std::move(it->second);
        done_.erase(it);
    }
    Run run;
    run.kind = Run::Kind::Pass;
    run.done = done;
    bool readable = true;
    try {
        run.settings = settings_();
        addCustomTargets(run.settings);
    } catch (...) {
        readable = false;
    }
    QStringList configured;
    if (readable)
        for (const std::unique_ptr<PublishTarget> &target : targets_)
            if (target->configured(run.settings))
                configured << QString::fromLatin1(target->id());
    const std::optional<HistorySnapshot> snapshot = history_->beginPass(snapshotId, configured);
    if (!snapshot) {
        // Gone from the history meanwhile (or the history cannot say).
        history_->endPass(snapshotId);
        done();
        return false;
    }
    run.snapshot = *snapshot;
    running_ = true;
    links_.clear();
    emit linksCleared();
    if (!readable) {
        toUiThread([this, snapshotId, file = run.snapshot.file, done] {
            finishRun(Run::Kind::Pass, snapshotId, file, false, QStringLiteral("the settings cannot be read"), done);
        });
        return true;
    }
    // A snapshot taken up again after a kill shows the links it has already.
    for (const HistoryTarget &row : snapshot->targets) {
        if (row.state == PublishState::Done)
            for (const QString &link : row.links) {
                links_.append(link);
                emit linkAdded(link);
            }
        else if (row.state == PublishState::Waiting && configured.contains(row.target))
            run.rows.push_back(row);
    }
    startWorker(std::move(run));
    return true;
}

void Publisher::startWorker(Run run)
{
    running_ = true;
    QMetaObject::invokeMethod(workerContext_, [this, run = std::move(run)] { runOnWorker(run); },
                              Qt::QueuedConnection);
}

void Publisher::armRetryTimer()
{
    const std::optional<QDateTime> next = history_->earliestRetry();
    if (!next) {
        retryTimer_.stop();
        return;
    }
    const qint64 wait = std::clamp<qint64>(QDateTime::currentDateTime().msecsTo(*next), 0, 3600 * 1000);
    retryTimer_.start(int(wait));
}

bool Publisher::abortWebUpload()
{
    if (!webRunning_)
        return false;
    webAbort_ = true;
    return true;
}

bool Publisher::retry(qint64 row)
{
    if (!history_->retryNow(row))
        return false;
    emit historyChanged();
    startNext();
    return true;
}

void Publisher::removeFromTarget(qint64 row)
{
    removals_.push_back(row);
    startNext();
}

void Publisher::forget(qint64 snapshotId)
{
    history_->forget(snapshotId);
    emit historyChanged();
}

std::optional<QDateTime> Publisher::nextTryAfter(int attempts) const
{
    if (attempts < 1 || attempts > int(options_.retryPauses.size()))
        return std::nullopt;
    return QDateTime::currentDateTime().addMSecs(options_.retryPauses[size_t(attempts - 1)].count());
}

QString Publisher::retryNote(const std::optional<QDateTime> &nextTry) const
{
    if (!nextTry)
        return text("TEXT_TI_RETRYMANUAL");
    const QString at = text("TEXT_TI_RETRYAT");
    const QString time = QLocale().toString(nextTry->time(), QStringLiteral("HH:mm:ss"));
    return at.contains(QLatin1String("%1")) ? at.arg(time) : at + u' ' + time;
}

void Publisher::runOnWorker(const Run &run)
{
    bool completed = false;
    Failure failure;
    try {
        if (run.kind == Run::Kind::Remove)
            runRemoval(run);
        else
            completed = runRows(run, failure);
        if (run.kind == Run::Kind::Pass && !stopping_)
            makeThumbnail(run.snapshot);
    } catch (...) {
        // A failure the stage did not foresee ends the run like a failed
        // web upload; done() is still called.
        completed = false;
        failure = QStringLiteral("publishing ended by an unexpected error");
    }
    if (!completed && failure.isEmpty())
        failure = QStringLiteral("publishing was cancelled");
    toUiThread([this, kind = run.kind, id = run.snapshot.id, file = run.snapshot.file, completed, failure,
                done = run.done] { finishRun(kind, id, file, completed, failure, done); });
}

bool Publisher::runRows(const Run &run, Failure &failure)
{
    // Every row in turn; one that fails holds back none of the others.
    const bool pass = run.kind == Run::Kind::Pass;
    bool completed = true;
    for (size_t i = 0; i < run.rows.size(); ++i) {
        const HistoryTarget &row = run.rows[i];
        if (stopping_)
            return false;
        PublishTarget *target = targetOf(row.target);
        if (!target || !target->configured(run.settings)) {
            // Switched off since it was queued: nothing to try.
            history_->finish(row.id, false, {}, {}, QStringLiteral("not set up in the settings any more"),
                             std::nullopt);
            continue;
        }
        if (!history_->claim(row.id))
            continue;
        const TargetResult result = tryRow(*target, run, row);
        if (stopping_) {
            // Ending the program is no failure: tried again at the next start.
            history_->release(row.id);
            return false;
        }
        const TargetTexts texts = target->texts();
        const QString targetId = QString::fromLatin1(target->id());
        const bool locked = !result.ok && target->secretLocked(run.settings);
        const bool toldLocked = lockedTold_.contains(targetId);
        if (!locked)
            lockedTold_.remove(targetId);
        if (result.ok) {
            history_->finish(row.id, true, result.links, result.remote, {}, std::nullopt);
            toUiThread([this] { emit historyChanged(); });
            if (pass)
                for (const QString &link : result.links)
                    postLink(link);
            postBalloon(texts.completeTitle, texts.completeText, BalloonIcon::Information);
            continue;
        }
        // The first failure is the snapshot's, for whoever waits for it.
        if (failure.isEmpty())
            failure = target->place(run.settings) + QStringLiteral(": ") + result.reason;
        const std::optional<QDateTime> nextTry = nextTryAfter(row.attempts + 1);
        history_->finish(row.id, false, {}, result.remote, result.reason, nextTry);
        toUiThread([this] { emit historyChanged(); });
        if (webAbort_) {
            // Closing the window ends the snapshot's publishing: its further
            // targets wait for the first pause.
            const QDateTime later = nextTryAfter(1).value_or(QDateTime::currentDateTime());
            for (size_t j = i + 1; j < run.rows.size(); ++j)
                history_->postpone(run.rows[j].id, later, QStringLiteral("postponed: the main window was closed"));
            return false;
        }
        if (target->failureKeepsClipboard())
            completed = false;
        if (locked && toldLocked)
            continue;  // told already; the history keeps each failure
        if (locked)
            lockedTold_.insert(targetId);
        postBalloon(texts.errorTitle, texts.errorText, BalloonIcon::Error, result.reason, true, nextTry);
    }
    return completed && !stopping_;
}

TargetResult Publisher::tryRow(PublishTarget &target, const Run &run, const HistoryTarget &row)
{
    TargetAttempt attempt;
    attempt.file = run.snapshot.file;
    attempt.counter = run.snapshot.counter;
    attempt.naming.planned = row.plannedName;
    if (attempt.naming.planned.isNull()) {
        // The date and time of the name are those of the start of the first
        // try; the name is kept before the try, so every retry uses it.
        const QDateTime now = options_.clock ? options_.clock() : QDateTime::currentDateTime();
        const QLocale locale = options_.locale.value_or(QLocale::system());
        attempt.naming.planned = target.plannedName(run.settings, run.snapshot.counter, now, locale);
        if (attempt.naming.planned.isNull())
            attempt.naming.planned = QStringLiteral("");
        history_->plan(row.id, attempt.naming.planned);
    }
    attempt.naming.keepExisting = target.keepsNames(run.settings);
    attempt.naming.claimed = row.claimedName;
    const qint64 id = row.id;
    attempt.naming.onClaim = [this, id](const QString &name) { history_->setClaimed(id, name); };

    const bool abortable = target.failureKeepsClipboard();
    webAbort_ = false;
    webRunning_ = abortable;
    TransferControl control;
    control.progress = [this](qint64 sent, qint64 total) { postProgress(sent, total); };
    control.cancelled = [this, abortable] { return stopping_.load() || (abortable && webAbort_.load()); };
    TargetResult result = target.publish(run.settings, attempt, control);
    webRunning_ = false;
    return result;
}

void Publisher::runRemoval(const Run &run)
{
    const HistoryTarget &row = run.rows.front();
    PublishTarget *target = targetOf(row.target);
    if (!target)
        return;
    TransferControl control;
    control.progress = [this](qint64 sent, qint64 total) { postProgress(sent, total); };
    control.cancelled = [this] { return stopping_.load(); };
    const TargetResult result = target->remove(run.settings, row.remote, control);
    if (stopping_)
        return;
    if (result.ok) {
        history_->removed(row.id);
    } else {
        history_->removalFailed(row.id, result.reason);
        postBalloon(target->texts().errorTitle, "TEXT_TI_REMOVEFAILED_TEXT", BalloonIcon::Error, result.reason);
    }
}

void Publisher::makeThumbnail(const HistorySnapshot &snapshot)
{
    if (!snapshot.thumbnail.isEmpty())
        return;
    QImageReader reader(snapshot.file);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return;
    reader.setScaledSize(size.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    if (image.isNull())
        return;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (image.save(&buffer, "JPEG", 80))
        history_->setThumbnail(snapshot.id, jpeg);
}

void Publisher::postLink(const QString &line)
{
    toUiThread([this, line] {
        links_.append(line);
        emit linkAdded(line);
    });
}

void Publisher::postBalloon(const char *titleKey, const char *textKey, BalloonIcon icon,
                            const QString &reason, bool sayRetry, std::optional<QDateTime> nextTry)
{
    // Texts are looked up on the UI thread, where the language changes.
    toUiThread([this, titleKey, textKey, icon, reason, sayRetry, nextTry] {
        const QString title = text(titleKey);
        QString body = reason.isEmpty() ? text(textKey) : text(textKey) + u'\n' + reason;
        if (sayRetry)
            body += u'\n' + retryNote(nextTry);
        if (tray_)
            tray_->showBalloon(title, body, icon);
        emit balloon(title, body, icon);
    });
}

void Publisher::postProgress(qint64 sent, qint64 total)
{
    toUiThread([this, sent, total] { emit progress(sent, total); });
}

void Publisher::showNotices()
{
    for (const HistoryNotice &notice : history_->takeNotices()) {
        const char *textKey = notice.kind == HistoryNotice::Kind::KeptAside ? "TEXT_TI_HISTORYASIDE_TEXT"
                                                                            : "TEXT_TI_HISTORYFAILED_TEXT";
        const QString title = text("TEXT_TI_HISTORY_TITLE");
        const QString body = text(textKey) + u'\n' + notice.detail;
        if (tray_)
            tray_->showBalloon(title, body, BalloonIcon::Error);
        emit balloon(title, body, BalloonIcon::Error);
    }
}

void Publisher::finishRun(Run::Kind kind, qint64 snapshotId, const QString &file, bool completed,
                          const Failure &failure, const std::function<void()> &done)
{
    running_ = false;
    if (kind == Run::Kind::Pass) {
        // An empty list leaves the clipboard as it is.
        if (completed && clipboard_ && !links_.isEmpty())
            clipboard_->setText(links_.join(u'\n'));
        if (!stopping_)
            history_->endPass(snapshotId);
        try {
            if (done)
                done();
        } catch (...) {
            // The queue must go on whatever one caller's callback does.
        }
        emit finished(completed);
        emit snapshotPublished(file, links_, failure);
    }
    emit historyChanged();
    showNotices();
    // The next one starts from the event loop, so a long queue never
    // deepens the stack and every signal of this run has been seen first.
    toUiThread([this] { startNext(); });
}

} // namespace pictorum
