#pragma once
// The history of what was published, and the publishing queue, in one
// SQLite file: every snapshot, every target it goes to, each target's links,
// where its copy lives, its outcome and reason. WAL mode, a versioned schema
// upgraded in place; a kill at any moment loses no committed row. A file
// that is damaged or from a newer version is kept aside and a new one
// begun; a file that cannot be opened or written (a full disk) turns the
// history into one in memory, so publishing goes on. Safe from any thread;
// two copies of the program (two displays) share the file, each publishing
// the snapshots it took (its owner name).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pictorum {

class SqliteDb;
class SqliteError;

enum class PublishState {
    Waiting,  // to be tried: at once, or at nextTry after a failure
    Running,  // a try is under way (left so by a kill: tried again at the next start)
    Done,
    Failed,   // every retry failed: waits for a retry by hand
    Removed,  // done, and deleted from the target since
};

struct HistoryTarget {
    qint64 id = 0;
    qint64 snapshotId = 0;
    QString target;  // PublishTarget::id()
    int position = 0;
    PublishState state = PublishState::Waiting;
    int attempts = 0;
    std::optional<QDateTime> nextTry;
    QString plannedName;  // recorded before the first try, kept for every retry
    QString claimedName;  // the name a try began to store under
    QStringList links;
    QString remote;
    QString reason;
    QDateTime updated;
};

struct HistorySnapshot {
    qint64 id = 0;
    QString file;
    int counter = 0;
    QDateTime taken;
    QString owner;
    bool passDone = false;  // its first publishing (links list, clipboard) has ended
    QByteArray thumbnail;   // a small JPEG, empty when none was made
    std::vector<HistoryTarget> targets;  // in publishing order
};

// What the history has to tell the user, once.
struct HistoryNotice {
    enum class Kind {
        KeptAside,     // detail: the name the old file now has
        CannotRecord,  // detail: SQLite's reason; the history is in memory from now on
    };
    Kind kind;
    QString detail;
};

class History {
public:
    static constexpr int kSchemaVersion = 2;

    // path empty or ":memory:": a history in memory only. owner names this
    // copy of the program (its display); a copy that ran under the same name
    // before has ended, so its tries left running are tried again.
    History(const QString &path, const QString &owner);
    ~History();
    History(const History &) = delete;
    History &operator=(const History &) = delete;

    // Whether the history is written to its file.
    bool recording() const;
    QString path() const { return path_; }
    // The notices since the last call (opening, a write that failed).
    std::vector<HistoryNotice> takeNotices();

    // ---- the queue -------------------------------------------------------
    qint64 addSnapshot(const QString &file, int counter, const QDateTime &taken);
    // The oldest of this copy's snapshots whose first publishing has not ended.
    std::optional<qint64> nextPass() const;
    int passesWaiting() const;
    // Starts (or takes up again) a snapshot's first publishing: a row for
    // each of targets that it lacks, in that order. The snapshot with all
    // its rows; nullopt when it is gone.
    std::optional<HistorySnapshot> beginPass(qint64 snapshotId, const QStringList &targets);
    void endPass(qint64 snapshotId);
    // The oldest of this copy's snapshots with a retry whose time has come,
    // with only those rows.
    std::optional<HistorySnapshot> nextRetry(const QDateTime &now) const;
    std::optional<QDateTime> earliestRetry() const;

    // One try of one row: claim (false when it is no longer waiting), the
    // names, then finish: done, waiting again at nextTry, or failed when
    // there is none.
    bool claim(qint64 row);
    // A try that was cancelled: waiting again, not counted.
    void release(qint64 row);
    void plan(qint64 row, const QString &name);
    void setClaimed(qint64 row, const QString &name);
    void finish(qint64 row, bool ok, const QStringList &links, const QString &remote, const QString &reason,
                const std::optional<QDateTime> &nextTry);
    // A waiting row is not tried before when (no try counted).
    void postpone(qint64 row, const QDateTime &when, const QString &reason);
    void setThumbnail(qint64 snapshotId, const QByteArray &jpeg);

    // ---- the window ------------------------------------------------------
    // Newest first.
    std::vector<HistorySnapshot> snapshots(int limit = 500) const;
    std::optional<HistorySnapshot> snapshot(qint64 id) const;
    std::optional<HistoryTarget> target(qint64 row) const;
    // A failed or waiting row is tried again at once by this copy.
    bool retryNow(qint64 row);
    // The copy was deleted from the target, or the deletion failed (reason).
    void removed(qint64 row);
    void removalFailed(qint64 row, const QString &reason);
    // Takes the snapshot and its rows out of the history.
    void forget(qint64 snapshotId);

private:
    template <typename F> auto guarded(F &&op) const -> decltype(op(std::declval<SqliteDb &>()));
    void openFile();
    void openMemory();
    void prepare(SqliteDb &db, bool file);
    void keepAside(const QString &why);
    void degrade(const SqliteError &error) const;

    QString path_;
    QString owner_;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<SqliteDb> db_;
    mutable bool recording_ = false;
    mutable std::vector<HistoryNotice> notices_;
};

} // namespace pictorum
