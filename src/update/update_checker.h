#pragma once
// The update check: asks the update server for the version it offers,
// downloads a newer program beside the running one, trusts it only when the
// publisher's signature verifies, and starts it with "/updatestart". The
// network part runs on a worker thread; every signal is emitted on the
// thread that owns the checker (the UI thread), so the window never waits.
#include "update/update_client.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

namespace pictorum {

class IShell;

struct UpdateCheckConfig {
    QString checkUrl;      // the version request's address; empty: not configured
    QString ownVersion;    // the running version
    QString executable;    // the running program's full path
    QString publicKeyHex;  // the publisher's Ed25519 key; empty or bad: nothing is started
    UpdateLimits limits;
    // The signed version of the last automatic hand-over, and where a new
    // one is remembered (on the owner's thread, before the update file is
    // started); an automatic check never hands over to the same version twice.
    QString lastHandedOver;
    std::function<void(const QString &version)> rememberHandOver;

    // From PICTORUM_UPDATE_URL and PICTORUM_UPDATE_PUBKEY (environment, else
    // the build) and the program's own version.
    static UpdateCheckConfig forProgram(const QString &executable);
};

enum class UpdateOutcome {
    NotConfigured,    // no update server: no request was made
    NoReply,          // no connection, an error status, a time-out, a reply over the limit
    NoOffer,          // the reply was not exactly two fields
    NotNewer,         // the offer is not newer (or not a version)
    NoPublisherKey,   // newer, but without a publisher key nothing is downloaded
    BadAddress,       // the download address is not http or https
    CannotCreateFile, // the update file cannot be made (folder not writable, ...)
    DownloadFailed,   // cut, stalled, too large, error status, disk full: no file is left
    BadSignature,     // unsigned or tampered: the file was deleted
    NotNewerSigned,   // signed, but the build's own version is not newer: deleted (detail: that version)
    AlreadyHandedOver, // an automatic check met the version it handed over last time: deleted
    StartFailed,      // verified, but the update file could not be started
    HandedOver,       // the update file runs; the program must end
    Cancelled,        // the program is ending
};
const char *UpdateOutcomeName(UpdateOutcome outcome);

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    // config is read afresh at each check (tests change it between checks).
    UpdateChecker(IShell &shell, std::function<UpdateCheckConfig()> config,
                  QObject *parent = nullptr);
    // Stops a running check (its transfer fails at once) and waits for it.
    ~UpdateChecker() override;

    enum class CheckKind {
        OnRequest, // the dialog's button
        AtStart,   // the automatic check of a start
    };
    // Starts a check; false (and nothing happens) when one runs already or
    // the program is ending, and for AtStart in a copy that a hand-over
    // started.
    bool CheckForUpdate(CheckKind kind = CheckKind::OnRequest);
    // This copy was started by the hand-over ("/updateclean"): it does not
    // check at its start, whatever the reply of the server.
    void setStartedByHandOver(bool started) { startedByHandOver_ = started; }
    bool running() const { return running_; }
    // The program is ending: no new check starts, a running one stops.
    void setEnding();

signals:
    void checkStarted();
    // The reply had two fields: field 1, as sent.
    void versionOffered(const QString &version);
    // The receiving direction of each request (the version reply included).
    void receiveBegin(qint64 total);
    void receiveWork(qint64 received);
    void receiveEnd();
    // The check is over. For HandedOver, endRequested follows at once.
    void finished(pictorum::UpdateOutcome outcome, const QString &detail);
    // The update file has been started: end the program now.
    void endRequested();

private:
    struct Result {
        UpdateOutcome outcome = UpdateOutcome::NoReply;
        QString detail;
        QString updateFile; // set for a verified file ready to start
        QString version;    // its signed version
    };
    Result run(const UpdateCheckConfig &config, CheckKind kind);
    Result downloadAndVerify(UpdateHttpClient &client, const UpdateCheckConfig &config, CheckKind kind,
                             const QString &url, const ReceiveProgress &progress);
    void complete(const UpdateCheckConfig &config, const Result &result);
    // Runs f on the owner's thread, unless the checker is gone by then.
    template <typename F> void post(F &&f);

    IShell &shell_;
    std::function<UpdateCheckConfig()> config_;
    std::thread worker_;
    std::atomic<bool> cancelled_{false};
    bool ending_ = false;
    bool running_ = false;
    bool startedByHandOver_ = false;
};

} // namespace pictorum

Q_DECLARE_METATYPE(pictorum::UpdateOutcome)
