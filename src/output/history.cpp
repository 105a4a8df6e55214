#include "output/history.h"

#include "output/sqlite_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>
#include <sqlite3.h>
#include <type_traits>

namespace pictorum {

namespace {

// Each step takes the schema one version up; user_version counts the steps done.
constexpr const char *kMigrations[] = {
    // 1: snapshots and the targets each goes to.
    "CREATE TABLE snapshots("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  file TEXT NOT NULL,"
    "  counter INTEGER NOT NULL,"
    "  taken INTEGER NOT NULL,"
    "  owner TEXT NOT NULL,"
    "  pass_done INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE targets("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  snapshot INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,"
    "  target TEXT NOT NULL,"
    "  position INTEGER NOT NULL,"
    "  state TEXT NOT NULL CHECK (state IN ('waiting', 'running', 'done', 'failed', 'removed')),"
    "  attempts INTEGER NOT NULL DEFAULT 0,"
    "  next_try INTEGER,"
    "  planned TEXT,"
    "  claimed TEXT,"
    "  links TEXT NOT NULL DEFAULT '[]',"
    "  remote TEXT NOT NULL DEFAULT '',"
    "  reason TEXT NOT NULL DEFAULT '',"
    "  updated INTEGER NOT NULL,"
    "  UNIQUE(snapshot, target));"
    "CREATE INDEX targets_state ON targets(state, next_try);"
    "CREATE INDEX snapshots_owner ON snapshots(owner, pass_done);",
    // 2: a thumbnail for the history window, kept when the file goes.
    "ALTER TABLE snapshots ADD COLUMN thumbnail BLOB;",
};
static_assert(std::size(kMigrations) == History::kSchemaVersion);

struct NewerSchema {
    int version;
};

const char *StateName(PublishState state)
{
    switch (state) {
    case PublishState::Waiting:
        return "waiting";
    case PublishState::Running:
        return "running";
    case PublishState::Done:
        return "done";
    case PublishState::Failed:
        return "failed";
    case PublishState::Removed:
        return "removed";
    }
    return "waiting";
}

PublishState StateOf(const QString &name)
{
    for (PublishState s : {PublishState::Waiting, PublishState::Running, PublishState::Done, PublishState::Failed,
                           PublishState::Removed})
        if (name == QLatin1String(StateName(s)))
            return s;
    return PublishState::Waiting;
}

qint64 Ms(const QDateTime &when)
{
    return when.toMSecsSinceEpoch();
}

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QDateTime FromMs(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms);
}

QString LinksJson(const QStringList &links)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(links)).toJson(QJsonDocument::Compact));
}

QStringList LinksOf(const QString &json)
{
    QStringList links;
    for (const QJsonValue &v : QJsonDocument::fromJson(json.toUtf8()).array())
        links << v.toString();
    return links;
}

constexpr const char *kTargetColumns =
    "id, snapshot, target, position, state, attempts, next_try, planned, claimed, links, remote, reason, updated";

HistoryTarget TargetRow(const SqliteStatement &q)
{
    HistoryTarget t;
    t.id = q.integer(0);
    t.snapshotId = q.integer(1);
    t.target = q.text(2);
    t.position = int(q.integer(3));
    t.state = StateOf(q.text(4));
    t.attempts = int(q.integer(5));
    if (const auto next = q.optionalInteger(6))
        t.nextTry = FromMs(*next);
    t.plannedName = q.text(7);
    t.claimedName = q.text(8);
    t.links = LinksOf(q.text(9));
    t.remote = q.text(10);
    t.reason = q.text(11);
    t.updated = FromMs(q.integer(12));
    return t;
}

// rowFilter may use one parameter, filterTime.
std::optional<HistorySnapshot> LoadSnapshot(SqliteDb &db, qint64 id, const char *rowFilter = "1",
                                            std::optional<qint64> filterTime = std::nullopt)
{
    SqliteStatement s = db.prepare("SELECT id, file, counter, taken, owner, pass_done, thumbnail FROM snapshots "
                                   "WHERE id = ?");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    HistorySnapshot snapshot;
    snapshot.id = s.integer(0);
    snapshot.file = s.text(1);
    snapshot.counter = int(s.integer(2));
    snapshot.taken = FromMs(s.integer(3));
    snapshot.owner = s.text(4);
    snapshot.passDone = s.integer(5) != 0;
    snapshot.thumbnail = s.blob(6);
    const QByteArray sql = QByteArray("SELECT ") + kTargetColumns + " FROM targets WHERE snapshot = ? AND ("
                           + rowFilter + ") ORDER BY position, id";
    SqliteStatement rows = db.prepare(sql.constData());
    rows.bind(1, id);
    if (filterTime)
        rows.bind(2, *filterTime);
    while (rows.step())
        snapshot.targets.push_back(TargetRow(rows));
    return snapshot;
}

} // namespace

