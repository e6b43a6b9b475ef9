/*
 * Rewrites the SQL Server statement texts for SQLite and PostgreSQL, and builds the per-dialect
 * statements for the work table, the lock wait and savepoints. inDialect is the entry point, and
 * SQL Server texts pass through unchanged. A whole-statement procedure call is matched first; only
 * other statements get the len( rewrite.
 */
#include "host/db/queries.h"
#include <QRegularExpression>

namespace queries {

namespace {
const QRegularExpression& procedureCall() {
    // Only a statement that is nothing but EXEC, one name and one named parameter matches; "EXEC p
    // :a, :b" does not.
    static const QRegularExpression call(QStringLiteral("^\\s*EXEC\\s+(\\w+)\\s+(:\\w+)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return call;
}

QString withLength(QString sql) {
    // The word boundary leaves a name such as "strlen(" alone, while "LEN (" with a space is still
    // rewritten.
    static const QRegularExpression len(QStringLiteral("\\blen\\s*\\("), QRegularExpression::CaseInsensitiveOption);
    return sql.replace(len, QStringLiteral("length("));
}
}  // namespace

QString forSqlite(const QString& sql) {
    const auto m = procedureCall().match(sql);
    if (m.hasMatch())
        return QStringLiteral("INSERT INTO procedure_calls (proc_naam, proc_argument) VALUES ('%1', %2)")
            .arg(m.captured(1), m.captured(2));
    return withLength(sql);
}

QString forPostgreSql(const QString& sql) {
    const auto m = procedureCall().match(sql);
    // "EXEC PROC_ROUTESTATUS_CONTROLE :wagen" becomes "CALL PROC_ROUTESTATUS_CONTROLE(:wagen)".
    if (m.hasMatch()) return QStringLiteral("CALL %1(%2)").arg(m.captured(1), m.captured(2));
    return withLength(sql);
}

std::optional<Dialect> dialectOfDbms(const QString& dbmsName) {
    const QString name = dbmsName.trimmed();
    // The name is trimmed and compared without case, so " sqlite " matches; any other name gives
    // nullopt.
    if (name.compare(QLatin1String("Microsoft SQL Server"), Qt::CaseInsensitive) == 0) return Dialect::SqlServer;
    if (name.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) return Dialect::Sqlite;
    if (name.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0) return Dialect::PostgreSql;
    return std::nullopt;
}

QString inDialect(const QString& sql, Dialect dialect) {
    switch (dialect) {
    case Dialect::Sqlite:
        return forSqlite(sql);
    case Dialect::PostgreSql:
        return forPostgreSql(sql);
    case Dialect::SqlServer:
        break;
    }
    return sql;
}

QString verwerktMaken(Dialect dialect) {
    switch (dialect) {
    case Dialect::Sqlite:
        return QString(VerwerktMakenSqlite);
    case Dialect::PostgreSql:
        return QString(VerwerktMakenPostgreSql);
    case Dialect::SqlServer:
        break;
    }
    // SQL Server leaves the switch and gets its own text here.
    return QString(VerwerktMakenSqlServer);
}

QString vergrendelWachttijd(Dialect dialect, int ms) {
    switch (dialect) {
    case Dialect::SqlServer:
        // The milliseconds are formatted into the text, so 5000 gives "SET LOCK_TIMEOUT 5000".
        return QString(VergrendelWachttijd).arg(ms);
    case Dialect::PostgreSql:
        return QString(VergrendelWachttijdPostgreSql).arg(ms);
    case Dialect::Sqlite:
        break;
    }
    // SQLite gets an empty text, meaning no statement to run.
    return {};
}

namespace {
constexpr QLatin1StringView SavepointName{"korvel_bericht"};
}

QString savepoint(Dialect dialect) {
    // SQL Server names a savepoint with SAVE TRANSACTION; the other dialects use SAVEPOINT.
    return (dialect == Dialect::SqlServer ? QStringLiteral("SAVE TRANSACTION ") : QStringLiteral("SAVEPOINT ")) +
           SavepointName;
}

QString rollbackToSavepoint(Dialect dialect) {
    return (dialect == Dialect::SqlServer ? QStringLiteral("ROLLBACK TRANSACTION ")
                                          : QStringLiteral("ROLLBACK TO SAVEPOINT ")) +
           SavepointName;
}

}  // namespace queries
