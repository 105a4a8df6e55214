#pragma once
// The SSH host keys the program trusts: a known-hosts file of its own
// (OpenSSH's format), and the question to the user when a server shows a
// key that file does not know. The question goes to whoever listens to
// question() (the main window, on the UI thread); the uploader that asked
// waits for the answer on its own thread, never the window's.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace pictorum {

struct HostKey {
    QString host;  // as the settings name it, without the port
    int port = 22;
    QByteArray blob;  // the public key in SSH wire form

    // "ssh-ed25519", "ecdsa-sha2-nistp256", ...: the blob's first field.
    QString type() const;
    // "SHA256:" and the unpadded Base64 of the blob's SHA-256, as
    // ssh-keygen -l shows it.
    QString fingerprint() const;
    // The host as known-hosts files name it: "host", or "[host]:port" off 22.
    QString knownHostsName() const;
    // "<name> <type> <Base64 of the blob>".
    QString knownHostsLine() const;
};

// Appends key's line to file; the folder (0700) and the file (0600) are
// made when missing. False, with error set, when it could not.
bool AddKnownHost(const QString &file, const HostKey &key, QString *error);

class HostKeyTrust : public QObject {
    Q_OBJECT
public:
    enum class Answer {
        Trusted,   // the user trusts the key: it is in the known-hosts file now
        Refused,   // the user said no, now or earlier in this run
        NoAnswer,  // nobody to ask, no answer in time, or the upload was cancelled
    };

    // patience: how long ask() waits for the user.
    explicit HostKeyTrust(std::chrono::milliseconds patience = std::chrono::seconds(120),
                          QObject *parent = nullptr);

    // Blocking, on the uploader's thread. A key already asked about in this
    // run is not asked again: a refused one is refused at once, one being
    // asked about waits for the same answer. A late answer still counts: a
    // trust that comes after ask() gave up writes the file all the same.
    Answer ask(const QString &knownHostsFile, const HostKey &key, const std::function<bool()> &cancelled);

    // The user's answer to question(id).
    Q_INVOKABLE void answer(int id, bool trusted);

signals:
    // Emitted on the asking thread: connect with a queued connection.
    void question(int id, const QString &host, const QString &keyType, const QString &fingerprint);

private:
    struct Question {
        int id = 0;
        QString file;
        HostKey key;
        bool answered = false;
        bool trusted = false;
    };

    std::chrono::milliseconds patience_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int nextId_ = 1;
    // By known-hosts name and fingerprint.
    std::map<QString, std::shared_ptr<Question>> questions_;
};

} // namespace pictorum