History::History(const QString &path, const QString &owner)
    : path_(path), owner_(owner.isNull() ? QStringLiteral("") : owner)
{
    if (path_.isEmpty() || path_ == QLatin1String(":memory:"))
        openMemory();
    else
        openFile();
}

History::~History() = default;

void History::prepare(SqliteDb &db, bool file)
{
    db.exec("PRAGMA foreign_keys = ON");
    if (file) {
        // A committed row survives any kill of the program; a crash of the
        // whole system may lose the last ones, never the file.
        db.pragma("journal_mode = WAL");
        db.exec("PRAGMA synchronous = NORMAL");
    }
    const int version = db.pragma("user_version").toInt();
    if (version > kSchemaVersion)
        throw NewerSchema{version};
    if (file && version > 0) {
        const QString check = db.pragma("quick_check");
        if (check != QLatin1String("ok"))
            throw SqliteError(SQLITE_CORRUPT, check);
    }
    SqliteTransaction upgrade(db);
    // Another copy may have upgraded meanwhile.
    const int current = db.pragma("user_version").toInt();
    if (current > kSchemaVersion)
        throw NewerSchema{current};
    for (int step = current; step < kSchemaVersion; ++step)
        db.exec(kMigrations[step]);
    if (current < kSchemaVersion)
        db.exec(QByteArray("PRAGMA user_version = " + QByteArray::number(kSchemaVersion)).constData());
    // The copy that ran under this name before has ended: what it left
    // running is tried again.
    db.prepare("UPDATE targets SET state = 'waiting' WHERE state = 'running' AND snapshot IN "
               "(SELECT id FROM snapshots WHERE owner = ?)")
        .bind(1, owner_)
        .run();
    upgrade.commit();
}

void History::openFile()
{
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        notices_.push_back({HistoryNotice::Kind::CannotRecord, QStringLiteral("cannot create %1").arg(folder)});
        openMemory();
        return;
    }
    for (int tries = 0; tries < 3; ++tries) {
        try {
            auto db = std::make_unique<SqliteDb>(path_);
            prepare(*db, true);
            db_ = std::move(db);
            recording_ = true;
            return;
        } catch (const NewerSchema &newer) {
            keepAside(QStringLiteral("newer"));
        } catch (const SqliteError &error) {
            if (!error.corrupt()) {
                notices_.push_back({HistoryNotice::Kind::CannotRecord, QString::fromUtf8(error.what())});
                break;
            }
            keepAside(QStringLiteral("damaged"));
        }
    }
    openMemory();
}

void History::openMemory()
{
    recording_ = false;
    db_ = std::make_unique<SqliteDb>(QStringLiteral(":memory:"));
    prepare(*db_, false);
}

void History::keepAside(const QString &why)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path_ + u'.' + why + u'-' + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path_ + u'.' + why + u'-' + stamp + u'-' + QString::number(n);
    // The journal files belong to the old file: a new database must never
    // take them up.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString journal = path_ + QLatin1String(suffix);
        if (QFileInfo::exists(journal) && !QFile::rename(journal, aside + QLatin1String(suffix)))
            QFile::remove(journal);
    }
    if (!QFile::rename(path_, aside)) {
        notices_.push_back({HistoryNotice::Kind::CannotRecord, QStringLiteral("cannot rename %1").arg(path_)});
        return;
    }
    notices_.push_back({HistoryNotice::Kind::KeptAside, aside});
}

void History::degrade(const SqliteError &error) const
{
    notices_.push_back({HistoryNotice::Kind::CannotRecord, QString::fromUtf8(error.what())});
    std::fprintf(stderr, "pictorum: the history %s cannot be written (%s); it is kept in memory from now on\n",
                 qPrintable(path_), error.what());
    auto memory = std::make_unique<SqliteDb>(QStringLiteral(":memory:"));
    try {
        // What the file holds still shows, and its queue goes on.
        db_->copyInto(*memory);
        memory->exec("PRAGMA foreign_keys = ON");
    } catch (const SqliteError &) {
        memory = std::make_unique<SqliteDb>(QStringLiteral(":memory:"));
        const_cast<History *>(this)->prepare(*memory, false);
    }
    db_ = std::move(memory);
    recording_ = false;
}

template <typename F> auto History::guarded(F &&op) const -> decltype(op(std::declval<SqliteDb &>()))
{
    using R = decltype(op(std::declval<SqliteDb &>()));
    std::lock_guard lock(mutex_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            return op(*db_);
        } catch (const SqliteError &error) {
            if (recording_ && attempt == 0) {
                degrade(error);
                continue;
            }
            std::fprintf(stderr, "pictorum: history: %s\n", error.what());
            break;
        }
    }
    if constexpr (!std::is_void_v<R>)
        return R{};
}

