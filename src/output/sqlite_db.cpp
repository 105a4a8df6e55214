#include "output/sqlite_db.h"

#include <QFile>
#include <sqlite3.h>

namespace pictorum {

SqliteError::SqliteError(int code, const QString &message)
    : std::runtime_error(message.toStdString()), code_(code & 0xff)
{
}

bool SqliteError::cannotWrite() const
{
    return code_ == SQLITE_FULL || code_ == SQLITE_IOERR || code_ == SQLITE_READONLY || code_ == SQLITE_CANTOPEN
           || code_ == SQLITE_PERM;
}

bool SqliteError::corrupt() const
{
    return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB;
}

SqliteDb::SqliteDb(const QString &path, int busyMs)
{
    const QByteArray name = path == QLatin1String(":memory:") ? QByteArray(":memory:") : QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(rc, message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyMs);
}

SqliteDb::~SqliteDb()
{
    if (db_)
        sqlite3_close_v2(db_);
}

SqliteDb::SqliteDb(SqliteDb &&other) noexcept : db_(other.db_)
{
    other.db_ = nullptr;
}

SqliteDb &SqliteDb::operator=(SqliteDb &&other) noexcept
{
    if (this != &other) {
        if (db_)
            sqlite3_close_v2(db_);
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

void SqliteDb::fail(int code) const
{
    throw SqliteError(code, QString::fromUtf8(sqlite3_errmsg(db_)));
}

void SqliteDb::exec(const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(message);
        throw SqliteError(rc, text);
    }
}

SqliteStatement SqliteDb::prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    return SqliteStatement(*this, statement);
}

qint64 SqliteDb::lastInsertId() const
{
    return sqlite3_last_insert_rowid(db_);
}

int SqliteDb::changes() const
{
    return sqlite3_changes(db_);
}

QString SqliteDb::pragma(const char *name)
{
    SqliteStatement statement = prepare((QByteArray("PRAGMA ") + name).constData());
    return statement.step() ? statement.text(0) : QString();
}

void SqliteDb::copyInto(SqliteDb &target)
{
    sqlite3_backup *backup = sqlite3_backup_init(target.db_, "main", db_, "main");
    if (!backup)
        target.fail(sqlite3_errcode(target.db_));
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw SqliteError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

SqliteStatement::~SqliteStatement()
{
    if (stmt_)
        sqlite3_finalize(stmt_);
}

SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept : db_(other.db_), stmt_(other.stmt_)
{
    other.stmt_ = nullptr;
}

namespace {

void check(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK)
        throw SqliteError(rc, QString::fromUtf8(sqlite3_errmsg(db)));
}

} // namespace

SqliteStatement &SqliteStatement::bind(int index, qint64 value)
{
    check(db_->handle(), sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const QString &value)
{
    if (value.isNull())
        return bindNull(index);
    const QByteArray utf8 = value.toUtf8();
    check(db_->handle(), sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const QByteArray &blob)
{
    if (blob.isNull())
        return bindNull(index);
    check(db_->handle(), sqlite3_bind_blob(stmt_, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement &SqliteStatement::bindNull(int index)
{
    check(db_->handle(), sqlite3_bind_null(stmt_, index));
    return *this;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw SqliteError(rc, QString::fromUtf8(sqlite3_errmsg(db_->handle())));
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::optional<qint64> SqliteStatement::optionalInteger(int column) const
{
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(stmt_, column);
}

QString SqliteStatement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    if (!data)
        return {};
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column));
}

QByteArray SqliteStatement::blob(int column) const
{
    const void *data = sqlite3_column_blob(stmt_, column);
    if (!data)
        return {};
    return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(stmt_, column));
}

SqliteTransaction::SqliteTransaction(SqliteDb &db) : db_(db)
{
    db_.exec("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction()
{
    if (!open_)
        return;
    try {
        db_.exec("ROLLBACK");
    } catch (const SqliteError &) {
        // A failed statement may have rolled it back already.
    }
}

void SqliteTransaction::commit()
{
    db_.exec("COMMIT");
    open_ = false;
}

} // namespace pictorum
