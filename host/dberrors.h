#pragma once
#include "errors.h"

class QSqlError;

// Why the dispatch database failed a statement or an opening. Unavailable:
// the connection broke, the server cannot be reached, or the database stayed
// busy or locked beyond the time-out; the same statement may well succeed
// once the connection is back. Rejected: the database refused the statement
// itself, and running it again changes nothing.
enum class DbFailure { Unavailable, Rejected };

// Classifies the driver's error of a statement: SQL Server through ODBC by
// its SQLSTATE and native error numbers, SQLite by its result code.
DbFailure classifyDbFailure(const QSqlError& error, bool sqlite);

// The driver's text of a failure behind a Dutch sentence that says what
// failed: "Database bezet: " (busy or locked), "Database niet te openen: ",
// "Database niet bereikbaar: " or "Database weigert de opdracht: ".
QString dbFailureText(const QSqlError& error, bool sqlite, bool opening, const QString& driverText);

// A failure of the dispatch database, with its class.
class DatabaseError : public KorvelError {
public:
    DatabaseError(const QString& message, DbFailure failure) : KorvelError(message), failure_(failure) {}
    DbFailure failure() const { return failure_; }
    bool unavailable() const { return failure_ == DbFailure::Unavailable; }

private:
    DbFailure failure_;
};
