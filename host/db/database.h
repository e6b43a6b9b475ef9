#pragma once
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/db/dberrors.h"
#include "host/db/queries.h"

class QSqlDatabase;
class Settings;

// Values bound to a statement's named placeholders (":imei" and so on; the
// colon may be left out). Values are always bound, never spliced into the
// statement text.
using Binds = std::vector<std::pair<QString, QVariant>>;
using Rows = std::vector<QSqlRecord>;

// The one connection to the dispatch database, chosen by
// xDatabaseSoort.Text: "SQL Server" through ODBC (driver xODBCDriver.Text),
// or "SQLite", a file standing in for it (xLoginDatabase.Text, relative to
// the program folder). Statements are written for SQL Server and run in the
// dialect of the data source that the connection reaches: over ODBC the one
// it reports itself to be (an SQLite file through the SQLite ODBC driver runs
// the SQLite dialect). The program never creates a table or a database file.
// Every failure throws KorvelError with the driver's message; a failure of
// the database itself is a DatabaseError (dberrors.h) with its class.
//
// A statement that finds the database unavailable (connection broken, server
// unreachable, an I/O error, a full disk) closes the connection and marks it
// lost: further statements then fail at once instead of each waiting for a
// new opening, until open() succeeds again (the link supervision tries at
// every tick). A statement that finds the database busy (a lock held by
// another session beyond the lock wait, a deadlock) keeps the connection.
//
// A lock is waited for at most VergrendelWacht.Text milliseconds (read at
// each opening), so that the event loop turns between tries; the work that
// met the lock is tried again later as a whole (see UnitOfWork).
class Database {
public:
    explicit Database(Settings& settings, QString programFolder);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Builds the connection description from the current settings and opens
    // it; an open connection is closed first.
    void open();
    // Closes the connection and gives it up; by the thread that opened it,
    // before another thread destroys the database.
    void release();
    void close();
    // Opens the connection when it is closed, as a statement would.
    void ensureOpen();
    bool isOpen() const;
    // Closed because the database became unavailable, and not opened since.
    bool isLost() const { return lost_; }
    // Statements that failed since the start, by class, and the last failure's text.
    struct FailureCounts {
        quint64 unavailable = 0, busy = 0, rejected = 0;
        quint64 total() const { return unavailable + busy + rejected; }
        // The gravest class of the failures counted since mark: a broken
        // connection outweighs a lock, a lock outweighs a refusal.
        std::optional<DbFailure> gravestSince(const FailureCounts& mark) const;
    };
    const FailureCounts& failureCounts() const { return failures_; }
    quint64 failures() const { return failures_.total(); }
    const QString& lastFailure() const { return lastFailure_; }

    // VergrendelWacht.Text, ending a second before the statement time-out
    // (xLoginWachttijd.Text) at the latest.
    int lockWaitMs() const;

    // One unit of work: what the statements between begin() and commit()
    // write takes effect together, or, after rollback(), not at all. Each
    // throws DatabaseError like a statement; commit() also fails when the
    // connection that began the transaction is gone. rollback() never throws.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return transactionOn_ != 0; }
    // The connections opened since the start: one more at each opening.
    quint64 openings() const { return openings_; }

    // A stand-in for a server that fails on command: when set, it is asked
    // before every opening (with an empty statement) and every statement, and
    // a valid error it answers is handled like an error of SQL Server's driver.
    using Fault = std::function<QSqlError(const QString& statement)>;
    void setFault(Fault fault) { fault_ = std::move(fault); }
    // The same, asked right after a commit that succeeded: a valid error it
    // answers is handled like a connection lost at the commit, which the
    // server did make (the outcome the program cannot know).
    void setFaultAfterCommit(Fault fault) { faultAfterCommit_ = std::move(fault); }
    // Told the duration of every statement that ran, in microseconds,
    // whether it succeeded or not.
    using StatementObserver = std::function<void(qint64 durationUs)>;
    void setStatementObserver(StatementObserver observer) { observer_ = std::move(observer); }

    // The ODBC connection text for the current settings: every value between
    // braces with "}" doubled, so that ";" or "=" in a value stays part of it.
    // FreeTDS gets its protocol version fixed. The SQLite ODBC driver (tests)
    // gets the file that sqliteFile() names.
    QString odbcConnectionText() const;
    // The SQLite file that the current settings name.
    QString sqliteFile() const;
    bool isSqlite() const;
    // The dialect of the data source of the last opening.
    queries::Dialect dialect() const { return dialect_; }

    // The name of the connection in Qt's list of connections.
    const QString& connectionName() const { return connectionName_; }

    // Each statement opens the connection first when it is closed.
    Rows select(const QString& sql, const Binds& binds = {});
    // Answers the number of rows affected, -1 when the driver cannot tell.
    int exec(const QString& sql, const Binds& binds = {});
    // Appends one row setting exactly these columns; the others keep their
    // database defaults (identity, GUID, date).
    void insert(const QString& table, const Binds& columns);
    // The same for a row that nothing reads back before the commit: inside a
    // transaction it waits, and goes before the commit with the other rows
    // of its table and columns in as few statements as may be (one round
    // trip for many rows); outside one it is inserted at once.
    void append(const QString& table, const Binds& columns);

