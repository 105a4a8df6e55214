#pragma once
// The output stage: a queue of stored snapshots, published one after another
// to every configured target (FTP, the two image hosts, S3) beside the
// trigger loop, the links on the clipboard. The queue and what each target
// did live in the history (output/history.h), so snapshots still waiting
// when the program ends or is killed are published at the next start, in
// order, and a target that fails is tried again after growing pauses
// without holding back the others or later snapshots. The network work runs
// on a worker thread; everything the window sees arrives on the UI thread as
// signals, in the order of the stage.
#include "core/install_layout.h"
#include "output/history.h"
#include "output/output_stage.h"
#include "output/publish_target.h"
#include "platform/tray.h"
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pictorum {

class IClipboard;
class SettingsStore;

// The FTPClient, ImageShack, Kartinex and S3 keys (secrets through
// ReadStoredPassword) and the service addresses of the environment or the
// build; the program's own files (known hosts, custom uploaders) where
// layout says.
PublishSettings ReadPublishSettings(const SettingsStore &store, const InstallLayout &layout);
// The same without the program's own files (no SFTP host is trusted).
PublishSettings ReadPublishSettings(const SettingsStore &store);

struct PublisherOptions {
    TransferLimits limits;
    // Interface text by key; TextConstant when empty.
    std::function<QString(const char *key)> texts;
    // Time of "%d"; the current local time when empty.
    std::function<QDateTime()> clock;
    // Locale of "%d"; QLocale::system() when empty.
    std::optional<QLocale> locale;
    // The history and queue; one in memory, the publisher's own, when null.
    History *history = nullptr;
    // The pause before each retry of a failed target; after the last one it
    // waits for a retry by hand.
    std::vector<std::chrono::milliseconds> retryPauses{std::chrono::seconds(30), std::chrono::minutes(2),
                                                       std::chrono::minutes(10)};
    // The targets in publishing order; MakePublishTargets when empty.
    std::function<std::vector<std::unique_ptr<PublishTarget>>(const TransferLimits &)> targets;
    // Asks the user about new SFTP host keys; none: a new key is refused.
    HostKeyTrust *hostKeys = nullptr;
};

class Publisher : public QObject, public IOutputStage {
    Q_OBJECT
public:
    using SettingsSource = std::function<PublishSettings()>;

    // clipboard and tray may be null. Balloons go to tray when given, and
    // are always emitted as balloon(): use one of the two, not both.
    // Snapshots the history holds from an earlier run are published from
    // the event loop on.
    Publisher(SettingsStore &store, IClipboard *clipboard, ITrayNotifier *tray,
              QObject *parent = nullptr, PublisherOptions options = {});
    Publisher(SettingsSource settings, IClipboard *clipboard, ITrayNotifier *tray,
              QObject *parent = nullptr, PublisherOptions options = {});
    // Cancels a running stage and waits for the worker; what waits stays in
    // the history for the next start (its files stay where they are).
    // done() is then not called.
    ~Publisher() override;

    // Call on the UI thread; returns at once. The snapshot joins the
    // history and waits behind those handed over before it. When its turn
    // comes, its settings are taken and linksCleared() is emitted; the rest
    // follows from the worker: each configured target's links, balloons.
    void publish(const QString &snapshotFile, int snapshotCounter,
                 std::function<void()> done) override;

    // Snapshots whose publishing has not begun (the running one not counted).
    int waiting() const { return waiting_; }
    bool running() const { return running_; }

    // Fails the web upload that is running (for closing the window): an
    // image host's or another target's whose failureKeepsClipboard() holds;
    // true when one was running. The snapshot's further targets are tried
    // after the first retry pause.
    bool abortWebUpload();

    // The links of the current or last snapshot, as the links list holds them.
    const QStringList &links() const { return links_; }

    History &history() { return *history_; }
    // The history window's actions, for a row of a target (HistoryTarget::id).
    // Tries a failed or waiting target again now; false when it is done.
    bool retry(qint64 row);
    // Deletes a done target's copy from its server (queued like an upload).
    void removeFromTarget(qint64 row);
    bool canRemove(const QString &targetId) const;
    // The text key of a target's name (its balloon title), null when unknown.
    const char *titleKeyOf(const QString &targetId) const;
    // Takes a snapshot out of the history (its copies stay where they are).
    void forget(qint64 snapshotId);

signals:
    void linksCleared();
    // One line of the links list; a service reply may hold several lines
    // ("\n" between them): append it whole.
    void linkAdded(const QString &line);
    // The gauge: (0, total) at the start of a transfer, (sent, total) while
    // it runs, (0, total) at its end. Sending direction only.
    void progress(qint64 sent, qint64 total);
    void balloon(const QString &title, const QString &text, pictorum::BalloonIcon icon);
    // After done(); completed is false when an image host failed the run.
    void finished(bool completed);
    // The same moment, for whoever waits for one snapshot ("--grab --wait"):
    // its file, the links it got, and why an upload failed (empty when none did).
    void snapshotPublished(const QString &file, const QStringList &links, const QString &failure);
    // The number of snapshots waiting changed (see waiting()).
    void queueChanged(int waiting);
    // A row of the history changed.
    void historyChanged();

private:
    struct Run {
        enum class Kind { Pass, Retry, Remove } kind = Kind::Pass;
        PublishSettings settings;
        HistorySnapshot snapshot;
        // The rows to try, in publishing order.
        std::vector<HistoryTarget> rows;
        std::function<void()> done;
    };
    // What went wrong in a run (the worker's; empty: nothing).
    using Failure = QString;

    void startNext();
    bool startPass(qint64 snapshotId);
    void startWorker(Run run);
    void armRetryTimer();
    void runOnWorker(const Run &run);
    bool runRows(const Run &run, Failure &failure);
    void runRemoval(const Run &run);
    TargetResult tryRow(PublishTarget &target, const Run &run, const HistoryTarget &row);
    PublishTarget *targetOf(const QString &id) const;
    // A target for each custom uploader the settings name that has none
    // yet, after the others. On the UI thread, while no run is under way.
    void addCustomTargets(const PublishSettings &settings);
    std::optional<QDateTime> nextTryAfter(int attempts) const;
    QString retryNote(const std::optional<QDateTime> &nextTry) const;
    void makeThumbnail(const HistorySnapshot &snapshot);
    void postLink(const QString &line);
    // reason, when given, follows the text on a line of its own; with
    // sayRetry, a last line says when the next try comes (or that none will).
    void postBalloon(const char *titleKey, const char *textKey, BalloonIcon icon,
                     const QString &reason = {}, bool sayRetry = false,
                     std::optional<QDateTime> nextTry = std::nullopt);
    void postProgress(qint64 sent, qint64 total);
    void finishRun(Run::Kind kind, qint64 snapshotId, const QString &file, bool completed, const Failure &failure,
                   const std::function<void()> &done);
    void showNotices();
    void setWaiting(int waiting);
    QString text(const char *key) const;
    template <typename F> void toUiThread(F &&f);

    SettingsSource settings_;
    IClipboard *clipboard_;
    ITrayNotifier *tray_;
    PublisherOptions options_;
    std::unique_ptr<History> ownHistory_;
    History *history_;
    QStringList links_;
    // UI thread: whether a run is on the worker, the done() of each snapshot
    // handed over in this run of the program, deletions asked for.
    bool running_ = false;
    int waiting_ = 0;
    std::map<qint64, std::function<void()>> done_;
    std::deque<qint64> removals_;
    QTimer retryTimer_;

    // Worker side: the targets in publishing order.
    std::vector<std::unique_ptr<PublishTarget>> targets_;
    QThread thread_;
    QObject *workerContext_ = nullptr; // lives on thread_
    std::atomic<bool> stopping_{false};
    std::atomic<bool> webRunning_{false};
    // Targets whose locked keyring the user has been told of (worker thread).
    QSet<QString> lockedTold_;
    std::atomic<bool> webAbort_{false};
};

} // namespace pictorum
