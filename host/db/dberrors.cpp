#include "host/db/dberrors.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QStringList>

namespace {
// SQLSTATEs of a connection that broke or was never made (class 08) and of a
// time-out (HYT00 statement, HYT01 connection).
bool unavailableState(const QString& text) {
    static const QRegularExpression state(QStringLiteral("\\b(08[0-9A-Z]{3}|HYT0[01])\\b"));
    return state.match(text).hasMatch();
}

// The SQLSTATE of a transaction chosen as deadlock victim (40001).
bool busyState(const QString& text) {
    static const QRegularExpression state(QStringLiteral("\\b40001\\b"));
    return state.match(text).hasMatch();
}

// Numbers of SQL Server and its ODBC drivers: a time-out (-2), a lost or
// broken session (64, 121, 233, 10053, 10054), a full data file or
// transaction log (1105, 9002), and FreeTDS's connection failures (20002
// failed, 20003 timed out, 20004 read failed, 20006 write failed, 20009
// server unavailable, 20047 connection dead).
bool unavailableSqlServerCode(int code) {
    for (int c : {-2, 64, 121, 233, 1105, 9002, 10053, 10054, 20002, 20003, 20004, 20006, 20009, 20047})
        if (code == c) return true;
    return false;
}

// A deadlock victim (1205) and a lock request time-out (1222).
bool busySqlServerCode(int code) { return code == 1205 || code == 1222; }

// SQLite's primary result codes: an I/O error (10), a full disk (13) and a
// file that cannot be opened (14). Extended codes carry them in the low byte.
bool unavailableSqliteCode(int code) {
    switch (code & 0xFF) {
        case 10:
        case 13:
        case 14:
            return true;
        default:
            return false;
    }
}

// SQLite's busy (5) and locked (6).
bool busySqliteCode(int code) { return (code & 0xFF) == 5 || (code & 0xFF) == 6; }

// Drivers that give neither a state nor a number still name a broken link.
bool brokenLinkText(const QString& text) {
    for (const char* phrase : {"communication link failure", "connection is broken"})
        if (text.contains(QLatin1String(phrase), Qt::CaseInsensitive)) return true;
    return false;
}
}  // namespace

QString dbFailureText(const QSqlError& error, bool sqlite, bool opening, const QString& driverText) {
    const DbFailure failure = classifyDbFailure(error, sqlite);
    QString what;
    if (failure == DbFailure::Busy)
        what = QStringLiteral("Database bezet");
    else if (opening)
        what = QStringLiteral("Database niet te openen");
    else if (failure == DbFailure::Unavailable)
        what = QStringLiteral("Database niet bereikbaar");
    else
        what = QStringLiteral("Database weigert de opdracht");
    return what + QStringLiteral(": ") + driverText;
}

DbFailure classifyDbFailure(const QSqlError& error, bool sqlite) {
    // Not by the error's type: Qt's drivers report failures to fetch a row,
    // "no such table" among them, as connection errors. An opening that fails
    // is unavailable whatever the error (Database::open).
    // The ODBC driver joins the codes of several diagnostic records with ";";
    // a broken connection outweighs a lock.
    bool busy = false;
    for (const QString& part : error.nativeErrorCode().split(u';', Qt::SkipEmptyParts)) {
        bool number = false;
        const int code = part.trimmed().toInt(&number);
        if (!number) {
            if (unavailableState(part)) return DbFailure::Unavailable;
            busy = busy || busyState(part);
            continue;
        }
        if (sqlite ? unavailableSqliteCode(code) : unavailableSqlServerCode(code)) return DbFailure::Unavailable;
        busy = busy || (sqlite ? busySqliteCode(code) : busySqlServerCode(code));
    }
    if (!sqlite && (unavailableState(error.databaseText()) || brokenLinkText(error.databaseText())))
        return DbFailure::Unavailable;
    if (!sqlite && busyState(error.databaseText())) busy = true;
    return busy ? DbFailure::Busy : DbFailure::Rejected;
}
