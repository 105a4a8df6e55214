#pragma once
// Owners for an SQLite connection, its statements and a write transaction;
// every failure is an SqliteError carrying SQLite's code and message.
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace pictorum {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const QString &message);
    // The primary result code (SQLITE_FULL, SQLITE_CORRUPT, …).
    int code() const { return code_; }
    // A full disk or a write the system refused: the file cannot take more.
    bool cannotWrite() const;
    // The file is no database, or a damaged one.
    bool corrupt() const;

private:
    int code_;
};

class SqliteStatement;

class SqliteDb {
public:
    // Opens (creating) the file; ":memory:" for a database in memory.
    // Waits up to busyMs for another connection's write lock.
    explicit SqliteDb(const QString &path, int busyMs = 5000);
    ~SqliteDb();
    SqliteDb(SqliteDb &&other) noexcept;
    SqliteDb &operator=(SqliteDb &&other) noexcept;

    void exec(const char *sql);
    SqliteStatement prepare(const char *sql);
    qint64 lastInsertId() const;
    int changes() const;
    // The value of a PRAGMA that returns one row (user_version, journal_mode).
    QString pragma(const char *name);
    // Copies this whole database into target (sqlite3_backup).
    void copyInto(SqliteDb &target);
    sqlite3 *handle() const { return db_; }

private:
    [[noreturn]] void fail(int code) const;
    sqlite3 *db_ = nullptr;
};

class SqliteStatement {
public:
    SqliteStatement(SqliteDb &db, sqlite3_stmt *statement) : db_(&db), stmt_(statement) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Parameters count from 1.
    SqliteStatement &bind(int index, qint64 value);
    SqliteStatement &bind(int index, const QString &value);   // a null QString binds NULL
    SqliteStatement &bind(int index, const QByteArray &blob); // a null array binds NULL
    SqliteStatement &bindNull(int index);
    template <typename T> SqliteStatement &bind(int index, const std::optional<T> &value)
    {
        return value ? bind(index, *value) : bindNull(index);
    }

    // Steps once: true while a row is there.
    bool step();
    // Steps through to the end (for statements without rows).
    void run();

    qint64 integer(int column) const;
    std::optional<qint64> optionalInteger(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;

private:
    SqliteDb *db_;
    sqlite3_stmt *stmt_;
};

// BEGIN IMMEDIATE … COMMIT; rolled back when left without commit().
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb &db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;
    void commit();

private:
    SqliteDb &db_;
    bool open_ = true;
};

} // namespace pictorum
