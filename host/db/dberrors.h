#pragma once
#include "host/base/errors.h"
#include "host/db/queries.h"
#include <QStringList>

class QSqlError;


// Why the dispatch database failed a statement or an opening.
// Unavailable: the connection broke, the server cannot be reached, an I/O
// error, or the disk is full; the same statement may well succeed once the
// connection has been opened again. Busy: another session holds a lock that
// the statement waited for in vain, or chose it as the victim of a deadlock;
// the connection is sound and the same work succeeds once the lock is gone.
// Rejected: the database refused the statement itself, and running it again
// changes nothing.
enum class DbFailure { Unavailable, Busy, Rejected };

// Classifies the driver's error of a statement: SQL Server through ODBC by
// its SQLSTATE and native error numbers, PostgreSQL through ODBC by its
// SQLSTATE (its driver's numbers are its own), SQLite by its result code.
// states: the SQLSTATEs of the driver's diagnostic records, where they
// could be read (ODBC); non-numeric parts of the native error code count too.
DbFailure classifyDbFailure(const QSqlError& error, queries::Dialect dialect, const QStringList& states = {});

// The driver's text of a failure behind a Dutch sentence that says what
// failed: "Database bezet: " (busy or locked), "Database niet te openen: ",
// "Database niet bereikbaar: " or "Database weigert de opdracht: ".
QString dbFailureText(const QSqlError& error, queries::Dialect dialect, bool opening, const QString& driverText,
                      const QStringList& states = {});

// The passing conditions of the dispatch database in the log: a lock that
// holds the work up, and a database that cannot be reached. Each is logged
// when it begins and when it ends (BusyBackoff, Absence).
namespace dbspell {
inline const QString Busy = QStringLiteral("Database bezet");
inline const QString Away = QStringLiteral("Database weg");
}  // namespace dbspell

// A failure of the dispatch database, with its class; a busy or unavailable
// one belongs to its passing condition.
class DatabaseError : public KorvelError {
public:
    DatabaseError(const QString& message, DbFailure failure)
        : KorvelError(message, failure == DbFailure::Busy          ? dbspell::Busy
                               : failure == DbFailure::Unavailable ? dbspell::Away
                                                                   : QString()),
          failure_(failure) {}
    DbFailure failure() const { return failure_; }
    bool unavailable() const { return failure_ == DbFailure::Unavailable; }
    bool busy() const { return failure_ == DbFailure::Busy; }

private:
    DbFailure failure_;
};