    // A savepoint: marks where a piece of work inside the transaction
    // starts. It is set on the server only before the next statement, so a
    // piece of work that only appends rows costs no round trip for it.
    void savepoint();
    // Undoes the work since the last savepoint, the rows appended since then
    // included. Throws DatabaseError; the transaction must then be rolled
    // back as a whole.
    void rollbackToSavepoint();

    // A look-up of rows the program itself never changes (vehicles, drivers,
    // a company's constants): answered from what this connection read
    // before, for at most KeptForMs; rows the database did not have are
    // asked for again every time. A write of the program's own that names
    // the table forgets what was kept of it.
    Rows selectKept(const QString& table, const QString& sql, const Binds& binds);
    static constexpr qint64 KeptForMs = 30 * 1000;
    void setKeptForMs(qint64 ms) { keptForMs_ = ms; }  // for tests; 0: none kept

private:
    void openSqlite();
    void openOdbc();
    void useDialectOfDataSource(QSqlDatabase& db);
    QString sqliteOdbcConnectionText() const;
    QString postgreSqlConnectionText() const;
    QString existingSqliteFile() const;
    // Runs a statement; a failure is counted, and an unavailable database
    // closes the connection and marks it lost.
    template <class F>
    auto statement(const QString& sql, F&& run);
    void injectedFault(const QString& sql, bool opening) const;
    void count(const DatabaseError& failure);
    // Whether the ODBC driver knows the open connection to be gone.
    bool connectionDead() const;
    // SET LOCK_TIMEOUT on a new SQL Server session.
    void applyLockWait(QSqlDatabase& db);
    // BEGIN, COMMIT or ROLLBACK on the open connection; false when the driver failed it.
    bool transactionStatement(const char* sqlite, bool (QSqlDatabase::*odbc)());
    QSqlQuery prepare(const QString& sql);
    // The statement kept prepared on the current opening; prepared now when new.
    QSqlQuery& prepared(const QString& sql);
    // Binds, executes and reads the statement, kept prepared or prepared for once.
    template <class Read>
    // marks: the placeholders of the binds in their order, where known.
    auto run(const QString& sql, const Binds& binds, bool keep, Read&& read, const QStringList* marks = nullptr);
    // A writing statement, kept prepared; marks as for run().
    int write(const QString& sql, const Binds& binds, const QStringList* marks);
    void forgetStatementsOfAnOldSchema();
    // The rows waiting for the commit, written; throws DatabaseError.
    void writeAppended();
    // The savepoint marked and not yet set, set now.
    void setMarkedSavepoint();
    void control(const QString& sql);
    void afterRefusalInTransaction();
    void forgetKept(const QString& sql);
    template <class F>
    auto inReadTransaction(F&& read);

    // Writing statements are kept prepared, by their text. They differ only
    // by their fixed texts and the column lists of inserts; a bound that is
    // never reached in practice keeps a stray caller from growing the cache
    // without end.
    static constexpr size_t MaxPrepared = 500;

    QString connectionName_;
    Settings& settings_;
    QString programFolder_;
    queries::Dialect dialect_ = queries::Dialect::SqlServer;
    Fault fault_;
    Fault faultAfterCommit_;
    StatementObserver observer_;
    std::unordered_map<QString, QSqlQuery> prepared_;  // emptied when the connection closes
    qint64 schemaVersion_ = -1;  // the embedded database's when prepared_ was filled; -1: unknown
    struct Insert {
        QString sql;
        QStringList marks;  // ":" + column, in the order of the columns
    };
    std::unordered_map<QString, Insert> inserts_;  // by table, column names and number of rows
    // INSERT INTO table (columns) VALUES (:columns), ... for rows rows, made
    // and its names checked once; throws for a name that is no identifier.
    const Insert& insertOf(const QString& table, const Binds& columns, int rows);
    // Rows appended in the transaction in progress, in their order.
    struct Appended {
        QString table;
        Binds columns;
    };
    std::vector<Appended> appended_;
    void writeRows(std::vector<Appended>::const_iterator first, std::vector<Appended>::const_iterator last);
    // The savepoint: the rows appended before it, and whether it waits to be set.
    struct Savepoint {
        size_t appended = 0;
        bool marked = false;  // since begin()
        bool pending = false;
    } savepoint_;
    struct Kept {
        QString table;
        Rows rows;
        qint64 readAt = 0;  // steady milliseconds
    };
    bool undoingRefusal_ = false;
    qint64 keptForMs_ = KeptForMs;
    std::unordered_map<QString, Kept> kept_;  // by statement and values; emptied when the connection closes
    QStringList keptTables_;  // the tables of kept_
    bool lost_ = false;
    bool open_ = false;         // opened by open(), not closed since
    quint64 openings_ = 0;      // connections opened since the start
    quint64 transactionOn_ = 0; // the opening whose transaction is open; 0: none
    FailureCounts failures_;
    QString lastFailure_;
};
