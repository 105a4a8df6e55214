#pragma once
// Sends a snapshot the way a custom uploader (.sxcu) says and makes its
// links from the reply. Only http and https, redirects included; the reply
// is read up to kSxcuReplyLimit; a link template that finds nothing fails
// the upload, so a link is never empty or half made.
#include "net/curl_handles.h"
#include "output/sxcu_uploader.h"
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace pictorum {

class SettingsStore;

struct CustomUploadResult {
    bool ok = false;
    QString link;
    QString thumbnail;  // empty when the uploader has no template for it
    QString deletion;   // the same
    // What failed, for the balloon: the transfer, the status (with the
    // uploader's error message when its template finds one) or the template.
    QString error;
};

class CustomUploader {
public:
    explicit CustomUploader(TransferLimits limits = {}) : limits_(limits) {}

    // Blocking. The request's {filename} is the snapshot's base name.
    CustomUploadResult upload(const SxcuUploader &uploader, const QString &snapshotFile,
                              TransferControl control = {}) const;

private:
    TransferLimits limits_;
};

// One file of the uploaders' folder as the settings see it.
struct CustomUploaderEntry {
    QString id;    // "sxcu:" and the file's name; the history's target name
    QString file;  // full path
    bool enabled = false;
    std::optional<SxcuUploader> uploader;  // none when the file cannot be used
    QString problem;                       // why not, one line
    // A secret of the file kept in the keyring cannot be had now: the
    // upload fails with this, and told once when the keyring is locked.
    QString secretProblem;
    bool secretLocked = false;
};

// The *.sxcu files of folder in the order of their names; enabled: the
// file names switched on. The values that are keyring references
// (MoveUploaderSecrets) are read through store; without one they stay as
// they are.
std::vector<CustomUploaderEntry> ReadCustomUploaders(const QString &folder, const QStringList &enabled,
                                                     const SettingsStore *store = nullptr);

// The file with each secret of its Headers, Arguments and Parameters (a
// name that speaks of a key, token, secret, password, signature, cookie or
// authorization) put in the keyring and replaced by its reference; the
// file as it was when no keyring takes them. moved: how many went.
QByteArray MoveUploaderSecrets(const QByteArray &file, const QString &uploaderName, SettingsStore &store,
                               int *moved = nullptr);

// The list of switched-on names as Uploaders/Enabled holds it, and back.
QStringList EnabledUploadersOf(const QString &setting);
QString EnabledUploadersSetting(const QStringList &names);

} // namespace pictorum
