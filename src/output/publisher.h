#pragma once
// The output stage: a queue of stored snapshots, published one after another
// (FTP upload, the two image hosts, the links on the clipboard) beside the
// trigger loop. The network work runs on a worker thread; everything the
// window sees arrives on the UI thread as signals, in the order of the stage.
#include "output/output_stage.h"
#include "output/ftp_upload.h"
#include "output/web_upload.h"
#include "platform/tray.h"
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <deque>
#include <functional>
#include <optional>

namespace pictorum {

class IClipboard;
class SettingsStore;

// Everything one run of the stage reads, taken when the run starts.
struct PublishSettings {
    FtpSettings ftp;
    bool imageShackEnabled = true;
    bool kartinexEnabled = true;
    ServiceAddresses services;
};

// The FTPClient, ImageShack and Kartinex keys (password through
// ReadPassword) and the service addresses of the environment or the build.
PublishSettings ReadPublishSettings(const SettingsStore &store);

struct PublisherOptions {
    TransferLimits limits;
    // Interface text by key; TextConstant when empty.
    std::function<QString(const char *key)> texts;
    // Time of "%d"; the current local time when empty.
    std::function<QDateTime()> clock;
    // Locale of "%d"; QLocale::system() when empty.
    std::optional<QLocale> locale;
};

class Publisher : public QObject, public IOutputStage {
    Q_OBJECT
public:
    using SettingsSource = std::function<PublishSettings()>;

    // clipboard and tray may be null. Balloons go to tray when given, and
    // are always emitted as balloon(): use one of the two, not both.
    Publisher(SettingsStore &store, IClipboard *clipboard, ITrayNotifier *tray,
              QObject *parent = nullptr, PublisherOptions options = {});
    Publisher(SettingsSource settings, IClipboard *clipboard, ITrayNotifier *tray,
              QObject *parent = nullptr, PublisherOptions options = {});
    // Cancels a running stage and waits for the worker; snapshots still
    // waiting are dropped (their files stay where they are). done() is then
    // not called.
    ~Publisher() override;

    // Call on the UI thread; returns at once. The snapshot waits behind
    // those handed over before it. When its turn comes, its settings, its
    // remote name and its time are taken and linksCleared() is emitted; the
    // rest follows from the worker.
    void publish(const QString &snapshotFile, int snapshotCounter,
                 std::function<void()> done) override;

    // Snapshots handed over and not yet begun (the running one not counted).
    int waiting() const { return int(queue_.size()); }
    bool running() const { return running_; }

    // Fails the web upload that is running (for closing the window); true
    // when one was running.
    bool abortWebUpload();

    // The links of the current or last run, as the links list holds them.
    const QStringList &links() const { return links_; }

signals:
    void linksCleared();
    // One line of the links list; a service reply may hold several lines
    // ("\n" between them): append it whole.
    void linkAdded(const QString &line);
    // The gauge: (0, total) at the start of a transfer, (sent, total) while
    // it runs, (0, total) at its end. Sending direction only.
    void progress(qint64 sent, qint64 total);
    void balloon(const QString &title, const QString &text, pictorum::BalloonIcon icon);
    // After done(); completed is false when a web upload failed the run.
    void finished(bool completed);
    // The same moment, for whoever waits for one snapshot ("--grab --wait"):
    // its file, the links it got, and why an upload failed (empty when none did).
    void snapshotPublished(const QString &file, const QStringList &links, const QString &failure);
    // The number of snapshots waiting changed (see waiting()).
    void queueChanged(int waiting);

private:
    struct Job {
        QString file;
        int counter = 0;
        std::function<void()> done;
    };
    struct Run {
        PublishSettings settings;
        QString file;
        QString remoteName;
        std::function<void()> done;
    };
    // What went wrong in a run (the worker's; empty: nothing).
    using Failure = QString;

    void startNext();
    void runOnWorker(const Run &run);
    bool runStage(const Run &run, Failure &failure);
    bool webStep(const QString &url, const Form &form, WebReply &reply, Failure &failure);
    void postLink(const QString &line);
    void postBalloon(const char *titleKey, const char *textKey, BalloonIcon icon);
    void postProgress(qint64 sent, qint64 total);
    void finishRun(bool completed, const QString &file, const Failure &failure,
                   const std::function<void()> &done);
    QString text(const char *key) const;
    template <typename F> void toUiThread(F &&f);

    SettingsSource settings_;
    IClipboard *clipboard_;
    ITrayNotifier *tray_;
    PublisherOptions options_;
    QStringList links_;
    // UI thread: what waits, and whether a run is on the worker.
    std::deque<Job> queue_;
    bool running_ = false;

    // Worker side.
    FtpUploader ftp_;
    WebUploader web_;
    QThread thread_;
    QObject *workerContext_ = nullptr; // lives on thread_
    std::atomic<bool> stopping_{false};
    std::atomic<bool> webRunning_{false};
    std::atomic<bool> webAbort_{false};
};

} // namespace pictorum
