#pragma once
// The places a snapshot is published to, one class each behind one
// interface: FTP, the two image hosts, S3. The publisher runs every
// configured target for each snapshot in the order of the table and
// records in the history what each one did: its links, where its copy lives
// (for deleting it later) and why it failed.
#include "net/curl_handles.h"
#include "output/custom_upload.h"
#include "output/ftp_upload.h"
#include "output/remote_names.h"
#include "output/s3_upload.h"
#include "output/web_upload.h"
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace pictorum {

// Everything one run of the stage reads, taken when the run starts.
struct PublishSettings {
    FtpSettings ftp;
    bool imageShackEnabled = true;
    bool kartinexEnabled = true;
    ServiceAddresses services;
    S3Settings s3;
    // The uploaders' folder, each file switched on or not.
    std::vector<CustomUploaderEntry> uploaders;
};

// One try of one target for one snapshot.
struct TargetAttempt {
    QString file;     // the snapshot file
    int counter = 0;  // the number in its name
    // For targets that store under a name: the name planned before the
    // first try (kept for every retry), a name an earlier try began to
    // store under, and the callback that records a new claim.
    RemoteNaming naming;
};

// What a target did. This is what the history keeps of it.
struct TargetResult {
    bool ok = false;
    // Lines for the links list, in order; one line may hold several ("\n").
    QStringList links;
    // Where the copy lives, in the target's own terms, so that it can be
    // deleted later with the target's remove(): an address without any
    // secret (ftp://host:port/folder/name, the S3 object's address, a
    // deletion address a service handed out). Empty: nothing to delete.
    QString remote;
    // Why it failed, in words for the balloon and the history; never a
    // password or a secret key.
    QString reason;
};

// Balloon texts by key (core/texts).
struct TargetTexts {
    const char *completeTitle;
    const char *completeText;
    const char *errorTitle;
    const char *errorText;
};

class PublishTarget {
public:
    virtual ~PublishTarget() = default;

    // The target's name in the history ("ftp", "imageshack", "kartinex",
    // "s3"); never changes once released.
    virtual const char *id() const = 0;
    virtual TargetTexts texts() const = 0;
    // Whether the settings switch it on and say enough to try.
    virtual bool configured(const PublishSettings &settings) const = 0;
    // Where a failure happened, to tell whoever waits for the snapshot: the
    // target's name in capitals ("FTP", "S3") unless it says otherwise.
    virtual QString place(const PublishSettings &) const { return QString::fromLatin1(id()).toUpper(); }

    // The remote name for a snapshot, made when its first try begins (the
    // date and time of "%d" are that moment's). Empty for targets whose
    // service names the copy itself.
    virtual QString plannedName(const PublishSettings &, int /*counter*/, const QDateTime & /*when*/,
                                const QLocale &) const
    {
        return {};
    }
    // Whether a planned name must never replace an existing copy.
    virtual bool keepsNames(const PublishSettings &) const { return false; }

    // Blocking; runs on the publisher's worker thread.
    virtual TargetResult publish(const PublishSettings &settings, const TargetAttempt &attempt,
                                 TransferControl control) = 0;

    // Whether remove() can delete a copy this target made.
    virtual bool canRemove() const { return false; }
    // Deletes the copy at remote (what publish() returned) with the
    // credentials of settings. ok when it is gone.
    virtual TargetResult remove(const PublishSettings &, const QString & /*remote*/, TransferControl)
    {
        return {false, {}, {}, QStringLiteral("this target cannot delete")};
    }

    // The secret the target needs is in a locked keyring: its failures are
    // told once until it works again, not at every snapshot.
    virtual bool secretLocked(const PublishSettings &) const { return false; }

    // A failure of this target keeps the snapshot's links off the clipboard
    // (the image hosts, whose failure ended the publishing of the snapshot).
    virtual bool failureKeepsClipboard() const { return false; }
};

// The FTP target; remote is ftp://host:port/folder/name.
class FtpTarget : public PublishTarget {
public:
    explicit FtpTarget(TransferLimits limits, HostKeyTrust *hostKeys = nullptr) : uploader_(limits, hostKeys) {}
    const char *id() const override { return "ftp"; }
    TargetTexts texts() const override;
    bool configured(const PublishSettings &settings) const override;
    QString plannedName(const PublishSettings &settings, int counter, const QDateTime &when,
                        const QLocale &locale) const override;
    bool keepsNames(const PublishSettings &settings) const override;
    TargetResult publish(const PublishSettings &settings, const TargetAttempt &attempt,
                         TransferControl control) override;
    bool canRemove() const override { return true; }
    TargetResult remove(const PublishSettings &settings, const QString &remote,
                        TransferControl control) override;
    bool secretLocked(const PublishSettings &settings) const override { return settings.ftp.secretLocked; }

private:
    FtpUploader uploader_;
};

// The two image hosts: a form upload, links from the reply. One HTTP
// client (its cookies) serves both for the whole run.
class ImageHostTarget : public PublishTarget {
public:
    enum class Host { ImageShack, Kartinex };
    ImageHostTarget(Host host, std::shared_ptr<WebUploader> client) : host_(host), client_(std::move(client)) {}
    const char *id() const override { return host_ == Host::ImageShack ? "imageshack" : "kartinex"; }
    TargetTexts texts() const override;
    bool configured(const PublishSettings &settings) const override;
    // The service's upload address.
    QString place(const PublishSettings &settings) const override;
    TargetResult publish(const PublishSettings &settings, const TargetAttempt &attempt,
                         TransferControl control) override;
    bool failureKeepsClipboard() const override { return true; }

private:
    Host host_;
    std::shared_ptr<WebUploader> client_;
};

// An S3-compatible bucket; remote is the object's address.
class S3Target : public PublishTarget {
public:
    explicit S3Target(TransferLimits limits) : uploader_(limits) {}
    const char *id() const override { return "s3"; }
    TargetTexts texts() const override;
    bool configured(const PublishSettings &settings) const override;
    QString plannedName(const PublishSettings &settings, int counter, const QDateTime &when,
                        const QLocale &locale) const override;
    bool keepsNames(const PublishSettings &settings) const override;
    TargetResult publish(const PublishSettings &settings, const TargetAttempt &attempt,
                         TransferControl control) override;
    bool canRemove() const override { return true; }
    TargetResult remove(const PublishSettings &settings, const QString &remote,
                        TransferControl control) override;
    bool secretLocked(const PublishSettings &settings) const override { return settings.s3.secretLocked; }

private:
    S3Uploader uploader_;
};

// One custom uploader, by its entry in the settings; remote is the
// deletion address its reply gave, when it gave one.
class CustomUploaderTarget : public PublishTarget {
public:
    CustomUploaderTarget(const QString &id, TransferLimits limits) : id_(id.toUtf8()), uploader_(limits) {}
    const char *id() const override { return id_.constData(); }
    TargetTexts texts() const override;
    bool configured(const PublishSettings &settings) const override;
    TargetResult publish(const PublishSettings &settings, const TargetAttempt &attempt,
                         TransferControl control) override;
    bool secretLocked(const PublishSettings &settings) const override
    {
        const CustomUploaderEntry *entry = entryOf(settings);
        return entry && entry->secretLocked;
    }

private:
    const CustomUploaderEntry *entryOf(const PublishSettings &settings) const;

    QByteArray id_;
    CustomUploader uploader_;
};

// The targets in publishing order; hostKeys asks about new SFTP host keys.
// The custom uploaders come after these, one target each (the publisher
// adds them as the settings name them).
std::vector<std::unique_ptr<PublishTarget>> MakePublishTargets(const TransferLimits &limits,
                                                              HostKeyTrust *hostKeys = nullptr);

} // namespace pictorum