bool History::recording() const
{
    std::lock_guard lock(mutex_);
    return recording_;
}

std::vector<HistoryNotice> History::takeNotices()
{
    std::lock_guard lock(mutex_);
    std::vector<HistoryNotice> taken;
    taken.swap(notices_);
    return taken;
}

qint64 History::addSnapshot(const QString &file, int counter, const QDateTime &taken)
{
    return guarded([&](SqliteDb &db) {
        db.prepare("INSERT INTO snapshots(file, counter, taken, owner) VALUES (?, ?, ?, ?)")
            .bind(1, file.isNull() ? QStringLiteral("") : file)
            .bind(2, qint64(counter))
            .bind(3, Ms(taken))
            .bind(4, owner_)
            .run();
        return db.lastInsertId();
    });
}

std::optional<qint64> History::nextPass() const
{
    return guarded([&](SqliteDb &db) -> std::optional<qint64> {
        SqliteStatement q = db.prepare("SELECT MIN(id) FROM snapshots WHERE owner = ? AND pass_done = 0");
        q.bind(1, owner_);
        return q.step() ? q.optionalInteger(0) : std::nullopt;
    });
}

int History::passesWaiting() const
{
    return guarded([&](SqliteDb &db) {
        SqliteStatement q = db.prepare("SELECT COUNT(*) FROM snapshots WHERE owner = ? AND pass_done = 0");
        q.bind(1, owner_);
        return q.step() ? int(q.integer(0)) : 0;
    });
}

std::optional<HistorySnapshot> History::beginPass(qint64 snapshotId, const QStringList &targets)
{
    return guarded([&](SqliteDb &db) {
        SqliteTransaction t(db);
        for (int i = 0; i < targets.size(); ++i)
            db.prepare("INSERT OR IGNORE INTO targets(snapshot, target, position, state, updated) "
                       "SELECT id, ?, ?, 'waiting', ? FROM snapshots WHERE id = ?")
                .bind(1, targets[i])
                .bind(2, qint64(i))
                .bind(3, NowMs())
                .bind(4, snapshotId)
                .run();
        t.commit();
        return LoadSnapshot(db, snapshotId);
    });
}

void History::endPass(qint64 snapshotId)
{
    guarded([&](SqliteDb &db) {
        db.prepare("UPDATE snapshots SET pass_done = 1 WHERE id = ?").bind(1, snapshotId).run();
    });
}

std::optional<HistorySnapshot> History::nextRetry(const QDateTime &now) const
{
    return guarded([&](SqliteDb &db) -> std::optional<HistorySnapshot> {
        SqliteStatement q = db.prepare(
            "SELECT MIN(t.snapshot) FROM targets t JOIN snapshots s ON s.id = t.snapshot "
            "WHERE s.owner = ? AND s.pass_done = 1 AND t.state = 'waiting' AND (t.next_try IS NULL OR t.next_try <= ?)");
        q.bind(1, owner_).bind(2, Ms(now));
        if (!q.step())
            return std::nullopt;
        const auto id = q.optionalInteger(0);
        if (!id)
            return std::nullopt;
        return LoadSnapshot(db, *id, "state = 'waiting' AND (next_try IS NULL OR next_try <= ?)", Ms(now));
    });
}

std::optional<QDateTime> History::earliestRetry() const
{
    return guarded([&](SqliteDb &db) -> std::optional<QDateTime> {
        SqliteStatement q = db.prepare(
            "SELECT MIN(t.next_try) FROM targets t JOIN snapshots s ON s.id = t.snapshot "
            "WHERE s.owner = ? AND s.pass_done = 1 AND t.state = 'waiting' AND t.next_try IS NOT NULL");
        q.bind(1, owner_);
        if (!q.step())
            return std::nullopt;
        const auto ms = q.optionalInteger(0);
        return ms ? std::optional<QDateTime>(FromMs(*ms)) : std::nullopt;
    });
}

bool History::claim(qint64 row)
{
    return guarded([&](SqliteDb &db) {
        db.prepare("UPDATE targets SET state = 'running', attempts = attempts + 1, updated = ? "
                   "WHERE id = ? AND state = 'waiting'")
            .bind(1, NowMs())
            .bind(2, row)
            .run();
        return db.changes() == 1;
    });
}

void History::release(qint64 row)
{
    guarded([&](SqliteDb &db) {
        db.prepare("UPDATE targets SET state = 'waiting', attempts = MAX(attempts - 1, 0), updated = ? "
                   "WHERE id = ? AND state = 'running'")
            .bind(1, NowMs())
            .bind(2, row)
            .run();
    });
}

