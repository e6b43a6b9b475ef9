#include "host/db/dberrors.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QStringList>

namespace {
// SQLSTATEs of a connection that broke or was never made (class 08), of a
// time-out (HYT00 statement, HYT01 connection; 57014 a statement PostgreSQL
// cancelled when the statement time-out ran out), and of a server that ended
// the session (PostgreSQL's 57P01 shut-down by the administrator, 57P02 crash
// of another session, 57P03 not yet accepting connections).
bool unavailableState(const QString& text) {
    static const QRegularExpression state(QStringLiteral("\\b(08[0-9A-Z]{3}|HYT0[01]|57014|57P0[123])\\b"));
    return state.match(text).hasMatch();
}

// The SQLSTATEs of a transaction chosen as deadlock victim (40001, and
// PostgreSQL's 40P01) and of PostgreSQL's lock time-out (55P03).
bool busyState(const QString& text) {
    static const QRegularExpression state(QStringLiteral("\\b(40001|40P01|55P03)\\b"));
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
    for (const char* phrase : {"communication link failure", "connection is broken", "connection has been lost",
                               "due to the connection lost", "server closed the connection unexpectedly",
                               "no connection to the server", "could not receive data from server",
                               "could not send data to server"})
        if (text.contains(QLatin1String(phrase), Qt::CaseInsensitive)) return true;
    return false;
}

// What the operator can do about an opening that failed, from the driver's
// text and codes; empty when they do not tell.
QString openingAdvice(const QSqlError& error, const QString& driverText) {
    const QString text = driverText + u' ' + error.nativeErrorCode();
    const auto says = [&text](std::initializer_list<const char*> phrases) {
        for (const char* phrase : phrases)
            if (text.contains(QLatin1String(phrase), Qt::CaseInsensitive)) return true;
        return false;
    };
    if (says({"IM002", "Data source name not found", "can't open lib", "file not found"}))
        return QStringLiteral("het ODBC-stuurprogramma is niet gevonden; controleer \"ODBC-stuurprogramma\"");
    if (says({"18456", "28000", "28P01", "Login failed", "password authentication failed", "authentication failed"}))
        return QStringLiteral("inlognaam of paswoord klopt niet; controleer \"Inlognaam\" en \"Paswoord\"");
    if (says({"HYT00", "HYT01", "timeout expired", "timed out", "time-out"}))
        return QStringLiteral("de server antwoordt niet; controleer of de server draait en het netwerk werkt");
    if (says({"08001", "Unable to connect", "could not connect", "Connection refused", "server is unavailable",
              "could not translate host name", "Name or service not known"}))
        return QStringLiteral("de server is niet te bereiken; controleer \"SQL server\" en \"Poort database\" en of de "
                              "server draait");
    if (says({"4060", "3D000", "Cannot open database", "database \""}))
        return QStringLiteral("de database bestaat niet op de server; controleer \"Database\"");
    return {};
}
}  // namespace

QString dbFailureText(const QSqlError& error, queries::Dialect dialect, bool opening, const QString& driverText,
                      const QStringList& states) {
    const DbFailure failure = classifyDbFailure(error, dialect, states);
    QString what;
    if (failure == DbFailure::Busy)
        what = QStringLiteral("Database bezet");
    else if (opening) {
        const QString advice = openingAdvice(error, driverText);
        if (!advice.isEmpty()) return QStringLiteral("Database niet te openen: %1 (%2)").arg(advice, driverText);
        what = QStringLiteral("Database niet te openen");
    }
    else if (failure == DbFailure::Unavailable)
        what = QStringLiteral("Database niet bereikbaar");
    else
        what = QStringLiteral("Database weigert de opdracht");
    return what + QStringLiteral(": ") + driverText;
}

DbFailure classifyDbFailure(const QSqlError& error, queries::Dialect dialect, const QStringList& states) {
    const bool sqlite = dialect == queries::Dialect::Sqlite;
    const bool numbered = dialect != queries::Dialect::PostgreSql;
    const QString stateList = states.join(u' ');
    if (unavailableState(stateList)) return DbFailure::Unavailable;
    bool busy = busyState(stateList);
    // Not by the error's type: Qt's drivers report failures to fetch a row,
    // "no such table" among them, as connection errors. An opening that fails
    // is unavailable whatever the error (Database::open).
    // The ODBC driver joins the codes of several diagnostic records with ";";
    // a broken connection outweighs a lock.
    for (const QString& part : error.nativeErrorCode().split(u';', Qt::SkipEmptyParts)) {
        bool number = false;
        const int code = part.trimmed().toInt(&number);
        if (!number) {
            if (unavailableState(part)) return DbFailure::Unavailable;
            busy = busy || busyState(part);
            continue;
        }
        if (!numbered) continue;
        if (sqlite ? unavailableSqliteCode(code) : unavailableSqlServerCode(code)) return DbFailure::Unavailable;
        busy = busy || (sqlite ? busySqliteCode(code) : busySqlServerCode(code));
    }
    if (!sqlite && (unavailableState(error.databaseText()) || brokenLinkText(error.databaseText())))
        return DbFailure::Unavailable;
    if (!sqlite && busyState(error.databaseText())) busy = true;
    return busy ? DbFailure::Busy : DbFailure::Rejected;
}
