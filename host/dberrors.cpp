#include "dberrors.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QStringList>

namespace {
// SQLSTATEs of a connection that broke or was never made (class 08), of a
// time-out (HYT00 statement, HYT01 connection) and of a transaction chosen as
// deadlock victim (40001).
bool unavailableState(const QString& text) {
    static const QRegularExpression state(QStringLiteral("\\b(08[0-9A-Z]{3}|HYT0[01]|40001)\\b"));
    return state.match(text).hasMatch();
}

// Numbers of SQL Server and its ODBC drivers: a time-out (-2), a lost or
// broken session (64, 121, 233, 10053, 10054), a deadlock victim (1205), a
// lock request time-out (1222), and FreeTDS's connection failures (20002
// failed, 20003 timed out, 20004 read failed, 20006 write failed, 20009
// server unavailable, 20047 connection dead).
bool unavailableSqlServerCode(int code) {
    for (int c : {-2, 64, 121, 233, 1205, 1222, 10053, 10054, 20002, 20003, 20004, 20006, 20009, 20047})
        if (code == c) return true;
    return false;
}

// SQLite's primary result codes: busy (5), locked (6), an I/O error (10) and
// a file that cannot be opened (14). Extended codes carry them in the low byte.
bool unavailableSqliteCode(int code) {
    switch (code & 0xFF) {
        case 5:
        case 6:
        case 10:
        case 14:
            return true;
        default:
            return false;
    }
}

// Drivers that give neither a state nor a number still name a broken link.
bool brokenLinkText(const QString& text) {
    for (const char* phrase : {"communication link failure", "connection is broken"})
        if (text.contains(QLatin1String(phrase), Qt::CaseInsensitive)) return true;
    return false;
}
}  // namespace

namespace {
// Busy or locked: SQLite's codes 5 and 6; SQL Server's lock request
// time-out (1222), deadlock victim (1205) and statement time-out (-2, HYT00).
bool busyFailure(const QSqlError& error, bool sqlite) {
    for (const QString& part : error.nativeErrorCode().split(u';', Qt::SkipEmptyParts)) {
        bool number = false;
        const int code = part.trimmed().toInt(&number);
        if (number && (sqlite ? ((code & 0xFF) == 5 || (code & 0xFF) == 6) : (code == 1222 || code == 1205 || code == -2)))
            return true;
    }
    static const QRegularExpression timeout(QStringLiteral("\\b(HYT00|40001)\\b"));
    return !sqlite && timeout.match(error.databaseText() + u' ' + error.nativeErrorCode()).hasMatch();
}
}  // namespace

QString dbFailureText(const QSqlError& error, bool sqlite, bool opening, const QString& driverText) {
    QString what;
    if (busyFailure(error, sqlite))
        what = QStringLiteral("Database bezet");
    else if (opening)
        what = QStringLiteral("Database niet te openen");
    else if (classifyDbFailure(error, sqlite) == DbFailure::Unavailable)
        what = QStringLiteral("Database niet bereikbaar");
    else
        what = QStringLiteral("Database weigert de opdracht");
    return what + QStringLiteral(": ") + driverText;
}

DbFailure classifyDbFailure(const QSqlError& error, bool sqlite) {
    // Not by the error's type: Qt's drivers report failures to fetch a row,
    // "no such table" among them, as connection errors. An opening that fails
    // is unavailable whatever the error (Database::open).
    // The ODBC driver joins the codes of several diagnostic records with ";".
    for (const QString& part : error.nativeErrorCode().split(u';', Qt::SkipEmptyParts)) {
        bool number = false;
        const int code = part.trimmed().toInt(&number);
        if (!number) {
            if (unavailableState(part)) return DbFailure::Unavailable;
            continue;
        }
        if (sqlite ? unavailableSqliteCode(code) : unavailableSqlServerCode(code)) return DbFailure::Unavailable;
    }
    if (!sqlite && (unavailableState(error.databaseText()) || brokenLinkText(error.databaseText())))
        return DbFailure::Unavailable;
    return DbFailure::Rejected;
}