void History::plan(qint64 row, const QString &name)
{
    guarded([&](SqliteDb &db) {
        db.prepare("UPDATE targets SET planned = ? WHERE id = ?").bind(1, name).bind(2, row).run();
    });
}

void History::setClaimed(qint64 row, const QString &name)
{
    guarded([&](SqliteDb &db) {
        db.prepare("UPDATE targets SET claimed = ? WHERE id = ?").bind(1, name).bind(2, row).run();
    });
}

void History::finish(qint64 row, bool ok, const QStringList &links, const QString &remote, const QString &reason,
                     const std::optional<QDateTime> &nextTry)
{
    const PublishState state = ok ? PublishState::Done : nextTry ? PublishState::Waiting : PublishState::Failed;
    guarded([&](SqliteDb &db) {
        db.prepare("UPDATE targets SET state = ?, links = ?, remote = ?, reason = ?, next_try = ?, updated = ? "
                   "WHERE id = ?")
            .bind(1, QString::fromLatin1(StateName(state)))
            .bind(2, LinksJson(links))
            .bind(3, remote.isNull() ? QStringLiteral("") : remote)
            .bind(4, ok ? QStringLiteral("") : reason.isNull() ? QStringLiteral("") : reason)
            .bind(5, !ok && nextTry ? std::optional<qint64>(Ms(*nextTry)) : std::nullopt)
            .bind(6, NowMs())
            .bind(7, row)
            .run();
    });
}

void History::postpone(qint64 row, const QDateTime &when, const QString &reason)
{
    guarded([&](SqliteDb &db) {
        db.prepare("UPDATE targets SET next_try = ?, reason = ?, updated = ? WHERE id = ? AND state = 'waiting'")
            .bind(1, Ms(when))
            .bind(2, reason)
            .bind(3, NowMs())
            .bind(4, row)
            .run();
    });
}

void History::setThumbnail(qint64 snapshotId, const QByteArray &jpeg)
{
    guarded([&](SqliteDb &db) {
        db.prepare("UPDATE snapshots SET thumbnail = ? WHERE id = ?").bind(1, jpeg).bind(2, snapshotId).run();
    });
}

std::vector<HistorySnapshot> History::snapshots(int limit) const
{
    return guarded([&](SqliteDb &db) {
        std::vector<qint64> ids;
        SqliteStatement q = db.prepare("SELECT id FROM snapshots ORDER BY id DESC LIMIT ?");
        q.bind(1, qint64(limit));
        while (q.step())
            ids.push_back(q.integer(0));
        std::vector<HistorySnapshot> out;
        for (qint64 id : ids)
            if (auto s = LoadSnapshot(db, id))
                out.push_back(std::move(*s));
        return out;
    });
}

std::optional<HistorySnapshot> History::snapshot(qint64 id) const
{
    return guarded([&](SqliteDb &db) { return LoadSnapshot(db, id); });
}

std::optional<HistoryTarget> History::target(qint64 row) const
{
    return guarded([&](SqliteDb &db) -> std::optional<HistoryTarget> {
        const QByteArray sql = QByteArray("SELECT ") + kTargetColumns + " FROM targets WHERE id = ?";
        SqliteStatement q = db.prepare(sql.constData());
        q.bind(1, row);
        if (!q.step())
            return std::nullopt;
        return TargetRow(q);
    });
}

bool History::retryNow(qint64 row)
{
    return guarded([&](SqliteDb &db) {
        SqliteTransaction t(db);
        db.prepare("UPDATE targets SET state = 'waiting', next_try = NULL, updated = ? "
                   "WHERE id = ? AND state IN ('waiting', 'failed')")
            .bind(1, NowMs())
            .bind(2, row)
            .run();
        const bool changed = db.changes() == 1;
        if (changed)
            db.prepare("UPDATE snapshots SET owner = ? WHERE id = (SELECT snapshot FROM targets WHERE id = ?)")
                .bind(1, owner_)
                .bind(2, row)
                .run();
        t.commit();
        return changed;
    });
}

void History::removed(qint64 row)
{
    guarded([&](SqliteDb &db) {
        db.prepare("UPDATE targets SET state = 'removed', reason = '', updated = ? WHERE id = ? AND state = 'done'")
            .bind(1, NowMs())
            .bind(2, row)
            .run();
    });
}

void History::removalFailed(qint64 row, const QString &reason)
{
    guarded([&](SqliteDb &db) {
        db.prepare("UPDATE targets SET reason = ?, updated = ? WHERE id = ?")
            .bind(1, reason)
            .bind(2, NowMs())
            .bind(3, row)
            .run();
    });
}

void History::forget(qint64 snapshotId)
{
    guarded([&](SqliteDb &db) { db.prepare("DELETE FROM snapshots WHERE id = ?").bind(1, snapshotId).run(); });
}

} // namespace pictorum
